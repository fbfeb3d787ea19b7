import { describe, expect, test } from "vitest";

import type { TimetableEntry } from "../../host/commands";
import { courseStatus, coursesOfDay, courseTime, dayOfParam, neighbourDays, pickCourse } from "./courses";

const lesson = (id: string, start: string, end: string, over: Partial<TimetableEntry> = {}): TimetableEntry => ({
  is: "lesson",
  id,
  startDate: start,
  endDate: end,
  subject: { name: "Mathématiques" },
  groupNames: ["4A"],
  classrooms: ["B12"],
  ...over,
});

// Tuesday 15 December 2026 at 10:30.
const NOW = new Date(2026, 11, 15, 10, 30);
const WEEK = {
  classes: [
    lesson("m2", "14/12/2026 10:00", "14/12/2026 11:00"),
    lesson("t3", "15/12/2026 14:00", "15/12/2026 15:00", { groupNames: ["3B"] }),
    lesson("t1", "15/12/2026 08:00", "15/12/2026 09:00"),
    lesson("t2", "15/12/2026 09:00", "15/12/2026 10:00", { groupNames: ["3B"], classrooms: [] }),
    lesson("x1", "15/12/2026 11:00", "15/12/2026 12:00", { canceled: true }),
    { ...lesson("a1", "15/12/2026 12:00", "15/12/2026 13:00"), is: "activity" },
    { ...lesson("d1", "15/12/2026 16:00", "15/12/2026 17:00"), is: "detention" },
    lesson("w1", "16/12/2026 08:00", "16/12/2026 09:00"),
    lesson("f1", "18/12/2026 08:00", "18/12/2026 09:00", { canceled: true }),
  ],
};

describe("the day's courses", () => {
  test("lessons of the day only, by start; cancelled lessons, activities and detentions left out", () => {
    const courses = coursesOfDay(WEEK, NOW);
    expect(courses.map((c) => c.id)).toEqual(["t1", "t2", "t3"]);
    expect(courses[0]).toMatchObject({ subject: "Mathématiques", className: "4A", room: "B12", startTime: "15/12/2026 08:00" });
    expect(courses[1].room).toBeUndefined();
    expect(courseTime(courses[2])).toBe("14:00 - 15:00");
  });

  test("a lesson without id is named by its place in the day", () => {
    expect(coursesOfDay([lesson("", "15/12/2026 08:00", "15/12/2026 09:00")], NOW)[0].id).toBe("0");
  });

  test("a link picks exactly its course, even with two lessons of the same subject", () => {
    const courses = coursesOfDay(WEEK, NOW);
    expect(pickCourse(courses, { subject: "Mathématiques", class: "3B", time: "14:00 - 15:00" })?.id).toBe("t3");
    expect(pickCourse(courses, { subject: "Mathématiques", class: "3B" })?.id).toBe("t2");
    expect(pickCourse(courses, { subject: "Anglais" })?.id).toBe("t1");
    expect(pickCourse(courses, null)?.id).toBe("t1");
    expect(pickCourse([], null)).toBeUndefined();
  });

  test.each([
    ["no saved roll call: no mark, even once started", "t1", {}, undefined],
    ["saved as done", "t1", { t1: true }, "done"],
    ["saved as not done", "t1", { t1: false }, "pending"],
    ["not started yet", "t3", { t3: true }, undefined],
  ])("status: %s", (_, id, saved, status) => {
    const course = coursesOfDay(WEEK, NOW).find((c) => c.id === id)!;
    expect(courseStatus(course, NOW, saved)).toBe(status);
  });
});

describe("days", () => {
  test.each([
    ["2026-12-14", new Date(2026, 11, 14)],
    ["14/12/2026", new Date(2026, 11, 14)],
    ["n'importe quoi", new Date(2026, 11, 15)],
    [null, new Date(2026, 11, 15)],
  ])("the date parameter %j", (param, day) => {
    expect(dayOfParam(param, NOW)).toEqual(day);
  });

  const key = (d?: Date) => (d ? `${d.getDate()}/${d.getMonth() + 1}` : undefined);
  test.each([
    ["today: the next day waits, even with lessons later in the week", NOW, NOW, "14/12", undefined],
    ["a past day goes forward up to today", new Date(2026, 11, 14), NOW, undefined, "15/12"],
    ["a day without a callable lesson is skipped", new Date(2026, 11, 17), new Date(2026, 11, 18, 12), "16/12", undefined],
  ])("%s", (_, shown, today, previous, next) => {
    const days = neighbourDays(WEEK, shown, today);
    expect([key(days.previous), key(days.next)]).toEqual([previous, next]);
  });
});
