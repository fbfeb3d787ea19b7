// The roll call's rules that need no screen: which mark a column drives, the pending changes of
// the teacher and the request that writes them to Pronote.
import type { AttendanceSaveRequest } from "../../host/commands";

export type Mark =
  | "absence"
  | "retard"
  | "infirmerie"
  | "punition"
  | "exclusion"
  | "dispense"
  | "observations"
  | "encouragements"
  | "defautsCarnet"
  | "leconNonApprise"
  | "oubliMateriel"
  | "travailNonFait";

export type AttendanceFlags = Record<Mark, boolean>;

export interface AttendanceEvent {
  id: string;
  type: number;
  placeDebut: number;
  placeFin: number;
  open: boolean;
  tabAbs?: unknown;
}

export interface AttendanceStudent {
  id: string;
  name: string;
  flags: AttendanceFlags;
  previousAbsenceReason?: string;
  events: AttendanceEvent[];
}

export interface AttendanceColumn {
  id: string;
  type: number;
  label: string;
  active: boolean;
  genreObservation?: number;
}

export interface SaveMetadata {
  placeSaisieDebut: number;
  placeSaisieFin: number;
  defaultRetardMinutes?: number;
  columns: AttendanceColumn[];
}

export const EDITABLE_TYPES = [13, 14, 21, 41, 15, 40, 45];

const BY_TYPE: Record<number, Mark> = {
  13: "absence",
  14: "retard",
  21: "infirmerie",
  41: "punition",
  15: "exclusion",
  40: "dispense",
};

const OBSERVATION_BY_GENRE: Record<number, Mark> = { 0: "defautsCarnet", 1: "observations", 2: "encouragements" };

function byLabel(label: string, rules: [RegExp, Mark][]): Mark | null {
  const lower = label.toLowerCase();
  return rules.find(([pattern]) => pattern.test(lower))?.[1] ?? null;
}

const HOMEWORK_RULES: [RegExp, Mark][] = [
  [/leçon|lecon/, "leconNonApprise"],
  [/matériel|materiel/, "oubliMateriel"],
  [/travail/, "travailNonFait"],
];

const ANY_RULES: [RegExp, Mark][] = [
  [/observation/, "observations"],
  [/encouragement/, "encouragements"],
  [/carnet|carte/, "defautsCarnet"],
  ...HOMEWORK_RULES,
];

export function markOf(column: Pick<AttendanceColumn, "type" | "label" | "genreObservation">): Mark | null {
  if (column.type in BY_TYPE) return BY_TYPE[column.type];
  if (column.type !== 45) return null;
  const genre = column.genreObservation;
  if (genre !== undefined && genre in OBSERVATION_BY_GENRE) return OBSERVATION_BY_GENRE[genre];
  return byLabel(column.label ?? "", genre === 3 ? HOMEWORK_RULES : ANY_RULES);
}

// Student id -> overrides in the order they were first set, and lateness minutes. Map and object
// insertion orders keep "the order the changes were first made".
export interface PendingEntry {
  overrides: Map<Mark, boolean>;
  minutes?: number;
}
export type Pending = Map<string, PendingEntry>;

function withEntry(pending: Pending, id: string, change: (entry: PendingEntry) => void): Pending {
  const next = new Map(pending);
  const entry: PendingEntry = { overrides: new Map(pending.get(id)?.overrides), minutes: pending.get(id)?.minutes };
  change(entry);
  if (entry.overrides.size === 0 && entry.minutes === undefined) next.delete(id);
  else next.set(id, entry);
  return next;
}

export function effectiveFlags(student: AttendanceStudent, pending: Pending): AttendanceFlags {
  const flags = { ...student.flags };
  for (const [mark, value] of pending.get(student.id)?.overrides ?? []) flags[mark] = value;
  return flags;
}

// Flips a mark against the sheet's value; an override equal to the sheet's value goes away.
export function toggleMark(pending: Pending, student: AttendanceStudent, mark: Mark): Pending {
  const value = !effectiveFlags(student, pending)[mark];
  return withEntry(pending, student.id, (entry) => {
    if (value === !!student.flags[mark]) entry.overrides.delete(mark);
    else entry.overrides.set(mark, value);
    // Becoming absent drops the pending infirmary, exclusion and exemption marks set to true.
    if (mark === "absence" && value)
      for (const dropped of ["infirmerie", "exclusion", "dispense"] as Mark[])
        if (entry.overrides.get(dropped) === true) entry.overrides.delete(dropped);
  });
}

// Lateness minutes typed in the field: 1 to 120; an unreadable number or 0 clears them.
export function lateMinutes(text: string): number | undefined {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n) || n <= 0) return undefined;
  return Math.min(120, n);
}

export function setMinutes(pending: Pending, studentId: string, text: string): Pending {
  return withEntry(pending, studentId, (entry) => {
    entry.minutes = lateMinutes(text);
  });
}

// One counter of temporary event ids while the page is open, -1000 downwards.
export function eventIds(): () => number {
  let next = -1000;
  return () => next--;
}

export interface AttendanceSheet {
  students: AttendanceStudent[];
  appelDone?: boolean;
  presentCount?: number;
  totalCount?: number;
  saveMetadata?: SaveMetadata;
}

export type SaveRequest = AttendanceSaveRequest;

// The students' entries of a "Valider": new events for marks set, deletions of the first event of
// a type for marks unset. Empty when nothing is to be sent.
export function studentEntries(
  students: AttendanceStudent[],
  pending: Pending,
  meta: SaveMetadata,
  nextId: () => number,
): unknown[] {
  const entries: unknown[] = [];
  for (const [id, change] of pending) {
    const student = students.find((s) => s.id === id);
    if (!student) continue;
    const events: unknown[] = [];
    for (const [mark, value] of change.overrides) {
      if (value === !!student.flags[mark]) continue;
      const column = meta.columns.find((c) => markOf(c) === mark);
      if (!column || !EDITABLE_TYPES.includes(column.type)) continue;
      if (value) {
        events.push({
          N: nextId(),
          G: column.type,
          E: 1,
          placeDebut: meta.placeSaisieDebut,
          placeFin: meta.placeSaisieFin,
          ouverte: false,
          ...(column.type === 14 ? { dureeRetard: change.minutes ?? meta.defaultRetardMinutes } : {}),
        });
      } else {
        const stored = student.events.find((e) => e.type === column.type);
        if (stored)
          events.push({
            N: stored.id,
            G: column.type,
            E: 3,
            placeDebut: stored.placeDebut,
            placeFin: stored.placeFin,
            ouverte: stored.open,
            tabAbs: stored.tabAbs,
          });
      }
    }
    if (events.length)
      entries.push({
        N: student.id,
        L: student.name,
        E: 2,
        listeAbsences: events,
        listePunitions: [],
        listeDispenses: [],
        listeDemandesDispense: [],
      });
  }
  return entries;
}

// "Valider": the request for the pending changes, or null when none of them is to be sent.
export function validateRequest(
  courseId: string,
  day: string,
  sheet: AttendanceSheet,
  pending: Pending,
  nextId: () => number,
): SaveRequest | null {
  const meta = sheet.saveMetadata;
  if (!meta) return null;
  const students = studentEntries(sheet.students, pending, meta, nextId);
  if (students.length === 0) return null;
  return { courseId, appelFait: true, date: day, placeSaisieDebut: meta.placeSaisieDebut, placeSaisieFin: meta.placeSaisieFin, students };
}

// The "Appel fait" switch: the roll call marked done or undone, with no student.
export function doneRequest(courseId: string, day: string, meta: SaveMetadata, appelFait: boolean): SaveRequest {
  return { courseId, appelFait, date: day, placeSaisieDebut: meta.placeSaisieDebut, placeSaisieFin: meta.placeSaisieFin, students: [] };
}

const NOT_OTHERS = [13, 77];

// The columns of the flags popover: active, neither absence nor the hidden type, with a mark.
export function otherColumns(meta: SaveMetadata | undefined): (AttendanceColumn & { mark: Mark })[] {
  return (meta?.columns ?? []).flatMap((column) => {
    const mark = markOf(column);
    return column.active && !NOT_OTHERS.includes(column.type) && mark ? [{ ...column, mark }] : [];
  });
}

export function othersCount(flags: AttendanceFlags, meta: SaveMetadata | undefined): number {
  return otherColumns(meta).filter((column) => flags[column.mark]).length;
}

// Pronote prefixes some observation labels with an "X".
export const columnLabel = (label: string) => label.replace(/^x\s+/i, "");

const byName = new Intl.Collator("fr");

export function sortedByName<T extends { name: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => byName.compare(a.name, b.name));
}

// The sheet's students with the pending changes applied, by name.
export function workingList(sheet: AttendanceSheet, pending: Pending) {
  return sortedByName(sheet.students).map((student) => ({
    student,
    flags: effectiveFlags(student, pending),
    modified: pending.has(student.id),
  }));
}

// "12 presents / 28", or "28 eleves" when the sheet has no present count.
export function presentCounter(sheet: AttendanceSheet, pending: Pending): string {
  const total = sheet.totalCount ?? sheet.students.length;
  const present =
    pending.size > 0
      ? sheet.students.filter((s) => !effectiveFlags(s, pending).absence).length
      : sheet.presentCount;
  if (present === undefined || present === null) return `${total} ${total > 1 ? "eleves" : "eleve"}`;
  return `${present} ${present > 1 ? "presents" : "present"} / ${total}`;
}

export const modifiedText = (n: number) => (n > 1 ? `${n} eleves modifies` : `${n} eleve modifie`);

export const POPOVER_WIDTH = 288;

// The flags popover against the button that opened it. Its height stops 8 px above the window's
// bottom edge (it scrolls inside), so no switch is ever out of reach.
export function popoverPlacement(
  button: { left: number; right: number; top: number; bottom: number },
  viewport: { width: number; height: number },
): { left: number; top: number; maxHeight: number } {
  const left = Math.max(8, Math.min(button.right - POPOVER_WIDTH, viewport.width - 296));
  const below = viewport.height - button.bottom - 6;
  const above = button.top - 6;
  const top = below >= 200 || below >= above ? button.bottom + 6 : Math.max(8, button.top - 356);
  return { left, top, maxHeight: Math.min(viewport.height - 32, viewport.height - top - 8) };
}
