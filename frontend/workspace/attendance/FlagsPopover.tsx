import { Check } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";

import {
  columnLabel,
  EDITABLE_TYPES,
  otherColumns,
  popoverPlacement,
  POPOVER_WIDTH,
  type AttendanceFlags,
  type AttendanceStudent,
  type Mark,
  type SaveMetadata,
} from "./rollCall";
import styles from "./attendance.module.css";

interface FlagsPopoverProps {
  student: AttendanceStudent;
  flags: AttendanceFlags;
  meta: SaveMetadata | undefined;
  minutes: number | undefined;
  anchor: HTMLElement;
  onToggle(mark: Mark): void;
  onMinutes(text: string): void;
  onClose(): void;
}

// A student's other marks: switches for a present student, the marks kept for an absent one.
export function FlagsPopover({ student, flags, meta, minutes, anchor, onToggle, onMinutes, onClose }: FlagsPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const [place, setPlace] = useState(() => placeAt(anchor));
  const columns = otherColumns(meta).map((column) => ({
    ...column,
    disabled: !EDITABLE_TYPES.includes(column.type) || flags.absence,
  }));
  const defaultMinutes = meta?.defaultRetardMinutes ?? 5;

  useLayoutEffect(() => {
    setPlace(placeAt(anchor));
    (ref.current?.querySelector<HTMLElement>("button, input") ?? ref.current)?.focus();
  }, [anchor]);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!ref.current?.contains(target) && !anchor.contains(target)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        onClose();
        anchor.focus();
      }
    };
    // Any scroll closes it, the popover's own included: it is placed against the button.
    const onScroll = () => onClose();
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [anchor, onClose]);

  return (
    <div
      ref={ref}
      role="dialog"
      aria-labelledby={titleId}
      tabIndex={-1}
      className={styles.popover}
      style={{ left: place.left, top: place.top, width: POPOVER_WIDTH, maxHeight: place.maxHeight }}
    >
      <div className={styles.popoverHeader} id={titleId}>
        <strong>{student.name}</strong>
        <span>Signalements</span>
      </div>
      {flags.absence ? (
        <div className={styles.pills}>
          {columns
            .filter((c) => c.disabled && flags[c.mark])
            .map((c) => (
              <span key={c.id} className={styles.markPill}>
                <Check aria-hidden size={14} /> {columnLabel(c.label)}
              </span>
            ))}
        </div>
      ) : (
        <ul className={styles.flagList}>
          {columns
            .filter((c) => !c.disabled)
            .map((c) => {
              const label = columnLabel(c.label);
              return (
                <li key={c.id}>
                  <div className={styles.flagRow}>
                    <span id={`${titleId}-${c.id}`}>{label}</span>
                    <button
                      type="button"
                      role="switch"
                      aria-checked={flags[c.mark]}
                      aria-labelledby={`${titleId}-${c.id}`}
                      className={styles.switch}
                      onClick={() => onToggle(c.mark)}
                    >
                      <span className={styles.knob} />
                    </button>
                  </div>
                  {c.type === 14 && flags[c.mark] && (
                    <MinutesField initial={minutes ?? defaultMinutes} onMinutes={onMinutes} />
                  )}
                </li>
              );
            })}
        </ul>
      )}
    </div>
  );
}

// The field keeps what is typed (an emptied field stays empty while typing); the pending minutes
// follow the rule of the lateness bounds.
function MinutesField({ initial, onMinutes }: { initial: number; onMinutes(text: string): void }) {
  const [text, setText] = useState(String(initial));
  return (
    <label className={styles.minutes}>
      <input
        type="number"
        min={1}
        max={120}
        aria-label="Minutes de retard"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          onMinutes(event.target.value);
        }}
      />
      min
    </label>
  );
}

function placeAt(anchor: HTMLElement) {
  return popoverPlacement(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight });
}
