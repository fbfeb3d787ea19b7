import { describe, expect, test } from "vitest";

import {
  effectiveFlags,
  eventIds,
  lateMinutes,
  markOf,
  setMinutes,
  studentEntries,
  toggleMark,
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
