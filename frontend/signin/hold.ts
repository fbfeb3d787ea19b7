import { useSyncExternalStore } from "react";

// While the sign-in screen waits for a device PIN or a secret code, or an ENT sign-in finishes, it
// stays on screen even though a session may already exist; the sign-in route reads this to keep it.
let held = false;
const listeners = new Set<() => void>();

export function holdSignIn(value: boolean) {
  if (held === value) return;
  held = value;
  for (const listener of listeners) listener();
}

export function useSignInHeld(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => held,
  );
}

// Why the workspace ended on its own (an expired session), for the sign-in screen that opens
// next to say once.
let endedBecause = "";

export function noteSessionEnded(reason: string) {
  endedBecause = reason;
}

export function takeSessionEndedReason(): string {
  const reason = endedBecause;
  endedBecause = "";
  return reason;
}
