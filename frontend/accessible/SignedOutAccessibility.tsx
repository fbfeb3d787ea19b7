import { ArrowLeft } from "lucide-react";
import { Link } from "react-router";

import AccessibilityPage from "./AccessibilityPage";
import styles from "./accessibility.module.css";

// The accessibility page before sign-in: the same choice, with the way back to the sign-in screen.
export default function SignedOutAccessibility() {
  return (
    <main className={styles.signedOut}>
      <Link to="/" className={styles.back}>
        <ArrowLeft aria-hidden size={18} />
        Retour
      </Link>
      <AccessibilityPage />
    </main>
  );
}
