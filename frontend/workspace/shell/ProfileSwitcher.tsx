import { Check, LoaderCircle, Settings } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";

import { useConversation } from "../../assistant/conversation";
import { useAuth } from "../../app/auth";
import { initials } from "../shared/initials";
import { useToasts } from "../shared/toasts";
import styles from "./shell.module.css";

function StatusDot({ status }: { status?: string }) {
  const kind = status === "connected" ? styles.dotConnected : status === "connecting" ? styles.dotConnecting : "";
  return <span className={`${styles.dot} ${kind}`} aria-hidden />;
}

export function ProfileSwitcher({ collapsed }: { collapsed: boolean }) {
  const auth = useAuth();
  const { clearConversation } = useConversation();
  const { showError } = useToasts();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [switching, setSwitching] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => ref.current && !ref.current.contains(e.target as Node) && setOpen(false);
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  const user = auth.user;
  if (auth.profiles.length === 0) {
    return (
      <Link to="/settings" className={styles.userCard} title={collapsed ? "Paramètres" : undefined}>
        <span className={styles.avatar}>{user ? initials(user.name) : "??"}</span>
        {!collapsed && (
          <span className={styles.userText}>
            <span className={styles.userName}>{user?.name ?? "..."}</span>
            <span className={styles.userSchool}>{user?.establishment ?? ""}</span>
          </span>
        )}
        <Settings aria-hidden size={12} className={styles.settingsBadge} />
        <span className="visually-hidden">Paramètres</span>
      </Link>
    );
  }

  const active = auth.profiles.find((p) => p.id === auth.activeProfileId);
  const choose = async (id: string, name: string) => {
    if (id === auth.activeProfileId) return setOpen(false);
    setSwitching(id);
    clearConversation();
    try {
      await auth.switchProfile(id);
    } catch {
      try {
        await auth.reconnectProfile(id);
        await auth.switchProfile(id);
      } catch {
        // The teacher stays where they were, on the account still open.
        showError(`Impossible de basculer vers ${name}`);
      }
    } finally {
      setSwitching(null);
      setOpen(false);
    }
  };

  const go = (path: string) => {
    setOpen(false);
    navigate(path);
  };

  return (
    <div className={styles.switcher} ref={ref}>
      <button
        type="button"
        className={styles.switcherButton}
        aria-expanded={open}
        aria-haspopup="menu"
        title={collapsed ? active?.name || "Changer de profil" : undefined}
        aria-label={collapsed ? active?.name || "Changer de profil" : undefined}
        onClick={() => setOpen(!open)}
      >
        <span className={`${styles.avatar} ${styles.avatarActive}`}>
          {active?.userName ? initials(active.userName) : "??"}
          <StatusDot status={active ? auth.profileStatuses[active.id] : undefined} />
        </span>
        {!collapsed && (
          <span className={styles.userText}>
            <span className={styles.userName}>{active?.userName || user?.name || "..."}</span>
            <span className={styles.userSchool}>{active?.name || user?.establishment || ""}</span>
          </span>
        )}
      </button>
      {open && (
        <div className={`${styles.switcherMenu} ${collapsed ? styles.switcherMenuSide : ""}`} role="menu" aria-label="Mes comptes">
          <p className={styles.menuHeading} aria-hidden>
            Mes comptes
          </p>
          {auth.profiles.map((p) => {
            const isActive = p.id === auth.activeProfileId;
            return (
              <button
                key={p.id}
                type="button"
                role="menuitem"
                className={styles.profileRow}
                disabled={switching === p.id}
                onClick={() => choose(p.id, p.name || p.userName || "")}
              >
                <span className={`${styles.avatar} ${isActive ? styles.avatarActive : styles.avatarIdle}`}>
                  {p.userName ? initials(p.userName) : "??"}
                  <StatusDot status={auth.profileStatuses[p.id]} />
                </span>
                <span className={styles.userText}>
                  <span className={styles.userName}>{p.name}</span>
                  <span className={styles.userSchool}>{p.userName}</span>
                </span>
                {switching === p.id && <LoaderCircle aria-hidden size={16} className="spin" />}
                {isActive && <Check aria-label="Compte actif" size={16} />}
              </button>
            );
          })}
          <hr className={styles.separator} />
          <button type="button" role="menuitem" className={styles.menuItem} onClick={() => go("/?add=1")}>
            Ajouter un compte
          </button>
          <button type="button" role="menuitem" className={styles.menuItem} onClick={() => go("/settings")}>
            Paramètres
          </button>
          <button
            type="button"
            role="menuitem"
            className={styles.menuItem}
            onClick={async () => {
              setOpen(false);
              clearConversation();
              await auth.logoutAllAction().catch(() => undefined);
              navigate("/");
            }}
          >
            Tout déconnecter
          </button>
        </div>
      )}
    </div>
  );
}
