import { beforeEach, describe, expect, it, vi } from "vitest";

import { A11Y_SYNC, applyAccessibilityAttribute, DEFAULT_SETTINGS, loadSettings, saveSettings } from "./settings";

beforeEach(() => localStorage.clear());

describe("loadSettings", () => {
  it.each([
    [null, DEFAULT_SETTINGS],
    ['{"accessibilityProfile":3}', { ...DEFAULT_SETTINGS, accessibilityProfile: 3 }],
    ['{"startupMode":"vocal","audioDeviceId":"mic-2"}', { ...DEFAULT_SETTINGS, startupMode: "vocal", audioDeviceId: "mic-2" }],
    ["{pas du json", DEFAULT_SETTINGS],
    ["[1,2]", DEFAULT_SETTINGS],
  ])("stored %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem("quorvane_settings", stored);
    expect(loadSettings()).toEqual(expected);
  });
});

it("saving stores the whole record and announces it", () => {
  const heard = vi.fn();
  window.addEventListener(A11Y_SYNC, heard);
  saveSettings({ ...DEFAULT_SETTINGS, accessibilityProfile: 1 });
  window.removeEventListener(A11Y_SYNC, heard);
  expect(heard).toHaveBeenCalledTimes(1);
  expect(JSON.parse(localStorage.getItem("quorvane_settings")!)).toEqual({ ...DEFAULT_SETTINGS, accessibilityProfile: 1 });
});

it.each([
  [0, null],
  [1, "lowvision"],
  [2, "blind"],
  [3, "dyslexia"],
  [7, null],
  [-1, null],
])("profile %i sets data-a11y to %j", (profile, attribute) => {
  document.documentElement.setAttribute("data-a11y", "lowvision");
  localStorage.setItem("quorvane_settings", JSON.stringify({ accessibilityProfile: profile }));
  applyAccessibilityAttribute();
  expect(document.documentElement.getAttribute("data-a11y")).toBe(attribute);
});
