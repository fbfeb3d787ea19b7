import { describe, expect, it } from "vitest";

import { numericReading, simpleReading, specialGrade } from "./gradeValues";
import { assignmentStatistics, binIndex, columnStatistics, evolutionPoints } from "./statistics";

const grades = (...values: string[]) => values.map((value, i) => ({ studentId: `s${i}`, studentName: `E${i}`, value }));

describe("grade texts", () => {
  it.each([
    ["|1", "Abs", "Absent"],
    ["Absent", "Abs", "Absent"],
    ["|5", "N.Not", "Non noté"],
    ["Non noté", "N.Not", "Non noté"],
    ["|3", "N.Rdu", "Non rendu"],
    ["N.Rdu", "N.Rdu", "Non rendu"],
  ])("%s shows as %s, read as %s", (value, label, spoken) => {
    expect(specialGrade(value)).toMatchObject({ label, spoken });
  });

  it.each([
    ["12,5", 12.5, 12.5],
    ["8.25", 8.25, 8.25],
    ["|1", null, null],
    ["abs", null, null],
    [" Non Noté ", null, null],
    ["-", null, null],
    ["", null, null],
    ["15 (bonus)", 15, 15],
    ["A", null, null],
  ])("%j reads as %s in the dialogs and %s in the table", (value, dialogs, table) => {
    expect(numericReading(value)).toBe(dialogs);
    expect(simpleReading(value)).toBe(table);
  });
});

describe("assignment statistics", () => {
  it("keeps raw values for the figures but bins on /20", () => {
    const stats = assignmentStatistics(grades("12,5", "5", "|1", "N.Rdu", "7,5"), "10")!;
    expect(stats).toMatchObject({ scale: 10, average: 25 / 3, min: 5, max: 12.5, median: 7.5 });
    expect(stats.counts).toEqual({ graded: 3, absent: 1, notReturned: 1, notGraded: 0 });
    expect(stats.bins.map((b) => b.length)).toEqual([0, 0, 0, 1, 1, 1]);
  });

  it.each([
    [["10", "10", "10"], 10, 0],
    [["4", "8", "12", "16"], 10, Math.sqrt(20)],
  ])("%j has median %s and population deviation %s", (values, median, deviation) => {
    const stats = assignmentStatistics(grades(...values), "20")!;
    expect(stats.median).toBe(median);
    expect(stats.deviation).toBeCloseTo(deviation, 10);
  });

  it("has nothing to say about a column of special values, and the table footer neither", () => {
    const special = grades("|1", "Abs", "|5");
    expect(assignmentStatistics(special, "20")).toBeNull();
    expect(columnStatistics({ id: "a", grades: special })).toBeNull();
  });

  it.each([
    [3.99, 20, 0],
    [4, 20, 1],
    [10, 20, 3],
    [15.99, 20, 4],
    [16, 20, 5],
    [12.5, 10, 5],
    [5, 0, 1],
  ])("%s on /%s falls in bin %s", (value, scale, bin) => {
    expect(binIndex(value, scale || 20)).toBe(bin);
  });

  it("reads an unreadable or zero scale as 20", () => {
    expect(assignmentStatistics(grades("10"), "0")!.scale).toBe(20);
    expect(assignmentStatistics(grades("10"), "sur vingt")!.scale).toBe(20);
  });
});

describe("grade evolution", () => {
  // The host sends days as "yyyy-mm-dd" keys; older answers carried "dd/mm/yyyy" texts.
  it.each([
    ["dd/mm/yyyy texts", "02/10/2025", "15/09/2025", "01/09/2025"],
    ["yyyy-mm-dd keys", "2025-10-02", "2025-09-15", "2025-09-01"],
  ])("puts numeric grades on /20 by date, with the class average (%s)", (_form, oral, ds, absent) => {
    const page = {
      students: [{ id: "s0", name: "E0" }],
      assignments: [
        { id: "b", name: "Oral", date: oral, scale: "10", grades: grades("7,5", "2,5") },
        { id: "a", name: "DS", date: ds, scale: "20", grades: grades("14", "10") },
        { id: "c", name: "Absent", date: absent, scale: "20", grades: grades("|1", "12") },
      ],
    };
    expect(evolutionPoints(page, "s0")).toEqual([
      { value: 14, label: "DS", raw: "14/20", date: "15/09/2025", classAverage: 12 },
      { value: 15, label: "Oral", raw: "7,5/10", date: "02/10/2025", classAverage: 10 },
    ]);
  });
});
