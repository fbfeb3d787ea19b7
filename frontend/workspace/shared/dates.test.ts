import { describe, expect, it } from "vitest";

import {
  addDays, dayKey, longDayTitle, mondayOf, parseDayKey, parseSchoolDate, parseSchoolNow, shortDate,
  shortWeekday, timeText,
} from "./dates";

describe("parseSchoolDate", () => {
  it.each([
    ["12/03/2026", "2026-03-12", "00:00"],
    ["12/03/2026 08:05", "2026-03-12", "08:05"],
    ["01/12/2025 17:30", "2025-12-01", "17:30"],
    ["29/02/2024 10:00", "2024-02-29", "10:00"],
  ])("reads %s day first", (text, key, time) => {
    const date = parseSchoolDate(text)!;
    expect(dayKey(date)).toBe(key);
    expect(timeText(date)).toBe(time);
  });

  it.each(["", "2026-03-12", "3/12/2026", "31/02/2026", "29/02/2025", "12/13/2026", "00/01/2026", "12/03/2026 24:00", "demain"])(
    "refuses %j",
    (text) => expect(parseSchoolDate(text)).toBeNull(),
  );
});

describe("day keys and weeks", () => {
  it.each([
    ["2026-03-09", "2026-03-09"], // Monday stays
    ["2026-03-12", "2026-03-09"],
    ["2026-03-15", "2026-03-09"], // Sunday belongs to the week that ends with it
    ["2026-03-01", "2026-02-23"], // across a month
    ["2026-01-01", "2025-12-29"], // across a year
    ["2026-03-29", "2026-03-23"], // the day clocks change
  ])("the Monday of %s is %s", (day, monday) => {
    expect(dayKey(mondayOf(parseDayKey(day)!))).toBe(monday);
  });

  it("adds days across the clock change without drifting", () => {
    expect(dayKey(addDays(parseDayKey("2026-03-23")!, 7))).toBe("2026-03-30");
    expect(dayKey(addDays(parseDayKey("2026-10-26")!, -7))).toBe("2026-10-19");
  });

  it("refuses day keys the calendar does not have", () => {
    expect(parseDayKey("2026-02-30")).toBeNull();
    expect(parseDayKey("12/03/2026")).toBeNull();
  });
});

describe("French formats", () => {
  it.each([
    ["2026-03-03", "3 mars", "Mardi 3 mars", "Mar."],
    ["2026-02-10", "10 févr.", "Mardi 10 février", "Mar."],
    ["2026-03-15", "15 mars", "Dimanche 15 mars", "Dim."],
  ])("%s", (key, short, long, weekday) => {
    const date = parseDayKey(key)!;
    expect(shortDate(date)).toBe(short);
    expect(longDayTitle(date)).toBe(long);
    expect(shortWeekday(date)).toBe(weekday);
  });
});

it.each([
  ["2026-03-12T09:40", "2026-03-12", "09:40"],
  ["2026-03-12T23:59:58", "2026-03-12", "23:59"],
])("reads the school's now %s", (text, key, time) => {
  const now = parseSchoolNow(text)!;
  expect([dayKey(now), timeText(now)]).toEqual([key, time]);
});

it.each(["12/03/2026 09:40", "2026-02-30T10:00", "2026-03-12", null])("refuses %j as the school's now", (text) =>
  expect(parseSchoolNow(text)).toBeNull(),
);
