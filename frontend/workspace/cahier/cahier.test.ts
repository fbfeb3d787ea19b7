import { describe, expect, test } from "vitest";

import {
  arrangeDays,
  cardColourKey,
  categoryOption,
  categoryPill,
  CATEGORIES,
  deadlineText,
  defaultDateField,
  homeworkPreview,
  newDeadlineText,
  peopleLine,
  weekOf,
} from "./cahier";

describe("wording", () => {
  test.each([
    [0, "", null],
    [1, "", "Cours"],
    [5, "Travaux dirigés", "TD"],
    [7, "", "Evaluation de competences"],
    [42, "Sortie", "Sortie"],
    [42, "", null],
    [undefined, "x", null],
  ])("pill of category %s (%s)", (category, text, pill) => expect(categoryPill(category, text)).toBe(pill));

  test("options carry their icon before the label", () => {
    expect(CATEGORIES.map(categoryOption)).toContain("DS — Devoir sur table");
    expect(CATEGORIES.map(categoryOption)).toContain("Cours");
  });

  test.each([
    [["M. Martin"], ["B12"], "M. Martin · Salle B12"],
    [["M. Martin", "Mme Roux"], ["salle 3"], "M. Martin, Mme Roux · salle 3"],
    [[], ["SALLE B"], "SALLE B"],
    [["M. Martin"], [], "M. Martin"],
  ])("people line %j %j", (teachers, classrooms, line) =>
    expect(peopleLine({ id: "r", startDate: "", endDate: "", teachers, classrooms })).toBe(line),
  );

  test.each([
    ["Maths", "4B", "Maths 4B"],
    ["Maths", "", "Maths"],
    ["", "4B", "4B"],
    ["", "", "default"],
  ])("colour key of %j %j", (subject, groups, key) => expect(cardColourKey(subject, groups)).toBe(key));

  test.each([
    ["2027-01-05", "Pour le mar. 05/01"],
    ["05/01/2027 00:00", "Pour le mar. 05/01"],
    ["demain", "Pour le demain"],
  ])("stored deadline %s", (deadline, text) => expect(deadlineText(deadline)).toBe(text));

  test("a new homework says it is new", () => {
    expect(newDeadlineText("2027-01-08")).toBe("Pour le 08/01 (nouveau)");
  });

  test("the deletion question shows the first 100 characters as text", () => {
    expect(homeworkPreview("<p>Lire <b>p. 12</b></p><script>x()</script>")).toBe("Lire p. 12");
    expect(homeworkPreview(`<div>${"a".repeat(120)}</div>`)).toBe(`${"a".repeat(100)}...`);
  });

  test.each([
    ["2027-01-12", "2027-01-12"],
    ["12/01/2027 00:00", "2027-01-12"],
    ["", ""],
    ["12/01", ""],
  ])("date field default from %j", (text, field) => expect(defaultDateField(text)).toBe(field));
});

describe("the week", () => {
  const today = new Date(2026, 11, 15, 10, 30);

  test.each([
    ["2026-12-17", new Date(2026, 11, 14)],
    ["2026-12-20", new Date(2026, 11, 14)], // a Sunday belongs to the week it ends
    ["2026-02-30", new Date(2026, 11, 14)],
    [null, new Date(2026, 11, 14)],
    ["2027-01-04", new Date(2027, 0, 4)],
  ])("date %j shows the week of %s", (date, monday) => expect(weekOf(date, today)).toEqual(monday));

  test("lessons go to their day, sorted by start; other days and unreadable items are left out", () => {
    const item = (id: string, start: string, end = start) => ({ id, startDate: start, endDate: end });
    const days = arrangeDays(
      [
        item("b", "14/12/2026 14:00", "14/12/2026 15:00"),
        item("a", "14/12/2026 08:00", "14/12/2026 09:00"),
        item("fri", "18/12/2026 10:00"),
        item("sat", "19/12/2026 10:00"),
        item("bad", "2026-12-15"),
      ],
      new Date(2026, 11, 14),
    );
    expect(days.map((d) => d.map((w) => w.item.id))).toEqual([["a", "b"], [], [], [], ["fri"]]);
    expect(arrangeDays({ not: "a list" }, new Date(2026, 11, 14))).toEqual([[], [], [], [], []]);
  });
});
