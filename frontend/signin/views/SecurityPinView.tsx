import styles from "../signin.module.css";
import type { SignInFlow } from "../useSignInFlow";
import { BackLinks, LinkButton, StepForm, Title } from "./parts";

export function SecurityPinView({ flow }: { flow: SignInFlow }) {
  return (
    <>
      <Title>Validation Pronote</Title>
      <p className={styles.subtitle}>
        Pronote demande votre <strong>PIN de sécurité mobile</strong> pour autoriser cet appareil.
      </p>
      <StepForm flow={flow} onSubmit={() => void flow.submitPin()} label="Valider">
        <label>
          PIN Pronote
          <input
            type="password"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="****"
            maxLength={4}
            autoFocus
            value={flow.securityPin}
            disabled={flow.busy}
            onChange={(event) => {
              const pin = event.target.value.replace(/\D/g, "").slice(0, 4);
              flow.setSecurityPin(pin);
              if (pin.length === 4) void flow.submitPin(pin);
            }}
          />
        </label>
      </StepForm>
      <BackLinks hidden={flow.busy}>
        <LinkButton onClick={flow.reset}>Annuler</LinkButton>
      </BackLinks>
    </>
  );
}
