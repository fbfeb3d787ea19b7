import type { TimetableEntry } from "../../host/commands";
import { subjectName } from "../overview/overview";
import { dayKey, parseSchoolDate, timeText } from "../shared/dates";

// The grid runs from 08:00 to 18:30.
export const DAY_START = 480;
export const DAY_END = 1110;
export const DAY_SPAN = DAY_END - DAY_START;
export const HOUR_LABELS = Array.from({ length: 11 }, (_, i) => `${String(8 + i).padStart(2, "0")}h`);

export interface Lesson {
  entry: TimetableEntry;
  start: Date;
  end: Date;
  subject: string;
  groups: string;
  rooms: string;
  teachers: string;
}

const joined = (list?: string[]) => (Array.isArray(list) ? list.join(", ") : "");

// A lesson with its dates read; entries whose dates do not read are left out.
export function readLesson(entry: TimetableEntry): Lesson | null {
  const start = parseSchoolDate(entry.startDate);
  const end = parseSchoolDate(entry.endDate);
  if (!start || !end) return null;
  return {
    entry,
    start,
    end,
    subject: subjectName(entry.subject),
    groups: joined(entry.groupNames),
    rooms: joined(entry.classrooms),
    teachers: joined(entry.teacherNames),
  };
}

export function lessonsOf(result: unknown): TimetableEntry[] {
  if (Array.isArray(result)) return result as TimetableEntry[];
  const classes = (result as { classes?: unknown } | null)?.classes;
  return Array.isArray(classes) ? (classes as TimetableEntry[]) : [];
}

// Monday to Friday columns, each sorted by start; weekend lessons are not shown.
export function arrangeWeek(entries: TimetableEntry[]): Lesson[][] {
  const columns: Lesson[][] = [[], [], [], [], []];
  for (const entry of entries) {
    const lesson = readLesson(entry);
    if (!lesson) continue;
    const column = lesson.start.getDay() - 1;
    if (column >= 0 && column < 5) columns[column].push(lesson);
  }
  for (const column of columns) column.sort((a, b) => a.start.getTime() - b.start.getTime());
  return columns;
}

const minutesOf = (date: Date) => date.getHours() * 60 + date.getMinutes();

// Top and height as percentages of the grid's height; outside 08:00-18:30 they pass its edges.
export function blockPlacement(start: Date, end: Date): { top: number; height: number } {
  return {
    top: ((minutesOf(start) - DAY_START) / DAY_SPAN) * 100,
    height: ((minutesOf(end) - minutesOf(start)) / DAY_SPAN) * 100,
  };
}

// The "now" line's position, or null when it falls outside the grid.
export function nowLinePosition(now: Date): number | null {
  const at = ((minutesOf(now) - DAY_START) / DAY_SPAN) * 100;
  return at >= 0 && at <= 100 ? at : null;
}

export function statusMeansCancelled(status: string | undefined): boolean {
  return /annul|absent|supprim/i.test(status ?? "");
}

// Only lessons are regular: activities and detentions are not, nor are cancelled or exempted
// lessons. Pronote's lesson kind number does not tell them apart (ordinary lessons carry 1).
export function isRegular(entry: TimetableEntry): boolean {
  return (
    (entry.is ?? "lesson") === "lesson" && !entry.canceled && !entry.exempted && !statusMeansCancelled(entry.status)
  );
}

export function rollCallAllowed(lesson: Lesson, now: Date): boolean {
  return isRegular(lesson.entry) && !lesson.entry.test && lesson.start.getTime() <= now.getTime();
}

export function isOngoing(lesson: Lesson, now: Date): boolean {
  const t = now.getTime();
  return !lesson.entry.canceled && lesson.start.getTime() <= t && t < lesson.end.getTime();
}

export function isCancelled(lesson: Lesson): boolean {
  return !!lesson.entry.canceled;
}

export function timeRange(lesson: Pick<Lesson, "start" | "end">): string {
  return `${timeText(lesson.start)} - ${timeText(lesson.end)}`;
}

// "(1h00)", "(0h55)".
export function durationText(start: Date, end: Date): string {
  const minutes = Math.max(0, Math.round((end.getTime() - start.getTime()) / 60000));
  return `(${Math.floor(minutes / 60)}h${String(minutes % 60).padStart(2, "0")})`;
}

// The status marker's text on a wide window.
export function statusPillText(status: string): string {
  return /^remplacement/i.test(status) ? "Rempl." : status;
}

export const POPOVER_WIDTH = 320;

// Where the lesson popover's card goes, from the pointer and the card's measured height.
export function popoverPlacement(
  pointer: { x: number; y: number },
  height: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(8, Math.min(pointer.x - POPOVER_WIDTH / 2, viewport.width - POPOVER_WIDTH - 8));
  let top =
    pointer.y + height > viewport.height - 8
      ? Math.max(viewport.height - height - 8, 8)
      : Math.min(pointer.y + 8, viewport.height - height - 8);
  top = Math.max(top, 8);
  return { left, top };
}

export function cahierLink(lesson: Lesson): string {
  const q = new URLSearchParams({ date: dayKey(lesson.start), courseId: lesson.entry.id, edit: "true" });
  return `/cahier-de-textes?${q.toString()}`;
}
