import { describe, expect, test } from "vitest";

import {
  doneRequest,
  effectiveFlags,
  eventIds,
  lateMinutes,
  markOf,
  popoverPlacement,
  presentCounter,
  setMinutes,
  studentEntries,
  toggleMark,
  validateRequest,
  type AttendanceFlags,
  type AttendanceStudent,
  type Pending,
  type SaveMetadata,
} from "./rollCall";

const noFlags = (): AttendanceFlags => ({
  absence: false, retard: false, infirmerie: false, punition: false, exclusion: false, dispense: false,
  observations: false, encouragements: false, defautsCarnet: false, leconNonApprise: false,
  oubliMateriel: false, travailNonFait: false,
});

const META: SaveMetadata = {
  placeSaisieDebut: 4,
  placeSaisieFin: 5,
  defaultRetardMinutes: 5,
  columns: [
    { id: "c13", type: 13, label: "Absence", active: true },
    { id: "c14", type: 14, label: "Retard", active: true },
    { id: "c21", type: 21, label: "Infirmerie", active: true },
    { id: "c77", type: 77, label: "?", active: true },
  ],
};

const alice: AttendanceStudent = { id: "S1", name: "ARNAUD Alice", flags: noFlags(), events: [] };
const bob: AttendanceStudent = {
  id: "S2",
  name: "BERNARD Bob",
  flags: { ...noFlags(), infirmerie: true },
  events: [{ id: "EV7", type: 21, placeDebut: 4, placeFin: 4, open: false, tabAbs: [1] }],
};

describe("marks of columns", () => {
  test.each([
    [13, "Absence", undefined, "absence"],
    [14, "Retard", undefined, "retard"],
    [21, "", undefined, "infirmerie"],
    [41, "", undefined, "punition"],
    [15, "", undefined, "exclusion"],
    [40, "", undefined, "dispense"],
    [45, "X", 0, "defautsCarnet"],
    [45, "X", 1, "observations"],
    [45, "X", 2, "encouragements"],
    [45, "Leçon non apprise", 3, "leconNonApprise"],
    [45, "Oubli de matériel", 3, "oubliMateriel"],
    [45, "Travail non fait", 3, "travailNonFait"],
    [45, "Observation", 3, null],
    [45, "Encouragements", 7, "encouragements"],
    [45, "Carte oubliée", 7, "defautsCarnet"],
    [45, "Autre", 7, null],
    [77, "Absence", undefined, null],
  ])("type %i %s (genre %s)", (type, label, genreObservation, mark) => {
    expect(markOf({ type, label, genreObservation })).toBe(mark);
  });
});

describe("pending changes", () => {
  test("marking absent then present again leaves nothing pending", () => {
    let pending: Pending = new Map();
    pending = toggleMark(pending, alice, "absence");
    expect(effectiveFlags(alice, pending).absence).toBe(true);
    pending = toggleMark(pending, alice, "absence");
    expect(pending.size).toBe(0);
  });

  test("becoming absent drops a pending infirmary mark; a stored one stays", () => {
    let pending: Pending = toggleMark(new Map(), alice, "infirmerie");
    pending = toggleMark(pending, alice, "absence");
    expect([...pending.get("S1")!.overrides]).toEqual([["absence", true]]);
    const bobs = toggleMark(new Map(), bob, "absence");
    expect(effectiveFlags(bob, bobs).infirmerie).toBe(true);
  });

  test.each([
    ["12", 12],
    ["1", 1],
    ["120", 120],
    ["300", 120],
    ["0", undefined],
    ["", undefined],
    ["abc", undefined],
  ])("lateness field %j", (text, minutes) => expect(lateMinutes(text)).toBe(minutes));
});

describe("save payloads", () => {
  test("an absence, a 12-minute lateness and a deleted infirmary event", () => {
    let pending: Pending = toggleMark(new Map(), alice, "absence");
    pending = toggleMark(pending, bob, "retard");
    pending = setMinutes(pending, "S2", "12");
    pending = toggleMark(pending, bob, "infirmerie");
    expect(studentEntries([alice, bob], pending, META, eventIds())).toEqual([
      {
        N: "S1", L: "ARNAUD Alice", E: 2,
        listeAbsences: [{ N: -1000, G: 13, E: 1, placeDebut: 4, placeFin: 5, ouverte: false }],
        listePunitions: [], listeDispenses: [], listeDemandesDispense: [],
      },
      {
        N: "S2", L: "BERNARD Bob", E: 2,
        listeAbsences: [
          { N: -1001, G: 14, E: 1, placeDebut: 4, placeFin: 5, ouverte: false, dureeRetard: 12 },
          { N: "EV7", G: 21, E: 3, placeDebut: 4, placeFin: 4, ouverte: false, tabAbs: [1] },
        ],
        listePunitions: [], listeDispenses: [], listeDemandesDispense: [],
      },
    ]);
  });

  test("lateness without minutes sends the sheet's default", () => {
    const pending = toggleMark(new Map(), alice, "retard");
    const [entry] = studentEntries([alice], pending, META, eventIds()) as { listeAbsences: { dureeRetard: number }[] }[];
    expect(entry.listeAbsences[0].dureeRetard).toBe(5);
  });

  test("marks without a column or only minutes send nothing; ids keep counting across saves", () => {
    const ids = eventIds();
    expect(studentEntries([alice], toggleMark(new Map(), alice, "punition"), META, ids)).toEqual([]);
    expect(studentEntries([alice], setMinutes(new Map(), "S1", "12"), META, ids)).toEqual([]);
    studentEntries([alice], toggleMark(new Map(), alice, "absence"), META, ids);
    const [second] = studentEntries([alice], toggleMark(new Map(), alice, "absence"), META, ids) as {
      listeAbsences: { N: number }[];
    }[];
    expect(second.listeAbsences[0].N).toBe(-1001);
  });
});

describe("requests of the page", () => {
  const sheet = { students: [alice, bob], presentCount: 2, totalCount: 2, saveMetadata: META };
  const entry = (student: AttendanceStudent, ...events: unknown[]) => ({
    N: student.id, L: student.name, E: 2, listeAbsences: events,
    listePunitions: [], listeDispenses: [], listeDemandesDispense: [],
  });
  const created = (N: number, G: number, extra = {}) => ({ N, G, E: 1, placeDebut: 4, placeFin: 5, ouverte: false, ...extra });
  const deletedInfirmary = { N: "EV7", G: 21, E: 3, placeDebut: 4, placeFin: 4, ouverte: false, tabAbs: [1] };

  test.each<[string, (p: Pending) => Pending, unknown[]]>([
    ["an absence", (p) => toggleMark(p, alice, "absence"), [entry(alice, created(-1000, 13))]],
    [
      "a 12-minute lateness",
      (p) => setMinutes(toggleMark(p, alice, "retard"), "S1", "12"),
      [entry(alice, created(-1000, 14, { dureeRetard: 12 }))],
    ],
    ["an infirmary mark", (p) => toggleMark(p, alice, "infirmerie"), [entry(alice, created(-1000, 21))]],
    ["a stored infirmary mark removed", (p) => toggleMark(p, bob, "infirmerie"), [entry(bob, deletedInfirmary)]],
  ])("Valider with %s", (_, change, students) => {
    expect(validateRequest("C1", "2026-12-15", sheet, change(new Map()), eventIds())).toEqual({
      courseId: "C1", appelFait: true, date: "2026-12-15", placeSaisieDebut: 4, placeSaisieFin: 5, students,
    });
  });

  test("Valider with nothing to send makes no request", () => {
    expect(validateRequest("C1", "2026-12-15", sheet, new Map(), eventIds())).toBeNull();
    expect(validateRequest("C1", "2026-12-15", sheet, toggleMark(new Map(), alice, "punition"), eventIds())).toBeNull();
  });

  test.each([true, false])("the roll call marked done=%s without changes sends no student", (done) => {
    expect(doneRequest("C1", "2026-12-15", META, done)).toEqual({
      courseId: "C1", appelFait: done, date: "2026-12-15", placeSaisieDebut: 4, placeSaisieFin: 5, students: [],
    });
  });

  test.each<[string, Pending, Partial<typeof sheet>, string]>([
    ["the sheet's count without changes", new Map(), {}, "2 presents / 2"],
    ["the working list's count with changes", toggleMark(new Map(), alice, "absence"), {}, "1 present / 2"],
    ["the list's length without a total", new Map(), { totalCount: undefined, presentCount: 1 }, "1 present / 2"],
    ["students only without a present count", new Map(), { presentCount: undefined }, "2 eleves"],
  ])("counter: %s", (_, pending, over, text) => {
    expect(presentCounter({ ...sheet, ...over }, pending)).toBe(text);
  });
});

describe("flags popover placement", () => {
  const button = (left: number, top: number) => ({ left, right: left + 40, top, bottom: top + 30 });
  test.each([
    ["below, right-aligned on the button", button(600, 100), { width: 1280, height: 800 }, { left: 352, top: 136, maxHeight: 656 }],
    ["kept 8 px from the left edge", button(10, 100), { width: 1280, height: 800 }, { left: 8, top: 136, maxHeight: 656 }],
    ["kept inside the right edge", button(1260, 100), { width: 1280, height: 800 }, { left: 984, top: 136, maxHeight: 656 }],
    ["above when the room below is short and smaller", button(600, 700), { width: 1280, height: 800 }, { left: 352, top: 344, maxHeight: 448 }],
    ["below when under 200 px but more than above", button(600, 100), { width: 1280, height: 320 }, { left: 352, top: 136, maxHeight: 176 }],
    ["never above the top", button(600, 300), { width: 1280, height: 400 }, { left: 352, top: 8, maxHeight: 368 }],
    ["just under a button at the top edge", button(600, 0), { width: 1280, height: 800 }, { left: 352, top: 36, maxHeight: 756 }],
  ])("%s", (_, at, viewport, expected) => {
    expect(popoverPlacement(at, viewport)).toEqual(expected);
  });
});
