import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { describeError } from "../../assistant/wording";
import styles from "./shared.module.css";

export interface Toast {
  id: number;
  type: "error" | "success" | "info";
  message: string;
  details?: string;
}

export const TOAST_DURATION = { error: 6000, success: 3000, info: 4000 } as const;

interface Toasts {
  showError(failure: unknown): void;
  showSuccess(message: string): void;
  showInfo(message: string): void;
  dismiss(id: number): void;
}

const ToastContext = createContext<Toasts | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(0);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const push = useCallback(
    (toast: Omit<Toast, "id">) => {
      const id = nextId.current++;
      setToasts((list) => [...list, { ...toast, id }]);
      timers.current.set(id, setTimeout(() => dismiss(id), TOAST_DURATION[toast.type]));
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((t) => clearTimeout(t));
  }, []);

  const value = useMemo<Toasts>(
    () => ({
      showError: (failure) => push({ type: "error", ...describeError(failure) }),
      showSuccess: (message) => push({ type: "success", message }),
      showInfo: (message) => push({ type: "info", message }),
      dismiss,
    }),
    [push, dismiss],
  );

  return (
    <ToastContext.Provider value={value}>
      {children}
      <div className={styles.toastStack}>
        {toasts.map((toast) => (
          <ToastView key={toast.id} toast={toast} onClose={() => dismiss(toast.id)} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

function ToastView({ toast, onClose }: { toast: Toast; onClose(): void }) {
  const [open, setOpen] = useState(false);
  const Icon = { error: CircleAlert, success: CircleCheck, info: Info }[toast.type];
  return (
    <div className={`${styles.toast} ${styles[toast.type]}`} role="alert" aria-live="assertive">
      <Icon aria-hidden className={styles.toastIcon} size={18} />
      <div className={styles.toastBody}>
        <p>{toast.message}</p>
        {toast.details && (
          <>
            <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
              Détails
            </button>
            {open && <p className={styles.details}>{toast.details}</p>}
          </>
        )}
      </div>
      <button type="button" className={styles.iconButton} aria-label="Fermer" onClick={onClose}>
        <X aria-hidden size={16} />
      </button>
    </div>
  );
}

export function useToasts(): Toasts {
  const toasts = useContext(ToastContext);
  if (!toasts) throw new Error("useToasts outside the workspace layout");
  return toasts;
}
