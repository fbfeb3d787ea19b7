import type { LessonResourceSummary } from "../../host/commands";
import { addDays, dayKey, parseDayKey, parseSchoolDate, readDay, shortWeekday, timeText } from "../shared/dates";
import { sanitizeHtml } from "../shared/sanitize";

// Categories offered by the editor, in the order of Pronote's own list.
export const CATEGORIES: readonly { kind: number; icon: string; label: string }[] = [
  { kind: 0, icon: "", label: "Aucune" },
  { kind: 1, icon: "", label: "Cours" },
  { kind: 2, icon: "", label: "Correction" },
  { kind: 3, icon: "DS", label: "Devoir sur table" },
  { kind: 4, icon: "", label: "Interrogation orale" },
  { kind: 5, icon: "", label: "Travaux dirigés" },
  { kind: 6, icon: "", label: "Travaux pratiques" },
  { kind: 7, icon: "EVA", label: "Évaluation de compétences" },
  { kind: 8, icon: "EPI", label: "Enseignements pratiques interdisciplinaires" },
  { kind: 9, icon: "AP", label: "Accompagnement Personnalisé" },
  { kind: 12, icon: "", label: "Visio" },
];

export const categoryOption = (c: { icon: string; label: string }) => (c.icon ? `${c.icon} — ${c.label}` : c.label);

const PILLS: Record<number, string> = {
  1: "Cours",
  2: "Correction",
  3: "Devoir sur table",
  4: "Interrogation orale",
  5: "TD",
  6: "TP",
  7: "Evaluation de competences",
  8: "EPI",
  9: "AP",
  12: "Visio",
};

// The pill of a published content: none for category 0, Pronote's own wording for unknown ones.
export function categoryPill(category: number | undefined, categoryText: string | undefined): string | null {
  if (!category) return null;
  return PILLS[category] ?? (categoryText || null);
}

export interface WeekItem {
  item: LessonResourceSummary;
  start: Date;
  end: Date;
  subject: string;
  groups: string;
}

// The week's lessons, Monday to Friday, each day sorted by start time.
export function arrangeDays(items: unknown, monday: Date): WeekItem[][] {
  const days: WeekItem[][] = [[], [], [], [], []];
  if (!Array.isArray(items)) return days;
  for (const item of items as LessonResourceSummary[]) {
    const start = parseSchoolDate(item?.startDate);
    const end = parseSchoolDate(item?.endDate) ?? start;
    if (!start || !end) continue;
    const index = Math.floor((start.getTime() - monday.getTime()) / 86_400_000);
    if (index < 0 || index > 4) continue;
    days[index].push({
      item,
      start,
      end,
      subject: item.subject?.name ?? "",
      groups: (item.groups ?? []).join(", "),
    });
  }
  for (const day of days) day.sort((a, b) => a.start.getTime() - b.start.getTime());
  return days;
}

export const isEditable = (item: LessonResourceSummary) => !!item.courseId && item.weekNumber !== undefined;

export const itemTime = (w: WeekItem) => `${timeText(w.start)} - ${timeText(w.end)}`;

// The colour key of a card: "{subject} {groups}", one of them alone, or "default".
export function cardColourKey(subject: string, groups: string): string {
  return [subject, groups].filter(Boolean).join(" ") || "default";
}

// Teachers, then rooms; rooms get "Salle" in front unless they already say it.
export function peopleLine(item: LessonResourceSummary): string {
  const teachers = (item.teachers ?? []).join(", ");
  const rooms = (item.classrooms ?? []).join(", ");
  const roomText = rooms && !/^salle/i.test(rooms) ? `Salle ${rooms}` : rooms;
  return [teachers, roomText].filter(Boolean).join(" · ");
}

// The week shown for a `date` query value: its Monday when it reads as a day, else this week's.
export function weekOf(date: string | null, today: Date): Date {
  const day = parseDayKey(date);
  const base = day ?? today;
  const back = (base.getDay() + 6) % 7;
  return addDays(new Date(base.getFullYear(), base.getMonth(), base.getDate()), -back);
}

const pad = (n: number) => String(n).padStart(2, "0");

// "Pour le {weekday} {dd}/{mm}" of a stored deadline; the raw text when it does not read as a day.
export function deadlineText(deadline: string): string {
  const day = readDay(deadline);
  if (!day) return `Pour le ${deadline}`;
  return `Pour le ${shortWeekday(day).toLowerCase()} ${pad(day.getDate())}/${pad(day.getMonth() + 1)}`;
}

// "Pour le {dd}/{mm} (nouveau)" of a homework added in this editor.
export function newDeadlineText(date: string): string {
  const day = parseDayKey(date);
  return day ? `Pour le ${pad(day.getDate())}/${pad(day.getMonth() + 1)} (nouveau)` : "Pour le — (nouveau)";
}

// Plain text of Pronote rich text, cut to 100 characters for the deletion question.
export function homeworkPreview(html: string): string {
  const doc = new DOMParser().parseFromString(sanitizeHtml(html ?? ""), "text/html");
  const text = (doc.body.textContent ?? "").replace(/\s+/g, " ").trim();
  return text.length > 100 ? `${text.slice(0, 100)}...` : text;
}

// The date field's default: the page's default homework day as yyyy-mm-dd, empty when unknown.
export function defaultDateField(defaultHomeworkDate: string | undefined): string {
  const day = readDay(defaultHomeworkDate);
  return day ? dayKey(day) : "";
}
