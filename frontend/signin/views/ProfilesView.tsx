import { Check, EllipsisVertical, LoaderCircle, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { ProfileSummary } from "../../host/commands";
import { ConfirmDialog } from "../../workspace/shared/Dialog";
import { SecretCodePad } from "../SecretCodePad";
import styles from "../signin.module.css";
import { remainingText } from "../texts";
import type { SignInFlow } from "../useSignInFlow";
import { Brand, ErrorText } from "./parts";

export function ProfilesView({ flow }: { flow: SignInFlow }) {
  const { auth, selected } = flow;
  const [removing, setRemoving] = useState<ProfileSummary | null>(null);
  const [resetting, setResetting] = useState(false);
  return (
    <>
      <Brand focus={!flow.selectedAutomated} />
      {auth.profilesUnreadable && (
        <div className={styles.warning} role="alert">
          <p>{auth.profilesUnreadableMessage}</p>
          <button type="button" className={styles.secondary} onClick={() => setResetting(true)}>
            Repartir de zéro
          </button>
        </div>
      )}
      {auth.profileSaveError && <ErrorText text={auth.profileSaveError} />}
      {selected && flow.selectedAutomated && (
        <div className={styles.unlock}>
          {flow.lockRemainingMs > 0 ? (
            <>
              <p role="status">Trop de tentatives. Réessayez dans {remainingText(flow.lockRemainingMs)}.</p>
              <button type="button" className={styles.secondary} onClick={() => void flow.entForProfile(selected, false)}>
                Connexion manuelle
              </button>
            </>
          ) : (
            <SecretCodePad
              digits={flow.codeDigits}
              onDigit={(d) => flow.typeDigit(d, (code) => void flow.unlockWithCode(selected, code))}
              onErase={flow.eraseDigit}
              autoFocus
            />
          )}
        </div>
      )}
      {flow.codeError && <ErrorText text={flow.codeError} />}
      <h2 className={styles.separator}>Mes comptes</h2>
      <ul className={styles.accounts}>
        {auth.profiles.map((profile) => (
          <AccountRow key={profile.id} profile={profile} flow={flow} onRemove={() => setRemoving(profile)} />
        ))}
      </ul>
      {flow.error && <ErrorText text={flow.error} />}
      <button type="button" className={`${styles.secondary} ${styles.wide}`} onClick={flow.addAccount}>
        Ajouter un compte
      </button>
      <ConfirmDialog
        open={removing !== null}
        onClose={() => setRemoving(null)}
        onConfirm={() => removing && void flow.removeAccount(removing)}
        title="Supprimer le compte"
        body={<p>Le compte « {removing?.name} » sera retiré de cet ordinateur.</p>}
        confirmLabel="Supprimer"
        variant="danger"
      />
      <ConfirmDialog
        open={resetting}
        onClose={() => setResetting(false)}
        onConfirm={() => void flow.resetProfiles()}
        title="Repartir de zéro"
        body={
          <p>
            Les comptes enregistrés illisibles seront mis de côté et la liste recommencera avec les comptes connectés
            pendant cette session.
          </p>
        }
        confirmLabel="Repartir de zéro"
        variant="danger"
      />
    </>
  );
}

function AccountRow({ profile, flow, onRemove }: { profile: ProfileSummary; flow: SignInFlow; onRemove(): void }) {
  const automated = Boolean(profile.hasAutomation);
  const selected = flow.selected?.id === profile.id;
  const name = profile.name || profile.userName || profile.username || "";
  if (flow.renamingProfileId === profile.id) {
    return (
      <li className={styles.account}>
        <form
          className={styles.rename}
          onSubmit={(event) => {
            event.preventDefault();
            void flow.applyRename();
          }}
        >
          <input
            aria-label="Nom du compte"
            value={flow.renameText}
            autoFocus
            onChange={(event) => flow.setRenameText(event.target.value)}
            onKeyDown={(event) => event.key === "Escape" && flow.setRenamingProfileId(null)}
          />
          <button type="submit" className={styles.iconButton} aria-label="Valider le nom">
            <Check aria-hidden size={18} />
          </button>
          <button
            type="button"
            className={styles.iconButton}
            aria-label="Annuler le renommage"
            onClick={() => flow.setRenamingProfileId(null)}
          >
            <X aria-hidden size={18} />
          </button>
        </form>
      </li>
    );
  }
  return (
    <li className={`${styles.account} ${selected ? styles.selected : ""}`}>
      <button
        type="button"
        className={styles.accountButton}
        aria-current={selected ? "true" : undefined}
        onClick={() => flow.pressRow(profile)}
      >
        <span className={`${styles.mark} ${automated ? styles.markAutomated : ""}`} aria-hidden="true">
          {selected && <span />}
        </span>
        <span className={styles.accountText}>
          <span className={styles.accountName}>{name}</span>
          <span className={styles.accountUser}>{profile.userName || profile.username}</span>
        </span>
        {flow.connectingProfileId === profile.id && (
          <LoaderCircle className="spin" size={18} aria-label="Connexion en cours" />
        )}
      </button>
      <AccountMenu profile={profile} name={name} automated={automated} flow={flow} onRemove={onRemove} />
    </li>
  );
}

function AccountMenu(props: {
  profile: ProfileSummary;
  name: string;
  automated: boolean;
  flow: SignInFlow;
  onRemove(): void;
}) {
  const { profile, flow, automated } = props;
  const open = flow.menuProfileId === profile.id;
  const box = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    box.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const outside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) flow.setMenuProfileId(null);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open, flow]);

  const close = () => {
    flow.setMenuProfileId(null);
    toggle.current?.focus();
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const items = [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.key === "Escape") {
      event.preventDefault();
      close();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      items[(at + step + items.length) % items.length]?.focus();
    } else if (event.key === "Tab") {
      flow.setMenuProfileId(null);
    }
  };
  const item = (label: string, action: () => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={danger ? styles.danger : undefined}
      onClick={() => {
        flow.setMenuProfileId(null);
        action();
      }}
    >
      {label}
    </button>
  );

  return (
    <div className={styles.menuBox} ref={box} onKeyDown={onKeyDown}>
      <button
        ref={toggle}
        type="button"
        className={styles.iconButton}
        aria-label={`Actions du compte ${props.name}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => flow.setMenuProfileId(open ? null : profile.id)}
      >
        <EllipsisVertical aria-hidden size={18} />
      </button>
      {open && (
        <div role="menu" className={styles.menu} aria-label={`Actions du compte ${props.name}`}>
          {item("Renommer", () => flow.startRename(profile))}
          {automated ? (
            <>
              {item("Se connecter manuellement", () => void flow.entForProfile(profile, false))}
              {item("Supprimer l'automatisation", () => void flow.removeAutomation(profile))}
            </>
          ) : (
            item("Ajouter l'automatisation", () => void flow.entForProfile(profile, true))
          )}
          <hr aria-hidden="true" />
          {item("Supprimer", props.onRemove, true)}
        </div>
      )}
    </div>
  );
}
