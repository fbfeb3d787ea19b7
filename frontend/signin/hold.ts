import { useSyncExternalStore } from "react";

// While the sign-in screen waits for a device PIN or a secret code, it stays on screen even
// though a session may already exist; the sign-in route reads this to keep it.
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
