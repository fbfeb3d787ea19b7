import { ProgressBar } from "../ProgressBar";
import { SecretCodePad } from "../SecretCodePad";
import styles from "../signin.module.css";
import type { SignInFlow } from "../useSignInFlow";
import { BackLinks, ErrorText, LinkButton, Title } from "./parts";

export function AutomationChoiceView({ flow }: { flow: SignInFlow }) {
  return (
    <>
      {flow.showCodeEntry ? (
        <>
          <Title focus>Code secret</Title>
          <p className={styles.subtitle}>Choisissez un code à 4 chiffres pour protéger vos identifiants.</p>
          <SecretCodePad
            digits={flow.codeDigits}
            onDigit={(d) => flow.typeDigit(d, (code) => void flow.startEnt(true, code))}
            onErase={flow.eraseDigit}
            autoFocus
          />
        </>
      ) : (
        <>
          <Title focus>
            Connexion automatique <span className={styles.badge}>Beta</span>
          </Title>
          <p className={styles.lead}>Souhaitez-vous automatiser vos futures connexions ENT ?</p>
          <p className={styles.note}>
            Vos actions dans la fenêtre de connexion seront enregistrées et reproduites automatiquement. Cette
            fonctionnalité est expérimentale. En cas de problème, utilisez la connexion manuelle.
          </p>
          <div className={styles.form}>
            <button type="button" className="button-primary" onClick={() => flow.setShowCodeEntry(true)}>
              Activer l'automatisation
            </button>
            <button type="button" className={styles.secondary} onClick={() => void flow.startEnt(false)}>
              Connexion manuelle
            </button>
          </div>
        </>
      )}
      {flow.error && <ErrorText text={flow.error} />}
      <BackLinks>
        <LinkButton
          onClick={() => {
            if (!flow.showCodeEntry) return flow.reset();
            flow.setShowCodeEntry(false);
            flow.clearDigits();
          }}
        >
          Retour
        </LinkButton>
      </BackLinks>
    </>
  );
}

export function SetSecretCodeView({ flow }: { flow: SignInFlow }) {
  return (
    <>
      <Title focus>Code secret</Title>
      <p className={styles.subtitle}>Choisissez un code à 4 chiffres pour protéger votre connexion automatique.</p>
      <SecretCodePad
        digits={flow.codeDigits}
        onDigit={(d) => flow.typeDigit(d, (code) => void flow.chooseCodeAfter(code))}
        onErase={flow.eraseDigit}
        autoFocus
      />
      {flow.error && <ErrorText text={flow.error} />}
      <BackLinks>
        <LinkButton onClick={() => void flow.skipCode()}>Passer</LinkButton>
      </BackLinks>
    </>
  );
}

export function CasLoadingView({ flow }: { flow: SignInFlow }) {
  return (
    <>
      <Title focus>Connexion en cours</Title>
      <ProgressBar progress={flow.progress} />
      {flow.error && <ErrorText text={flow.error} />}
      <BackLinks>
        <LinkButton onClick={flow.reset}>Annuler</LinkButton>
      </BackLinks>
    </>
  );
}
