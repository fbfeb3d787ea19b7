// What the overview shows, computed from the day's timetable, the discussions and the pending
// lists, at the moment the page opened.
import type { DiscussionItem, PendingItem, Timetable, TimetableEntry } from "../../host/commands";
import { dayKey, parseSchoolDate, sameDay, shortWeekday, timeText } from "../shared/dates";

export interface Lesson {
  id: string;
  start: Date;
  end: Date;
  subject: string;
  groups: string;
  rooms: string;
  canceled: boolean;
  hasCahier: boolean;
}

export function subjectName(subject: TimetableEntry["subject"]): string {
  if (typeof subject === "string") return subject;
  return subject?.name ?? "";
}

export function toLesson(entry: TimetableEntry): Lesson | null {
  const start = parseSchoolDate(entry.startDate);
  const end = parseSchoolDate(entry.endDate);
  if (!start || !end || (entry.is && entry.is !== "lesson")) return null;
  return {
    id: entry.id,
    start,
    end,
    subject: subjectName(entry.subject),
    groups: (entry.groupNames ?? []).join(", "),
    rooms: (entry.classrooms ?? []).join(", "),
    canceled: !!entry.canceled,
    hasCahier: !!entry.lessonResourceID,
  };
}

export function todaysLessons(timetable: Timetable | TimetableEntry[], now: Date): Lesson[] {
  const entries = Array.isArray(timetable) ? timetable : (timetable?.classes ?? []);
  return entries
    .map(toLesson)
    .filter((l): l is Lesson => !!l && sameDay(l.start, now))
    .sort((a, b) => a.start.getTime() - b.start.getTime());
}

export function isOngoing(lesson: Lesson, now: Date): boolean {
  return !lesson.canceled && lesson.start <= now && now < lesson.end;
}

export function nextLesson(lessons: Lesson[], now: Date): { lesson: Lesson; ongoing: boolean } | null {
  const ongoing = lessons.find((l) => isOngoing(l, now));
  if (ongoing) return { lesson: ongoing, ongoing: true };
  const later = lessons.find((l) => !l.canceled && l.start > now);
  return later ? { lesson: later, ongoing: false } : null;
}

export function rollCallLink(lesson: Pick<Lesson, "start" | "end" | "subject" | "groups">): string {
  const params = new URLSearchParams({
    date: dayKey(lesson.start),
    subject: lesson.subject,
    class: lesson.groups,
    time: `${timeText(lesson.start)} - ${timeText(lesson.end)}`,
  });
  return `/appel?${params}`;
}

// Newest first; a discussion without a date does not move against the others.
export function newestDiscussions(list: { items?: DiscussionItem[] } | DiscussionItem[] | null, count = 3) {
  const items = Array.isArray(list) ? list : (list?.items ?? []);
  const stamp = (d: DiscussionItem) => parseSchoolDate(d.date ?? "")?.getTime();
  return [...items]
    .sort((a, b) => {
      const x = stamp(a);
      const y = stamp(b);
      return x === undefined || y === undefined ? 0 : y - x;
    })
    .slice(0, count);
}

export function discussionDay(date: string | undefined): string {
  const parsed = parseSchoolDate(date ?? "");
  if (!parsed) return "";
  return `${String(parsed.getDate()).padStart(2, "0")}/${String(parsed.getMonth() + 1).padStart(2, "0")}`;
}

// "{weekday} {day} - {time}", the day part left out when the start does not read.
export function pendingLabel(item: PendingItem): string {
  const start = parseSchoolDate(item.startDate);
  const day = start ? `${shortWeekday(start)} ${start.getDate()}` : "";
  return day ? `${day} - ${item.time}` : item.time;
}

export function pendingLink(base: "/appel" | "/cahier-de-textes", item: PendingItem, now: Date): string {
  const start = parseSchoolDate(item.startDate);
  return `${base}?${new URLSearchParams({ date: dayKey(start ?? now) })}`;
}

// The roll calls of today, as far as this program can know them: Pronote does not say whether a
// roll call was taken, so a lesson counts as done only when its roll call was saved from here.
export function todaysRollCalls(lessons: Lesson[], now: Date, savedIds: ReadonlySet<string>) {
  return lessons
    .filter((l) => !l.canceled && l.start <= now)
    .map((l) => ({ lesson: l, done: savedIds.has(l.id) }));
}
