import { describe, expect, it } from "vitest";

import type { TimetableEntry } from "../../host/commands";
import { parseSchoolDate } from "../shared/dates";
import {
  discussionDay, newestDiscussions, nextLesson, pendingLabel, pendingLink, rollCallLink, todaysLessons,
  todaysRollCalls,
} from "./overview";

const entry = (id: string, start: string, end: string, extra: Partial<TimetableEntry> = {}): TimetableEntry => ({
  is: "lesson",
  id,
  startDate: `12/03/2026 ${start}`,
  endDate: `12/03/2026 ${end}`,
  subject: { name: "Mathématiques" },
  groupNames: ["4A"],
  classrooms: ["B12"],
  ...extra,
});

const at = (time: string) => parseSchoolDate(`12/03/2026 ${time}`)!;

const day = {
  classes: [
    entry("c", "14:00", "15:00"),
    entry("a", "08:00", "09:00"),
    entry("b", "09:00", "10:00", { canceled: true }),
    entry("b2", "09:00", "10:00", { subject: "Physique" }),
    entry("x", "10:00", "11:00", { startDate: "13/03/2026 10:00", endDate: "13/03/2026 11:00" }),
    { ...entry("act", "12:00", "13:00"), is: "activity" },
  ],
};

describe("the day and the next lesson", () => {
  it("keeps today's lessons in start order", () => {
    expect(todaysLessons(day, at("07:00")).map((l) => l.id)).toEqual(["a", "b", "b2", "c"]);
  });

  it.each([
    ["07:00", "a", false], // before everything
    ["08:30", "a", true], // in progress
    ["09:00", "b2", true], // the cancelled one in progress is skipped
    ["10:30", "c", false],
    ["14:59", "c", true],
    ["15:00", null, false], // the end is not inside
  ])("at %s the card shows %j (ongoing %j)", (time, id, ongoing) => {
    const next = nextLesson(todaysLessons(day, at(time)), at(time));
    expect(next?.lesson.id ?? null).toBe(id);
    if (next) expect(next.ongoing).toBe(ongoing);
  });

  it("links a lesson to its roll call", () => {
    const [lesson] = todaysLessons(day, at("07:00"));
    expect(rollCallLink(lesson)).toBe("/appel?date=2026-03-12&subject=Math%C3%A9matiques&class=4A&time=08%3A00+-+09%3A00");
  });

  it("lists today's started lessons for the roll calls, done only when saved from here", () => {
    const lessons = todaysLessons(day, at("09:30"));
    expect(todaysRollCalls(lessons, at("09:30"), new Set(["a"]))).toEqual([
      { lesson: lessons[0], done: true },
      { lesson: lessons[2], done: false },
    ]);
  });
});

describe("pending items", () => {
  const item = { id: "1", startDate: "09/03/2026 08:00", time: "08:00 - 09:00", subject: "Maths" };
  it.each([
    [item, "Lun. 9 - 08:00 - 09:00", "/cahier-de-textes?date=2026-03-09"],
    [{ ...item, startDate: "15/03/2026" }, "Dim. 15 - 08:00 - 09:00", "/cahier-de-textes?date=2026-03-15"],
    [{ ...item, startDate: "2026-03-09" }, "08:00 - 09:00", "/cahier-de-textes?date=2026-03-12"],
  ])("%o", (pending, label, link) => {
    expect(pendingLabel(pending)).toBe(label);
    expect(pendingLink("/cahier-de-textes", pending, at("10:00"))).toBe(link);
  });
});

describe("discussions", () => {
  it("keeps the three newest, undated ones in place", () => {
    const list = {
      items: [
        { id: "old", date: "01/03/2026 10:00" },
        { id: "new", date: "11/03/2026 10:00" },
        { id: "mid", date: "05/03/2026 10:00" },
        { id: "newest", date: "12/03/2026 08:00" },
      ],
    };
    expect(newestDiscussions(list).map((d) => d.id)).toEqual(["newest", "new", "mid"]);
    expect(newestDiscussions([{ id: "a" }, { id: "b", date: "01/03/2026" }]).map((d) => d.id)).toEqual(["a", "b"]);
    expect(discussionDay("05/03/2026 10:00")).toBe("05/03");
    expect(discussionDay(undefined)).toBe("");
  });
});
