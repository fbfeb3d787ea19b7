import { describe, expect, test } from "vitest";

import type { TimetableEntry } from "../../host/commands";
import {
  arrangeWeek,
  blockPlacement,
  durationText,
  isOngoing,
  isRegular,
  nowLinePosition,
  popoverPlacement,
  readLesson,
  rollCallAllowed,
  statusPillText,
} from "./lessons";

const at = (d: number, hh: number, mm = 0) => new Date(2026, 11, d, hh, mm);
const entry = (over: Partial<TimetableEntry> = {}): TimetableEntry => ({
  id: "c1",
  startDate: "14/12/2026 10:00",
  endDate: "14/12/2026 11:00",
  subject: { name: "MATHEMATIQUES" },
  groupNames: ["4A", "4B"],
  ...over,
});

describe("grid placement", () => {
  test.each([
    ["10:00-11:00", at(14, 10), at(14, 11), (120 / 630) * 100, (60 / 630) * 100],
    ["starts before 08:00", at(14, 7, 30), at(14, 8, 30), (-30 / 630) * 100, (60 / 630) * 100],
    ["ends after 18:30", at(14, 18), at(14, 19), (600 / 630) * 100, (60 / 630) * 100],
  ])("%s", (_, start, end, top, height) => {
    const place = blockPlacement(start, end);
    expect(place.top).toBeCloseTo(top);
    expect(place.height).toBeCloseTo(height);
  });

  test.each([
    [at(14, 7, 59), null],
    [at(14, 8), 0],
    [at(14, 10, 30), (150 / 630) * 100],
    [at(14, 18, 30), 100],
    [at(14, 18, 31), null],
  ])("now line at %s", (now, expected) => {
    const value = nowLinePosition(now);
    if (expected === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(expected);
  });

  test("columns Monday to Friday sorted by start; weekend lessons left out", () => {
    const columns = arrangeWeek([
      entry({ id: "late", startDate: "14/12/2026 14:00", endDate: "14/12/2026 15:00" }),
      entry({ id: "early" }),
      entry({ id: "fri", startDate: "18/12/2026 09:00", endDate: "18/12/2026 10:00" }),
      entry({ id: "sat", startDate: "19/12/2026 09:00", endDate: "19/12/2026 10:00" }),
      entry({ id: "bad", startDate: "demain" }),
    ]);
    expect(columns.map((c) => c.map((l) => l.entry.id))).toEqual([["early", "late"], [], [], [], ["fri"]]);
  });

  test("a week of Saturday lessons shows five empty columns", () => {
    const sat = entry({ startDate: "19/12/2026 09:00", endDate: "19/12/2026 10:00" });
    expect(arrangeWeek([sat, sat])).toEqual([[], [], [], [], []]);
  });
});

describe("lesson classification", () => {
  const now = at(14, 10, 30);
  test.each([
    ["plain lesson", {}, true, true],
    ["canceled flag", { canceled: true }, false, false],
    ["exempted", { exempted: true }, false, false],
    ["status Cours annulé", { status: "Cours annulé" }, false, false],
    ["status Prof. absent", { status: "Prof. absent" }, false, false],
    ["status SUPPRIMÉ", { status: "Cours SUPPRIMÉ" }, false, false],
    ["status remplacement", { status: "Remplacement" }, true, true],
    ["ordinary lesson of kind 1", { kind: 1, is: "lesson" }, true, true],
    ["activity", { is: "activity" }, false, false],
    ["detention", { is: "detention" }, false, false],
    ["test lesson", { test: true }, true, false],
    ["not started", { startDate: "14/12/2026 11:00", endDate: "14/12/2026 12:00" }, true, false],
  ])("%s", (_, over, regular, rollCall) => {
    const lesson = readLesson(entry(over as Partial<TimetableEntry>))!;
    expect(isRegular(lesson.entry)).toBe(regular);
    expect(rollCallAllowed(lesson, now)).toBe(rollCall);
  });

  test("ongoing means started, not ended, not cancelled", () => {
    const lesson = readLesson(entry())!;
    expect(isOngoing(lesson, at(14, 10))).toBe(true);
    expect(isOngoing(lesson, at(14, 11))).toBe(false);
    expect(isOngoing(readLesson(entry({ canceled: true }))!, at(14, 10, 30))).toBe(false);
  });

  test.each([
    ["Remplacement", "Rempl."],
    ["remplacement de M. Durand", "Rempl."],
    ["Changement de salle", "Changement de salle"],
  ])("status pill %s", (status, text) => expect(statusPillText(status)).toBe(text));
});

test.each([
  [at(14, 10), at(14, 11), "(1h00)"],
  [at(14, 10), at(14, 10, 55), "(0h55)"],
  [at(14, 8), at(14, 10, 5), "(2h05)"],
])("duration %s", (start, end, text) => expect(durationText(start, end)).toBe(text));

describe("popover placement", () => {
  const viewport = { width: 1280, height: 800 };
  test.each([
    ["below the pointer", { x: 600, y: 100 }, 300, { left: 440, top: 108 }],
    ["clamped left", { x: 20, y: 100 }, 300, { left: 8, top: 108 }],
    ["clamped right", { x: 1270, y: 100 }, 300, { left: 952, top: 108 }],
    ["too low: above the bottom edge", { x: 600, y: 700 }, 300, { left: 440, top: 492 }],
    ["taller than the window", { x: 600, y: 300 }, 900, { left: 440, top: 8 }],
    ["just fits", { x: 600, y: 400 }, 392, { left: 440, top: 400 }],
  ])("%s", (_, pointer, height, expected) => {
    expect(popoverPlacement(pointer, height, viewport)).toEqual(expected);
  });
  test("narrow window keeps the card at the left margin", () => {
    expect(popoverPlacement({ x: 200, y: 100 }, 200, { width: 300, height: 700 }).left).toBe(8);
  });
});

