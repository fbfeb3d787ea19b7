import { Delete } from "lucide-react";
import { useEffect, useRef, type KeyboardEvent } from "react";

import styles from "./signin.module.css";
import { eraseRepeatDelay } from "./texts";

const KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];

interface Props {
  digits: string;
  onDigit(digit: string): void;
  onErase(): void;
  disabled?: boolean;
  autoFocus?: boolean;
}

// The four-digit secret code: a masked read-only field (typing digits and Backspace there works
// too) and a keypad whose erase key repeats while held.
export function SecretCodePad({ digits, onDigit, onErase, disabled = false, autoFocus = false }: Props) {
  const full = digits.length >= 4;
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const remaining = useRef(digits.length);
  remaining.current = digits.length;

  const stopRepeat = () => clearTimeout(timer.current);
  useEffect(() => stopRepeat, []);

  const startRepeat = () => {
    if (remaining.current === 0) return;
    onErase();
    remaining.current -= 1;
    const repeat = (done: number) => {
      timer.current = setTimeout(() => {
        if (remaining.current === 0) return;
        onErase();
        remaining.current -= 1;
        repeat(done + 1);
      }, eraseRepeatDelay(done));
    };
    repeat(0);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (disabled) return;
    if (/^[0-9]$/.test(event.key) && !full) {
      event.preventDefault();
      onDigit(event.key);
    } else if (event.key === "Backspace" && digits.length > 0) {
      event.preventDefault();
      onErase();
    }
  };

  return (
    <div className={styles.codeEntry}>
      <input
        className={styles.codeField}
        readOnly
        value={"●".repeat(digits.length)}
        placeholder="Code à 4 chiffres"
        aria-label="Code secret"
        onKeyDown={onKeyDown}
        autoFocus={autoFocus}
      />
      <div className={styles.pad}>
        {KEYS.map((key) => (
          <button key={key} type="button" disabled={disabled || full} onClick={() => onDigit(key)}>
            {key}
          </button>
        ))}
        <span />
        <button type="button" disabled={disabled || full} onClick={() => onDigit("0")}>
          0
        </button>
        <button
          type="button"
          aria-label="Effacer"
          disabled={disabled || digits.length === 0}
          onPointerDown={(event) => {
            if (event.button === 0) startRepeat();
          }}
          onPointerUp={stopRepeat}
          onPointerLeave={stopRepeat}
          onPointerCancel={stopRepeat}
          // Keyboard presses arrive as clicks without a pointer (detail 0); pointer presses were
          // already handled on pointer down.
          onClick={(event) => event.detail === 0 && onErase()}
        >
          <Delete aria-hidden size={20} />
        </button>
      </div>
    </div>
  );
}
