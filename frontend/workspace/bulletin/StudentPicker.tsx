import { ChevronDown, ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";

import type { StudentSummary } from "../../host/commands";
import styles from "./bulletin.module.css";

export function StudentPicker(props: {
  students: StudentSummary[];
  selected: string;
  loading: boolean;
  onPick(name: string): void;
  onPrevious?: () => void;
  onNext?: () => void;
}) {
  const { students, selected, loading } = props;
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const lower = search.toLowerCase();
  const shown = students.filter((s) => s.name.toLowerCase().includes(lower));

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      toggleRef.current?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const pick = (name: string) => {
    props.onPick(name);
    setOpen(false);
    setSearch("");
    toggleRef.current?.focus();
  };

  return (
    <div className={styles.picker} ref={box}>
      <StepButton label="Élève précédent" onClick={props.onPrevious} disabled={loading}>
        <ChevronLeft aria-hidden size={18} />
      </StepButton>
      <button
        ref={toggleRef}
        type="button"
        className={styles.nameButton}
        aria-expanded={open}
        aria-haspopup="listbox"
        disabled={loading || students.length === 0}
        onClick={() => setOpen(!open)}
      >
        <span>{selected || "Élève..."}</span>
        <ChevronDown aria-hidden size={16} />
      </button>
      <StepButton label="Élève suivant" onClick={props.onNext} disabled={loading}>
        <ChevronRight aria-hidden size={18} />
      </StepButton>
      {open && (
        <div className={styles.pickerList}>
          <input
            type="search"
            aria-label="Rechercher un élève"
            aria-controls={listId}
            placeholder="Rechercher..."
            value={search}
            autoFocus
            onChange={(e) => setSearch(e.target.value)}
          />
          {shown.length === 0 ? (
            <p className={styles.none}>Aucun résultat</p>
          ) : (
            <ul id={listId} aria-label="Élèves">
              {shown.map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    aria-current={s.name === selected ? "true" : undefined}
                    className={s.name === selected ? styles.current : undefined}
                    onClick={() => pick(s.name)}
                  >
                    {s.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

function StepButton({ label, onClick, disabled, children }: { label: string; onClick?: () => void; disabled: boolean; children: ReactNode }) {
  return (
    <button type="button" className={styles.stepButton} aria-label={label} title={label} disabled={disabled || !onClick} onClick={onClick}>
      {children}
    </button>
  );
}
