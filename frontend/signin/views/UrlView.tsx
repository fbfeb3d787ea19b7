import { PRONOTE_HOSTING_DOMAIN } from "../address";
import styles from "../signin.module.css";
import type { SignInFlow } from "../useSignInFlow";
import { Brand, BackLinks, LinkButton, StepForm, Title } from "./parts";

export function UrlView({ flow }: { flow: SignInFlow }) {
  if (flow.helpShown) return <UrlHelp onBack={() => flow.setHelpShown(false)} />;
  return (
    <>
      <Brand />
      <StepForm flow={flow} onSubmit={() => void flow.submitUrl()} label="Se connecter">
        <label>
          URL Pronote
          <input
            value={flow.pronoteUrl}
            onChange={(event) => flow.setPronoteUrl(event.target.value)}
            placeholder="UAI ou URL complète"
            autoFocus
            autoComplete="url"
            spellCheck={false}
          />
        </label>
      </StepForm>
      <BackLinks hidden={flow.busy}>
        <LinkButton onClick={() => flow.setHelpShown(true)}>Besoin d'aide ?</LinkButton>
        {(flow.addMode || flow.auth.profiles.length > 0) && (
          <LinkButton onClick={flow.myAccounts}>Mes comptes</LinkButton>
        )}
      </BackLinks>
    </>
  );
}

function UrlHelp({ onBack }: { onBack(): void }) {
  return (
    <div className={styles.help}>
      <Title focus>Trouver mon URL</Title>
      <h2>Numéro UAI</h2>
      <p>
        Code à <strong>7 chiffres + 1 lettre</strong> identifiant votre établissement (ex : <code>0123456A</code>). En
        cas de doute, renseignez-vous auprès de votre direction ou du rectorat.
      </p>
      <h2>URL complète</h2>
      <p>
        Quand vous vous connectez à Pronote avec votre navigateur, regardez votre <strong>barre d'adresse</strong> :
        vous verrez une adresse de type <code>XXX.{PRONOTE_HOSTING_DOMAIN}/pronote/</code>
      </p>
      <p>Collez-la directement dans le champ.</p>
      <LinkButton onClick={onBack}>Retour</LinkButton>
    </div>
  );
}
