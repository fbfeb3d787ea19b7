// School wall-clock dates. Date-times cross the bridge as "dd/mm/yyyy HH:MM" texts of the school's
// clock and days as "yyyy-mm-dd" keys; they are carried here in a local Date used only for its
// calendar fields, never converted between zones.

const DATE_TIME = /^(\d{2})\/(\d{2})\/(\d{4})(?:\s+(\d{2}):(\d{2}))?/;
const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

function build(y: number, m: number, d: number, hh = 0, mm = 0): Date | null {
  if (m < 1 || m > 12 || d < 1 || hh > 23 || mm > 59) return null;
  const date = new Date(y, m - 1, d, hh, mm, 0, 0);
  // A day the calendar does not have (31/02) does not roll into the next month.
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return date;
}

// Reads "dd/mm/yyyy" with an optional " HH:MM" after it; day first, always. Anything else is null.
export function parseSchoolDate(text: string | null | undefined): Date | null {
  if (typeof text !== "string") return null;
  const m = DATE_TIME.exec(text.trim());
  if (!m) return null;
  return build(+m[3], +m[2], +m[1], m[4] ? +m[4] : 0, m[5] ? +m[5] : 0);
}

export function parseDayKey(text: string | null | undefined): Date | null {
  const m = typeof text === "string" ? DAY_KEY.exec(text) : null;
  return m ? build(+m[1], +m[2], +m[3]) : null;
}

const pad = (n: number) => String(n).padStart(2, "0");

// A day sent either as a "yyyy-mm-dd" key or as a "dd/mm/yyyy" text; null when neither reads.
export function readDay(text: string | null | undefined): Date | null {
  return parseDayKey(text) ?? parseSchoolDate(text);
}

// A day as teachers read it ("23/09/2026"); a text that does not read is shown as it came.
export function dayText(text: string | null | undefined): string {
  const date = readDay(text);
  return date ? `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()}` : (text ?? "");
}

export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function timeText(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function sameDay(a: Date, b: Date): boolean {
  return dayKey(a) === dayKey(b);
}

// The Monday of the date's week at 00:00; a Sunday belongs to the week that ends with it.
export function mondayOf(date: Date): Date {
  const back = (date.getDay() + 6) % 7;
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - back);
}

export function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days, date.getHours(), date.getMinutes());
}

const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];
const SHORT_WEEKDAYS = ["Dim.", "Lun.", "Mar.", "Mer.", "Jeu.", "Ven.", "Sam."];
const MONTHS = [
  "janvier", "février", "mars", "avril", "mai", "juin",
  "juillet", "août", "septembre", "octobre", "novembre", "décembre",
];
const SHORT_MONTHS = [
  "janv.", "févr.", "mars", "avr.", "mai", "juin",
  "juil.", "août", "sept.", "oct.", "nov.", "déc.",
];

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function shortDate(date: Date): string {
  return `${date.getDate()} ${SHORT_MONTHS[date.getMonth()]}`;
}

export function longDayTitle(date: Date): string {
  return `${capital(WEEKDAYS[date.getDay()])} ${date.getDate()} ${MONTHS[date.getMonth()]}`;
}

export function shortWeekday(date: Date): string {
  return SHORT_WEEKDAYS[date.getDay()];
}

export function monthTitle(date: Date): string {
  return `${capital(MONTHS[date.getMonth()])} ${date.getFullYear()}`;
}

// "now" of the school as the host reports it: "yyyy-mm-ddTHH:MM" with optional ":SS".
export function parseSchoolNow(text: unknown): Date | null {
  if (typeof text !== "string") return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  const date = m ? build(+m[1], +m[2], +m[3], +m[4], +m[5]) : null;
  if (date && m![6]) date.setSeconds(+m![6]);
  return date;
}
