import styles from "../signin.module.css";
import type { SignInFlow } from "../useSignInFlow";
import { BackLinks, LinkButton, StepForm, Title } from "./parts";

export function CredentialsView({ flow }: { flow: SignInFlow }) {
  return (
    <>
      <Title>Identifiants</Title>
      <p className={styles.subtitle}>Identifiants ENT ou Pronote</p>
      <StepForm flow={flow} onSubmit={() => void flow.submitCredentials()} label="Se connecter">
        <label>
          Identifiant
          <input
            value={flow.username}
            onChange={(event) => flow.setUsername(event.target.value)}
            autoFocus
            autoComplete="username"
            spellCheck={false}
          />
        </label>
        <label>
          Mot de passe
          <input
            type="password"
            value={flow.password}
            onChange={(event) => flow.setPassword(event.target.value)}
            autoComplete="current-password"
          />
        </label>
        <label>
          Date de naissance (si ENT)
          <input
            value={flow.dateOfBirth}
            onChange={(event) => flow.setDateOfBirth(event.target.value)}
            placeholder="JJMMAAAA (ex: 15031985)"
            inputMode="numeric"
            autoComplete="bday"
          />
        </label>
      </StepForm>
      <BackLinks hidden={flow.busy}>
        <LinkButton onClick={flow.reset}>Retour</LinkButton>
      </BackLinks>
    </>
  );
}
