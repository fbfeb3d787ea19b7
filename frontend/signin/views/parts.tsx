import { useEffect, useRef, type ReactNode } from "react";

import { Logo } from "../../workspace/shell/Logo";
import { ProgressBar } from "../ProgressBar";
import type { Progress } from "../progress";
import styles from "../signin.module.css";

// The view's title; focused when the view has no field of its own to focus, so a keyboard user
// starts reading from the top of each new view.
export function Title({ children, focus = false }: { children: ReactNode; focus?: boolean }) {
  const ref = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (focus) ref.current?.focus();
  }, [focus]);
  return (
    <h1 ref={ref} tabIndex={-1} className={styles.title}>
      {children}
    </h1>
  );
}

export function Brand({ focus = false }: { focus?: boolean }) {
  return (
    <>
      <Logo />
      <Title focus={focus}>Brivel</Title>
      <p className={styles.subtitle}>Client Pronote léger pour les enseignants</p>
    </>
  );
}

export function ErrorText({ text }: { text: string }) {
  return (
    <p role="alert" className={styles.error}>
      {text}
    </p>
  );
}

// A view's form: its fields, the error, and the submit button or the progress bar in its place
// while the step runs.
export function StepForm(props: {
  flow: { busy: boolean; progress: Progress; error: string };
  onSubmit(): void;
  label: string;
  children: ReactNode;
}) {
  const { busy, progress, error } = props.flow;
  return (
    <form
      className={styles.form}
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      {props.children}
      {error && <ErrorText text={error} />}
      {busy ? (
        <ProgressBar progress={progress} />
      ) : (
        <button type="submit" className="button-primary">
          {props.label}
        </button>
      )}
    </form>
  );
}

// The links under a view, left out while a step runs.
export function BackLinks({ hidden = false, children }: { hidden?: boolean; children: ReactNode }) {
  return hidden ? null : <div className={styles.links}>{children}</div>;
}

export function LinkButton({ onClick, children }: { onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className={styles.linkButton} onClick={onClick}>
      {children}
    </button>
  );
}
