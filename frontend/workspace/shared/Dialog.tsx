import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";

import styles from "./shared.module.css";

const FOCUSABLE =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

const WIDTHS = { small: 384, medium: 448, large: 512, xlarge: 576 } as const;

interface DialogProps {
  open: boolean;
  onClose(): void;
  title: ReactNode;
  size?: keyof typeof WIDTHS;
  footer?: ReactNode;
  children: ReactNode;
}

// A modal frame: focus moves in on opening and back where it was on closing; Tab stays inside.
export function Dialog({ open, onClose, title, size = "medium", footer, children }: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  // Owners often pass a new close function at each render; only opening and closing move focus.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    ref.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
      if (event.key !== "Tab" || !ref.current) return;
      const items = [...ref.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (event.shiftKey && (document.activeElement === first || document.activeElement === ref.current)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, [open]);

  if (!open) return null;
  return (
    <div className={styles.backdrop} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={styles.dialog}
        style={{ maxWidth: WIDTHS[size] }}
      >
        <header className={styles.dialogHeader}>
          <h2 id={titleId}>{title}</h2>
          <button type="button" className={styles.iconButton} aria-label="Fermer" onClick={onClose}>
            <X aria-hidden size={18} />
          </button>
        </header>
        <div className={styles.dialogBody}>{children}</div>
        {footer && <footer className={styles.dialogFooter}>{footer}</footer>}
      </div>
    </div>
  );
}

export function ConfirmDialog(props: {
  open: boolean;
  onClose(): void;
  onConfirm(): void;
  title: string;
  body: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: "default" | "danger";
}) {
  const { confirmLabel = "Confirmer", cancelLabel = "Annuler", variant = "default" } = props;
  return (
    <Dialog
      open={props.open}
      onClose={props.onClose}
      title={props.title}
      size="small"
      footer={
        <>
          <button type="button" className={styles.secondaryButton} onClick={props.onClose}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={variant === "danger" ? styles.dangerButton : styles.primaryButton}
            onClick={() => {
              props.onConfirm();
              props.onClose();
            }}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      {props.body}
    </Dialog>
  );
}
