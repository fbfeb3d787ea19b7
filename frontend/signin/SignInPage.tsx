import { Link } from "react-router";

import { useFirstPaint } from "../app/ready";
import styles from "./signin.module.css";
import { useSignInFlow, type View } from "./useSignInFlow";
import { CredentialsView } from "./views/CredentialsView";
import { AutomationChoiceView, CasLoadingView, SetSecretCodeView } from "./views/EntViews";
import { ProfilesView } from "./views/ProfilesView";
import { SecurityPinView } from "./views/SecurityPinView";
import { UrlView } from "./views/UrlView";
import type { SignInFlow } from "./useSignInFlow";

const VIEWS: Record<View, (props: { flow: SignInFlow }) => React.JSX.Element> = {
  profiles: ProfilesView,
  url: UrlView,
  credentials: CredentialsView,
  "automation-choice": AutomationChoiceView,
  "set-secret-code": SetSecretCodeView,
  "cas-loading": CasLoadingView,
  "security-pin": SecurityPinView,
};

// The sign-in screen: stored accounts, a new account by address, password or ENT, the device
// PIN, the secret code of an automated ENT sign-in, and the demonstration account.
export default function SignInPage() {
  useFirstPaint();
  const flow = useSignInFlow();
  const Current = VIEWS[flow.view];
  return (
    <div className={styles.backdrop}>
      <div className={styles.corner}>
        <button
          type="button"
          className={styles.cornerButton}
          title="Connexion au compte demo"
          onClick={() => void flow.demo()}
          disabled={flow.demoBusy}
        >
          {flow.demoBusy ? "Connexion..." : "Demo"}
        </button>
        <Link to="/accessibility" className={styles.cornerButton} title="Accessibilité">
          Accessibilité
        </Link>
      </div>
      <main className={styles.card} data-view={flow.view}>
        <Current flow={flow} />
      </main>
    </div>
  );
}
