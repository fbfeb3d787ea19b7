import { LoaderCircle } from "lucide-react";
import { useState } from "react";

import styles from "./shared.module.css";

export function ErrorBox({ message, details, onRetry }: { message: string; details?: string; onRetry?(): void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className={styles.errorBox} role="alert">
      <p>{message}</p>
      <div className={styles.row}>
        {onRetry && (
          <button type="button" className={styles.secondaryButton} onClick={onRetry}>
            Réessayer
          </button>
        )}
        {details && (
          <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
            Détails
          </button>
        )}
      </div>
      {open && details && <p className={styles.details}>{details}</p>}
    </div>
  );
}

export function Loading({ text = "Chargement..." }: { text?: string }) {
  return (
    <div className={styles.loading} role="status" aria-live="polite" data-loading="">
      <LoaderCircle aria-hidden className="spin" size={24} />
      <span>{text}</span>
    </div>
  );
}
