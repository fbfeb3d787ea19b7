import { Check } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";

import { useSettingsStore } from "./settings";
import cardStyles from "../workspace/settings/settings.module.css";
import styles from "./accessibility.module.css";

// The profiles offered. The blind profile (2) joins this list once its screen exists.
export const OFFERED_PROFILES = [
  { value: 0, title: "Standard", line: "Affichage par défaut" },
  { value: 1, title: "Mal-voyant", line: "Gros texte, contraste élevé" },
  { value: 3, title: "Troubles dys", line: "Police adaptée, espacement accru" },
] as const;

export default function AccessibilityPage() {
  const { settings, updateSettings } = useSettingsStore();
  const navigate = useNavigate();
  const [saved, setSaved] = useState(false);
  const cards = useRef<Array<HTMLDivElement | null>>([]);
  const current = settings.accessibilityProfile;

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [saved]);

  const select = (index: number, focus: boolean) => {
    updateSettings({ accessibilityProfile: OFFERED_PROFILES[index].value });
    if (focus) cards.current[index]?.focus();
  };

  const onKey = (event: KeyboardEvent, index: number) => {
    const n = OFFERED_PROFILES.length;
    if (event.key === "ArrowDown" || event.key === "ArrowRight") select((index + 1) % n, true);
    else if (event.key === "ArrowUp" || event.key === "ArrowLeft") select((index + n - 1) % n, true);
    else if (event.key === " ") select(index, false);
    else return;
    event.preventDefault();
  };

  // A stored profile that is not offered still leaves one card reachable by Tab.
  const selectedIndex = OFFERED_PROFILES.findIndex((p) => p.value === current);
  return (
    <div className={styles.page}>
      <h1 className={styles.title}>Accessibilité</h1>
      <div role="radiogroup" aria-label="Profil d'accessibilité" className={styles.group}>
        {OFFERED_PROFILES.map((profile, index) => {
          const checked = profile.value === current;
          return (
            <div
              key={profile.value}
              ref={(el) => {
                cards.current[index] = el;
              }}
              role="radio"
              aria-checked={checked}
              tabIndex={checked || (selectedIndex < 0 && index === 0) ? 0 : -1}
              className={`${styles.card} ${checked ? styles.selected : ""}`}
              onClick={() => select(index, false)}
              onKeyDown={(e) => onKey(e, index)}
            >
              <span className={cardStyles.cardText}>
                <span className={cardStyles.cardTitle}>{profile.title}</span>
                <span className={cardStyles.cardLine}>{profile.line}</span>
              </span>
              {checked && <Check aria-hidden size={20} />}
            </div>
          );
        })}
      </div>
      <button
        type="button"
        className="button-primary"
        onClick={() => (settings.accessibilityProfile === 2 ? navigate("/blind") : setSaved(true))}
      >
        Enregistrer
      </button>
      <p role="status" aria-live="polite" className={styles.status}>
        {saved ? "Paramètres enregistrés avec succès !" : ""}
      </p>
    </div>
  );
}
