import { describe, expect, it } from "vitest";

import { appraisals, averageText, coefficientLine, overallAssessment, studentRating, subjectName, teacherNames } from "./reportCard";

describe("report card fields", () => {
  it.each([
    [{ subject: { name: "MATHEMATIQUES" }, name: "x" }, "MATHEMATIQUES"],
    [{ name: "HISTOIRE", subject: "y" }, "HISTOIRE"],
    [{ subject: "ANGLAIS" }, "ANGLAIS"],
    [{}, ""],
  ])("subject of %j is %j", (record, name) => {
    expect(subjectName(record)).toBe(name);
  });

  it("flattens nested teacher lists of objects and texts", () => {
    expect(teacherNames([{ name: "M. A" }, ["Mme B", [{ name: "M. C", id: "3" }]], {}])).toEqual(["M. A", "Mme B", "M. C"]);
  });

  it.each([
    [1, null],
    ["1", null],
    [undefined, null],
    [2, "Coef. 2"],
    [1.5, "Coef. 1,5"],
    ["0,5", "Coef. 0,5"],
  ])("coefficient %j gives %j", (coef, line) => {
    expect(coefficientLine({ coef })).toBe(line);
  });

  it.each([
    [14.25, "14,3"],
    [8, "8,0"],
    [NaN, "-"],
    [null, "-"],
    [undefined, "-"],
    ["Abs", "Abs"],
  ])("average %j reads %j", (value, text) => {
    expect(averageText(value)).toBe(text);
  });

  it.each([
    [{ student: 17, classOverall: 12, min: 6, max: 18 }, "green"],
    [{ student: 12, class: 12, min: 6, max: 18 }, "amber"],
    [{ student: 7, classOverall: "12,0", min: 6, max: 18 }, "red"],
    [{ student: null, classOverall: 12, min: 6, max: 18 }, "neutral"],
    [{ student: 14, classOverall: NaN }, "neutral"],
  ])("student tile of %j is %s", (averages, rating) => {
    expect(studentRating({ averages })).toBe(rating);
  });

  it("keeps only appraisals with text, and reads general ones as name/value or text", () => {
    expect(appraisals({ assessments: ["", "  ", "Bon trimestre"] })).toEqual(["Bon trimestre"]);
    expect(overallAssessment({ name: "Vie scolaire", value: "" })).toEqual({ name: "Vie scolaire", value: "" });
    expect(overallAssessment("Félicitations")).toEqual({ text: "Félicitations" });
  });
});
