import { describe, expect, test } from "vitest";

import type { CahierEntry } from "../../host/commands";
import { buildSaveRequest, chosenDateText, dueDateText, emptyDraft } from "./payload";

const IDS = { entry: -9001, content: -9000 };
const stored: CahierEntry = {
  id: "E1",
  locked: false,
  noteNextSession: "revoir",
  privateComment: "calme",
  contents: [
    {
      id: "C1",
      description: '<div style="font-family: Arial; font-size: 13px;"><b>Titre</b><br>ancien</div>',
      category: { id: "K3", kind: 3 },
      educationalPath: 2,
      themes: ["T"],
      attachments: [
        { id: "PJ1", name: "a.pdf", kind: 1 },
        { id: "PJ2", name: "b.pdf", kind: 1 },
      ],
    },
  ],
  homework: [
    { id: "H1", description: "<div>Lire</div>", deadline: "2027-01-05", difficulty: 1, duration: 15, attachments: [], forAllStudents: true },
    { id: "H2", description: "<div>Écrire</div>", deadline: "07/01/2027 00:00", difficulty: 0, duration: 0, attachments: [{ id: "PJ9", name: "c.pdf", kind: 1 }], forAllStudents: false },
  ],
};

describe("save payloads", () => {
  test("a new entry: -9001 and -9000, operation 1, no category", () => {
    const req = buildSaveRequest("42", 16, null, { ...emptyDraft(), content: "fait" }, IDS);
    const entry = req.entries[0];
    expect([entry.id, entry.operation, entry.noteNextSession, entry.homework]).toEqual([-9001, 1, "", []]);
    expect(entry.contents[0]).toMatchObject({ id: -9000, operation: 1, category: { id: 0, kind: 0 }, educationalPath: -1, themes: [], attachments: [] });
    expect(entry.contents[0].description).toBe('<div style="font-family: Arial; font-size: 13px;">fait</div>');
    expect(req).toMatchObject({ courseId: "42", weekNumber: 16, uploadedFiles: [] });
  });

  test("an entry loaded without id becomes a new entry", () => {
    const req = buildSaveRequest("42", 16, { ...stored, id: "", contents: [] , homework: []}, emptyDraft(), IDS);
    expect([req.entries[0].id, req.entries[0].operation]).toEqual([-9001, 1]);
  });

  test("an existing entry keeps its ids, untouched fields and everything it holds", () => {
    const req = buildSaveRequest("42", 16, stored, { ...emptyDraft(), content: "nouveau" }, IDS);
    const entry = req.entries[0];
    expect(entry).toMatchObject({ id: "E1", operation: 2, noteNextSession: "revoir", privateComment: "calme" });
    expect(entry.contents[0]).toMatchObject({ id: "C1", operation: 2, category: { id: "K3", kind: 3 }, educationalPath: 2, themes: ["T"] });
    expect(entry.contents[0].description).toContain("<b>Titre</b><br>nouveau");
    expect(entry.contents[0].attachments.map((a) => [a.id, a.operation])).toEqual([["PJ1", 2], ["PJ2", 2]]);
    expect(entry.homework.map((h) => [h.id, h.operation])).toEqual([["H1", 2], ["H2", 2]]);
  });

  test("homework deleted, kept and added, in that order; dates in Pronote's form", () => {
    const draft = {
      ...emptyDraft(),
      deletedHomework: ["H2"],
      newHomework: [{ id: -1000, description: "Exercice 3\n< 5 lignes", date: "2027-01-08" }],
    };
    const homework = buildSaveRequest("42", 16, stored, draft, IDS).entries[0].homework;
    expect(homework.map((h) => [h.id, h.operation, h.date])).toEqual([
      ["H2", 3, "2027-01-07"],
      ["H1", 2, "2027-01-05"],
      [-1000, 1, "2027-01-08"],
    ]);
    expect(homework[0]).toMatchObject({ description: "<div>Écrire</div>", forAllStudents: false, returnKind: 0 });
    expect(homework[0].attachments).toEqual([{ id: "PJ9", name: "c.pdf", kind: 1, operation: 2 }]);
    expect(homework[2]).toMatchObject({ description: "<div>Exercice 3<br>&lt; 5 lignes</div>", forAllStudents: true, difficulty: 0 });
  });

  test("category chosen, attachment removed, upload added", () => {
    const draft = {
      ...emptyDraft(),
      categoryKind: 5,
      removedAttachments: ["PJ2"],
      uploads: [{ uploadId: "U1", entityId: "-1001", name: "d.pdf", kind: 1 }],
    };
    const req = buildSaveRequest("42", 16, stored, draft, IDS);
    const content = req.entries[0].contents[0];
    expect(content.category).toEqual({ id: 0, kind: 5 });
    expect(content.attachments.map((a) => [a.id, a.operation])).toEqual([["PJ1", 2], ["PJ2", 3], ["-1001", 1]]);
    expect(req.uploadedFiles).toEqual([{ uploadId: "U1", entityId: "-1001", name: "d.pdf", kind: 1 }]);
  });

  test.each([
    ["2027-01-05", "2027-01-05"],
    ["05/01/2027 00:00", "2027-01-05"],
    ["05/01/2027", "2027-01-05"],
  ])("due date %s", (text, sent) => expect(dueDateText(text)).toBe(sent));
  test.each([
    ["2027-01-08", "2027-01-08"],
    ["2027-02-30", ""],
    ["", ""],
  ])("chosen date %s", (day, sent) => expect(chosenDateText(day)).toBe(sent));
});
