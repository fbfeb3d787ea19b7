import { describe, expect, it } from "vitest";

import { columnStats, PALETTE, relativeGradeColour, subjectColour, subjectColourIndex } from "./colours";

describe("subject colour", () => {
  // Expected indexes worked out by hand from the 31-multiplier hash of the upper-cased key.
  it.each([
    ["", 0], // h = 0
    ["A", 65 % 12],
    ["AB", (65 * 31 + 66) % 12],
  ])("%j is palette entry %i", (key, index) => expect(subjectColourIndex(key)).toBe(index));

  it("wraps the hash to 32 bits and takes |h| without overflow", () => {
    // A long key overflows many times; the result must still be a palette entry.
    const key = "HISTOIRE-GEOGRAPHIE 4EME B GROUPE 2 ".repeat(8);
    let h = 0;
    for (const c of key) h = (h * 31 + c.charCodeAt(0)) % 2 ** 32;
    const signed = h >= 2 ** 31 ? h - 2 ** 32 : h;
    expect(subjectColourIndex(key)).toBe(Math.abs(signed) % 12);
  });

  it.each(["Mathématiques 4A", "sciences physiques", "ÉDUCATION MUSICALE", "Français 3ème B"])(
    "%j and its lower-case twin share a colour",
    (key) => expect(subjectColour(key.toLowerCase())).toBe(subjectColour(key.toUpperCase())),
  );

  it("counts UTF-16 units, so a character outside the BMP weighs two units", () => {
    // "𝔸" is a surrogate pair: hashing by code points would give another value.
    const units = (0xd835 * 31 + 0xdd38) % 12;
    expect(subjectColourIndex("𝔸")).toBe(units);
  });

  it("keeps the palette order", () => {
    expect(PALETTE.map((c) => c.accent)).toEqual([
      "#60a5fa", "#fb7185", "#fbbf24", "#a78bfa", "#34d399", "#fb923c",
      "#22d3ee", "#c084fc", "#f472b6", "#818cf8", "#2dd4bf", "#f87171",
    ]);
  });
});

describe("relative grade colour", () => {
  const spread = columnStats([4, 10, 16])!; // a = 10, m = 4, M = 16
  const flat = columnStats([12, 12, 12])!;

  it.each([
    [spread, 4, "red"],
    [spread, 7.9, "red"],
    [spread, 8, "amber"], // p = 1/3
    [spread, 10, "amber"],
    [spread, 12, "green"], // p = 2/3
    [spread, 20, "green"], // clamped
    [flat, 12, "amber"], // the average itself on a flat column: p = 0.5
    [flat, 14, "green"], // 0.5 + 2/6
    [flat, 10, "red"],
    [null, 12, "neutral"],
    [spread, Number.NaN, "neutral"],
  ] as const)("%o, %d → %s", (stats, value, rating) => expect(relativeGradeColour(value, stats)).toBe(rating));
});
