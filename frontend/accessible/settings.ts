import { useCallback, useEffect, useState } from "react";

// The settings record of this installation, kept in the web view's local storage.

export interface UserSettings {
  accessibilityProfile: number;
  voice: string;
  startupMode: "text" | "vocal";
  audioDeviceId?: string | null;
}

export const SETTINGS_KEY = "quorvane_settings";
export const A11Y_SYNC = "a11y-sync";

export const DEFAULT_SETTINGS: UserSettings = {
  accessibilityProfile: 0,
  voice: "Amelie (Francais, femme) - Naturelle",
  startupMode: "text",
  audioDeviceId: null,
};

export function loadSettings(storage: Storage = localStorage): UserSettings {
  const raw = storage.getItem(SETTINGS_KEY);
  if (!raw) return { ...DEFAULT_SETTINGS };
  try {
    const stored = JSON.parse(raw);
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_SETTINGS };
    return { ...DEFAULT_SETTINGS, ...stored };
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
}

export function saveSettings(settings: UserSettings, storage: Storage = localStorage): void {
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  window.dispatchEvent(new Event(A11Y_SYNC));
}

const PROFILE_ATTRIBUTES: Record<number, string> = { 1: "lowvision", 2: "blind", 3: "dyslexia" };

export function applyAccessibilityAttribute(root: HTMLElement = document.documentElement): void {
  const value = PROFILE_ATTRIBUTES[loadSettings().accessibilityProfile as number];
  if (value) root.setAttribute("data-a11y", value);
  else root.removeAttribute("data-a11y");
}

// Keeps the root attribute in step with every save, from any screen, for the life of the page.
export function followAccessibilityProfile(): () => void {
  const apply = () => applyAccessibilityAttribute();
  apply();
  window.addEventListener(A11Y_SYNC, apply);
  return () => window.removeEventListener(A11Y_SYNC, apply);
}

export function useSettingsStore() {
  const [settings, setSettings] = useState<UserSettings>(() => loadSettings());

  useEffect(() => {
    const reread = () => setSettings(loadSettings());
    window.addEventListener(A11Y_SYNC, reread);
    return () => window.removeEventListener(A11Y_SYNC, reread);
  }, []);

  // Overlays the change on the record as stored now, not as this screen first read it, so a
  // change made elsewhere in between is kept.
  const updateSettings = useCallback((changes: Partial<UserSettings>) => {
    const next = { ...loadSettings(), ...changes };
    saveSettings(next);
    setSettings(next);
  }, []);

  const resetSettings = useCallback(() => {
    saveSettings({ ...DEFAULT_SETTINGS });
    setSettings({ ...DEFAULT_SETTINGS });
  }, []);

  return { settings, updateSettings, resetSettings };
}
