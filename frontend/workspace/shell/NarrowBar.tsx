import { Bot, ClipboardCheck, Info, LayoutDashboard, SlidersHorizontal } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, NavLink, useLocation } from "react-router";

import { useUnread } from "../../app/unread";
import { useAssistantPanel } from "./assistantPanel";
import { useSignOut } from "./signOut";
import { badgeText, INFO_ENTRIES } from "./navigation";
import styles from "./shell.module.css";

type Sheet = "infos" | "reglages" | null;

const INFO_PATHS: string[] = INFO_ENTRIES.map((e) => e.path);

// The bottom bar of narrow windows, with its two sheets.
export function NarrowBar() {
  const { pathname } = useLocation();
  const [sheet, setSheet] = useState<Sheet>(null);
  const { isOpen, toggle } = useAssistantPanel();
  const { unreadCount } = useUnread();
  const signOut = useSignOut();
  const badge = badgeText(unreadCount);

  useEffect(() => setSheet(null), [pathname]);
  useEffect(() => {
    if (!sheet) return;
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setSheet(null);
    document.addEventListener("keydown", escape);
    return () => document.removeEventListener("keydown", escape);
  }, [sheet]);

  const press = (which: Exclude<Sheet, null>) => setSheet((current) => (current === which ? null : which));
  const cls = (on: boolean) => `${styles.barButton} ${on ? styles.barActive : ""}`;

  return (
    <>
      {sheet && <div className={styles.sheetBackdrop} onClick={() => setSheet(null)} aria-hidden />}
      {sheet === "infos" && (
        <div className={styles.sheet} role="dialog" aria-label="Menu informations">
          <ul>
            {INFO_ENTRIES.map(({ label, path }) => (
              <li key={path}>
                <Link to={path} className={styles.sheetEntry}>
                  {label}
                  {path === "/messages" && badge && <span className={styles.badge}>{badge}</span>}
                </Link>
              </li>
            ))}
          </ul>
        </div>
      )}
      {sheet === "reglages" && (
        <div className={styles.sheet} role="dialog" aria-label="Menu paramètres">
          <ul>
            <li>
              <Link to="/accessibility" className={styles.sheetEntry}>
                Accessibilité
              </Link>
            </li>
            <li>
              <span className={`${styles.sheetEntry} ${styles.inert}`} aria-disabled="true">
                Données <small>Bientôt disponible</small>
              </span>
            </li>
          </ul>
          <hr className={styles.separator} />
          <button type="button" className={styles.sheetEntry} onClick={signOut}>
            Déconnexion
          </button>
        </div>
      )}
      <nav className={styles.bar} aria-label="Navigation principale">
        <NavLink to="/apercu" className={({ isActive }) => cls(isActive)}>
          <LayoutDashboard aria-hidden size={20} />
          <span>Aperçu</span>
        </NavLink>
        <NavLink to="/appel" className={({ isActive }) => cls(isActive)}>
          <ClipboardCheck aria-hidden size={20} />
          <span>Appel</span>
        </NavLink>
        <button type="button" className={cls(isOpen)} aria-pressed={isOpen} onClick={toggle}>
          <Bot aria-hidden size={20} />
          <span>Chatbot</span>
        </button>
        <button
          type="button"
          className={cls(sheet === "infos" || INFO_PATHS.includes(pathname))}
          aria-expanded={sheet === "infos"}
          onClick={() => press("infos")}
        >
          <span className={styles.entryIcon}>
            <Info aria-hidden size={20} />
            {badge && <span className={styles.badgeOnIcon}>{badge}</span>}
          </span>
          <span>Infos</span>
        </button>
        <button
          type="button"
          className={cls(sheet === "reglages" || pathname === "/accessibility" || pathname === "/settings")}
          aria-expanded={sheet === "reglages"}
          onClick={() => press("reglages")}
        >
          <SlidersHorizontal aria-hidden size={20} />
          <span>Réglages</span>
        </button>
      </nav>
    </>
  );
}
