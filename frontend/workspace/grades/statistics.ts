import { columnStats, type ColumnStats } from "../shared/colours";
import type { GradeAssignment, GradesPage } from "../../host/commands";
import { dayText, readDay } from "../shared/dates";
import { numericReading, scaleOf, simpleReading } from "./gradeValues";

// The table's statistics of one assignment column: its values that read as numbers.
export function columnStatistics(assignment: GradeAssignment): ColumnStats | null {
  const values = assignment.grades
    .map((g) => simpleReading(g.value ?? ""))
    .filter((v): v is number => v !== null);
  return columnStats(values);
}

export const BINS = [
  { label: "0-4", from: 0, colour: "#ef4444" },
  { label: "4-8", from: 4, colour: "#f97316" },
  { label: "8-10", from: 8, colour: "#eab308" },
  { label: "10-12", from: 10, colour: "#84cc16" },
  { label: "12-16", from: 12, colour: "#22c55e" },
  { label: "16-20", from: 16, colour: "#059669" },
] as const;

// The bin of a raw value on a scale, counted on /20.
export function binIndex(value: number, scale: number): number {
  const on20 = (value * 20) / scale;
  for (let i = BINS.length - 1; i > 0; i--) if (on20 >= BINS[i].from) return i;
  return 0;
}

export interface StatsGrade {
  studentId: string;
  studentName?: string;
  value?: string;
}

export interface AssignmentStatistics {
  scale: number;
  counts: { graded: number; absent: number; notReturned: number; notGraded: number };
  bins: StatsGrade[][];
  average: number;
  min: number;
  max: number;
  median: number;
  deviation: number;
}

const ABSENT = ["Abs", "Absent", "|1"];
const NOT_RETURNED = ["N.Rdu", "Non rendu", "|3"];
const NOT_GRADED = ["N.Not", "Non noté", "|5"];

// Null when no grade reads as a number. Averages and spread are on the raw values.
export function assignmentStatistics(grades: StatsGrade[], scaleText: unknown): AssignmentStatistics | null {
  const scale = scaleOf(scaleText);
  const numeric: Array<[StatsGrade, number]> = [];
  for (const g of grades) {
    const v = numericReading(g.value);
    if (v !== null) numeric.push([g, v]);
  }
  if (numeric.length === 0) return null;
  const count = (texts: string[]) => grades.filter((g) => texts.includes(g.value ?? "")).length;
  const bins: StatsGrade[][] = BINS.map(() => []);
  for (const [g, v] of numeric) bins[binIndex(v, scale)].push(g);
  const values = numeric.map(([, v]) => v).sort((a, b) => a - b);
  const n = values.length;
  const average = values.reduce((a, b) => a + b, 0) / n;
  const median = n % 2 ? values[(n - 1) / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  const deviation = Math.sqrt(values.reduce((a, v) => a + (v - average) ** 2, 0) / n);
  return {
    scale,
    counts: { graded: n, absent: count(ABSENT), notReturned: count(NOT_RETURNED), notGraded: count(NOT_GRADED) },
    bins,
    average,
    min: values[0],
    max: values[n - 1],
    median,
    deviation,
  };
}

export function averageRating(average: number, scale: number): "green" | "amber" | "red" {
  const ratio = average / scale;
  return ratio >= 0.6 ? "green" : ratio >= 0.4 ? "amber" : "red";
}

export interface EvolutionPoint {
  value: number;
  label: string;
  raw: string;
  date: string;
  classAverage: number | null;
}

const round2 = (v: number) => Math.round(v * 100) / 100;

// One point per assignment where the student's grade reads as a number, on /20, oldest first.
export function evolutionPoints(page: GradesPage, studentId: string): EvolutionPoint[] {
  const points: Array<EvolutionPoint & { time: number }> = [];
  for (const a of page.assignments) {
    const grade = a.grades.find((g) => g.studentId === studentId);
    const v = numericReading(grade?.value);
    if (v === null) continue;
    const s = scaleOf(a.scale);
    const all = a.grades.map((g) => numericReading(g.value)).filter((x): x is number => x !== null);
    const mean = all.reduce((x, y) => x + y, 0) / all.length;
    const time = readDay(a.date)?.getTime() ?? -Infinity;
    points.push({
      value: round2((v / s) * 20),
      label: a.name ?? "",
      raw: `${grade!.value}/${a.scale ?? ""}`,
      date: dayText(a.date),
      classAverage: round2((mean / s) * 20),
      time,
    });
  }
  return points.sort((x, y) => x.time - y.time).map(({ time: _t, ...p }) => p);
}

const collator = new Intl.Collator("fr");
export const byFrenchName = <T extends { name?: string }>(a: T, b: T) => collator.compare(a.name ?? "", b.name ?? "");
export const frenchCompare = (a: string, b: string) => collator.compare(a, b);
