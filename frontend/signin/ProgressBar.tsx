import { LoaderCircle } from "lucide-react";

import type { Progress } from "./progress";
import styles from "./signin.module.css";

export function ProgressBar({ progress }: { progress: Progress }) {
  const rounded = Math.round(progress.percent);
  return (
    <div className={styles.progress}>
      <div
        className={styles.track}
        role="progressbar"
        aria-label="Progression de la connexion"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={rounded}
        aria-valuetext={progress.text ? `${rounded} % - ${progress.text}` : `${rounded} %`}
      >
        <div
          className={`${styles.fill} ${progress.percent > 85 ? styles.pulsing : ""}`}
          style={{ width: progress.percent > 0 ? `max(1rem, ${progress.percent}%)` : 0 }}
        />
      </div>
      <div className={styles.progressLine} aria-hidden="true">
        <span className={styles.status}>
          <LoaderCircle size={16} className="spin" />
          {progress.text}
        </span>
        <span>{rounded}%</span>
      </div>
    </div>
  );
}
