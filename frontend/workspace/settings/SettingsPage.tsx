import { ChevronRight, Database, Eye } from "lucide-react";
import { Link } from "react-router";

import styles from "./settings.module.css";

// The settings sections; only accessibility is available for now.
export default function SettingsPage() {
  return (
    <div className={styles.column}>
      <Link to="/accessibility" className={styles.card}>
        <span className={styles.tile}>
          <Eye aria-hidden size={20} />
        </span>
        <span className={styles.cardText}>
          <span className={styles.cardTitle}>Accessibilité</span>
          <span className={styles.cardLine}>Profil visuel, contrastes et navigation vocale</span>
        </span>
        <ChevronRight aria-hidden size={18} />
      </Link>
      <div className={`${styles.card} ${styles.unavailable}`} aria-disabled="true">
        <span className={styles.tile}>
          <Database aria-hidden size={20} />
        </span>
        <span className={styles.cardText}>
          <span className={styles.cardTitle}>Données</span>
          <span className={styles.cardLine}>Bientôt disponible</span>
        </span>
      </div>
    </div>
  );
}
