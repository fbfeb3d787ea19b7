import type { ReportCardSubject, ReportCardTeacher } from "../../host/commands";
import { relativeGradeColour, type GradeRating } from "../shared/colours";

// How a report card's loosely typed fields read on screen.

export function subjectName(s: ReportCardSubject): string {
  if (s.subject && typeof s.subject === "object" && s.subject.name) return s.subject.name;
  if (s.name) return s.name;
  return typeof s.subject === "string" ? s.subject : "";
}

// Teacher lists may nest; objects give their name.
export function teacherNames(teachers: ReportCardTeacher[] | undefined): string[] {
  const out: string[] = [];
  const walk = (t: ReportCardTeacher) => {
    if (Array.isArray(t)) t.forEach(walk);
    else if (typeof t === "string") out.push(t);
    else if (t?.name) out.push(t.name);
  };
  (teachers ?? []).forEach(walk);
  return out;
}

// "Coef. 1,5" unless the coefficient is missing or 1 (number or text).
export function coefficientLine(s: ReportCardSubject): string | null {
  const coef = s.coef ?? s.coefficient;
  if (coef == null || coef === "") return null;
  const number = typeof coef === "number" ? coef : Number(String(coef).replace(",", "."));
  if (number === 1) return null;
  return `Coef. ${typeof coef === "number" ? String(coef).replace(".", ",") : coef}`;
}

type Average = number | string | null | undefined;

export function averageText(value: Average): string {
  if (typeof value === "string") return value;
  if (typeof value !== "number" || Number.isNaN(value)) return "-";
  return value.toFixed(1).replace(".", ",");
}

const asNumber = (v: Average): number | null => {
  if (typeof v === "number") return Number.isNaN(v) ? null : v;
  if (typeof v === "string") {
    const n = parseFloat(v.replace(",", "."));
    return Number.isNaN(n) ? null : n;
  }
  return null;
};

export function classAverage(s: ReportCardSubject): Average {
  return s.averages?.classOverall ?? s.averages?.class;
}

// The student's average against the class's: neutral when either is not a number.
export function studentRating(s: ReportCardSubject): GradeRating {
  const student = asNumber(s.averages?.student);
  const cls = asNumber(classAverage(s));
  if (student === null || cls === null) return "neutral";
  const min = asNumber(s.averages?.min) ?? cls;
  const max = asNumber(s.averages?.max) ?? cls;
  return relativeGradeColour(student, { average: cls, min, max });
}

export type Assessment = { name: string; value: string } | { text: string };

export function overallAssessment(a: { name?: string; value?: string } | string): Assessment {
  if (typeof a === "string") return { text: a };
  return { name: a.name ?? "", value: a.value ?? "" };
}

export function appraisals(s: ReportCardSubject): string[] {
  return (s.assessments ?? []).filter((t) => typeof t === "string" && t.trim() !== "");
}
