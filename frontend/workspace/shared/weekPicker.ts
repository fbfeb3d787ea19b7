import type { PeriodSummary } from "../../host/commands";
import { addDays, mondayOf, parseSchoolDate } from "./dates";

export const CHIP_COLOURS = ["teal", "violet", "amber"] as const;
export type ChipColour = (typeof CHIP_COLOURS)[number];

export interface PeriodChip {
  label: string;
  start: Date;
  end: Date;
  colour: ChipColour;
}

// Pronote periods read "dd/mm/yyyy" (with or without a time); anything else the platform reads.
function periodDate(text: string): Date | null {
  const d = parseSchoolDate(text) ?? new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Terms and semesters only ("Trimestre 1" -> T1, "semestre2" -> S2), colours cycling in list order.
export function periodChips(periods: PeriodSummary[]): PeriodChip[] {
  const chips: PeriodChip[] = [];
  for (const p of periods) {
    const m = /^(trimestre|semestre)\s*(\d+)/i.exec(p.name ?? "");
    const start = periodDate(p.start);
    const end = periodDate(p.end);
    if (!m || !start || !end) continue;
    end.setHours(23, 59, 59, 999);
    chips.push({ label: m[1][0].toUpperCase() + m[2], start: new Date(start.getFullYear(), start.getMonth(), start.getDate()), end, colour: CHIP_COLOURS[chips.length % 3] });
  }
  return chips;
}

// The last chip overlapping the month of `month` (any day of it).
export function highlightedChip(chips: PeriodChip[], month: Date): PeriodChip | null {
  const first = new Date(month.getFullYear(), month.getMonth(), 1);
  const last = new Date(month.getFullYear(), month.getMonth() + 1, 0, 23, 59, 59, 999);
  let found: PeriodChip | null = null;
  for (const c of chips) if (c.start <= last && c.end >= first) found = c;
  return found;
}

// Monday-first weeks of the month, null for the blank cells.
export function monthGrid(month: Date): (Date | null)[][] {
  const first = new Date(month.getFullYear(), month.getMonth(), 1);
  const days = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();
  const cells: (Date | null)[] = Array((first.getDay() + 6) % 7).fill(null);
  for (let d = 1; d <= days; d++) cells.push(new Date(month.getFullYear(), month.getMonth(), d));
  while (cells.length % 7) cells.push(null);
  const weeks: (Date | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

export function chipOf(chips: PeriodChip[], day: Date): PeriodChip | null {
  return chips.find((c) => day >= c.start && day <= c.end) ?? null;
}

export function inWeek(day: Date, monday: Date): boolean {
  return mondayOf(day).getTime() === monday.getTime();
}

// Outer corners of a banded day that no banded neighbour touches (top-left, top-right,
// bottom-right, bottom-left).
export function bandCorners(grid: (Date | null)[][], row: number, col: number, chips: PeriodChip[], monday: Date) {
  const banded = (r: number, c: number) => {
    const d = grid[r]?.[c];
    return !!d && !inWeek(d, monday) && !!chipOf(chips, d);
  };
  const up = banded(row - 1, col);
  const down = banded(row + 1, col);
  const left = banded(row, col - 1);
  const right = banded(row, col + 1);
  return { tl: !up && !left, tr: !up && !right, br: !down && !right, bl: !down && !left };
}

export const fridayOf = (monday: Date) => addDays(monday, 4);
