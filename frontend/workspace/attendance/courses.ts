// The roll call's day: which lessons can be called, their order, their status, the day's
// neighbours and the course a link asks for.
import type { TimetableEntry } from "../../host/commands";
import { subjectName } from "../overview/overview";
import { dayKey, parseSchoolDate, readDay, sameDay, timeText } from "../shared/dates";
import { isRegular, lessonsOf } from "../timetable/lessons";

export type CourseStatus = "done" | "pending" | undefined;

export interface Course {
  id: string;
  subject: string;
  className: string;
  startTime: string;
  endTime: string;
  room?: string;
  start: Date;
  end: Date;
}

// Lessons only: activities and detentions have no roll call, nor have cancelled lessons.
function callable(entry: TimetableEntry): Date | null {
  return isRegular(entry) ? parseSchoolDate(entry.startDate) : null;
}

// The day's courses in start order.
export function coursesOfDay(week: unknown, day: Date): Course[] {
  const found: { entry: TimetableEntry; start: Date; end: Date }[] = [];
  for (const entry of lessonsOf(week)) {
    const start = callable(entry);
    const end = parseSchoolDate(entry.endDate);
    if (start && end && sameDay(start, day)) found.push({ entry, start, end });
  }
  found.sort((a, b) => a.start.getTime() - b.start.getTime());
  return found.map(({ entry, start, end }, position) => {
    const rooms = (entry.classrooms ?? []).join(", ");
    return {
      id: entry.id ? String(entry.id) : String(position),
      subject: subjectName(entry.subject),
      className: (entry.groupNames ?? []).join(", "),
      startTime: entry.startDate,
      endTime: entry.endDate,
      ...(rooms ? { room: rooms } : {}),
      start,
      end,
    };
  });
}

export const courseTime = (course: Pick<Course, "start" | "end">) => `${timeText(course.start)} - ${timeText(course.end)}`;

export const hasStarted = (course: Pick<Course, "start">, now: Date) => course.start.getTime() <= now.getTime();

// Pronote does not say whether a roll call was taken: a course shows "done" or "pending" only once
// its roll call was saved from here (`saved` = the "Appel fait" value last saved), never on a guess.
export function courseStatus(course: Course, now: Date, saved: Readonly<Record<string, boolean>>): CourseStatus {
  if (!hasStarted(course, now) || !(course.id in saved)) return undefined;
  return saved[course.id] ? "done" : "pending";
}

// The day named by the link, else today.
export function dayOfParam(param: string | null, today: Date): Date {
  const day = readDay(param);
  return day ?? new Date(today.getFullYear(), today.getMonth(), today.getDate());
}

export interface Preselection {
  subject?: string;
  class?: string;
  time?: string;
}

// The first course matching every given parameter, else the first course.
export function pickCourse(courses: Course[], wanted: Preselection | null): Course | undefined {
  const given = wanted && (wanted.subject !== undefined || wanted.class !== undefined || wanted.time !== undefined);
  if (given) {
    const match = courses.find(
      (c) =>
        (wanted.subject === undefined || c.subject === wanted.subject) &&
        (wanted.class === undefined || c.className === wanted.class) &&
        (wanted.time === undefined || courseTime(c) === wanted.time),
    );
    if (match) return match;
  }
  return courses[0];
}

// "Jour précédent" and "Jour suivant": the week's days that have a course; never past today.
export function neighbourDays(week: unknown, shown: Date, today: Date): { previous?: Date; next?: Date } {
  const keys = new Set<string>();
  const days: Date[] = [];
  for (const entry of lessonsOf(week)) {
    const start = callable(entry);
    if (!start || keys.has(dayKey(start))) continue;
    keys.add(dayKey(start));
    days.push(new Date(start.getFullYear(), start.getMonth(), start.getDate()));
  }
  days.sort((a, b) => a.getTime() - b.getTime());
  const shownKey = dayKey(shown);
  const todayKey = dayKey(today);
  const previous = days.filter((d) => dayKey(d) < shownKey).pop();
  const next = days.find((d) => dayKey(d) > shownKey && dayKey(d) <= todayKey);
  return { previous, next };
}
