import { describe, expect, it } from "vitest";

import type { DiscussionRecipient } from "../../host/commands";
import {
  classNames, countText, filterRecipients, listDate, matchRecipient, messageDate, recipientTabs, threadMessages,
} from "./messages";

const pupil = (id: string, name: string, className?: string): DiscussionRecipient => ({ id, name, kind: 4, className });

describe("discussion texts", () => {
  it.each([
    [0, null],
    [undefined, null],
    [1, "1 message"],
    [3, "3 messages"],
  ])("count %s reads %j", (n, text) => {
    expect(countText(n)).toBe(text);
  });

  it.each([
    ["03/03/2025 14:05", "3 mars 2025", "3 mars à 14:05"],
    ["10/02/2026 08:00", "10 févr. 2026", "10 févr. à 08:00"],
    ["hier", null, "hier"],
  ])("%s is listed as %j and dated %j in a thread", (text, list, thread) => {
    expect(listDate(text)).toBe(list);
    expect(messageDate(text)).toBe(thread);
  });

  it("orders a thread oldest first and reads authors as objects or texts", () => {
    const thread = threadMessages([
      { author: { name: "Mme Martin" }, creationDate: "02/03/2025 10:00", content: "Réponse" },
      { author: "M. Durand", date: "01/03/2025 09:00" },
    ]);
    expect(thread).toEqual([
      { author: "M. Durand", date: "01/03/2025 09:00", content: "" },
      { author: "Mme Martin", date: "02/03/2025 10:00", content: "Réponse" },
    ]);
  });
});

describe("recipients", () => {
  const pupils = [pupil("1", "Zoé Bernard", "4B"), pupil("2", "Élise Arnaud", "3A"), pupil("3", "Adam Roux", "4B")];

  it.each([
    ["", "", ["Adam Roux", "Élise Arnaud", "Zoé Bernard"]],
    ["  zo ", "", ["Zoé Bernard"]],
    ["4b", "", ["Adam Roux", "Zoé Bernard"]],
    ["", "3A", ["Élise Arnaud"]],
    ["zoé", "3A", []],
  ])("search %j in class %j lists %j", (search, cls, names) => {
    expect(filterRecipients(pupils, 4, search, cls).map((r) => r.name)).toEqual(names);
  });

  it("sorts class names in French order", () => {
    expect(classNames([...pupils, pupil("4", "Léa", undefined)])).toEqual(["3A", "4B"]);
  });

  it.each([
    [{ 3: [], 4: [], 34: [] }, [3, 4, 34], 3],
    [{ 3: [], 4: pupils, 34: [pupil("9", "Mme X")] }, [4, 34], 4],
    [{ 3: [pupil("8", "M. Y")], 4: pupils }, [3, 4], 3],
  ])("tabs of %j", (lists, tabs, active) => {
    expect(recipientTabs(lists)).toEqual({ tabs, active });
  });

  it.each([
    ["Zoé Bernard", undefined, ["1"]],
    ["Zoé Bernard", "3A", ["1"]],
    ["Inconnu", undefined, []],
  ])("%s of class %s is %j", (name, cls, ids) => {
    expect(matchRecipient(pupils, name, cls).map((r) => r.id)).toEqual(ids);
  });

  it("tells two pupils of the same name apart by class, and keeps both when the class does not help", () => {
    const twins = [pupil("1", "Léo Petit", "5A"), pupil("2", "Léo Petit", "3C")];
    expect(matchRecipient(twins, "Léo Petit", "3C").map((r) => r.id)).toEqual(["2"]);
    expect(matchRecipient(twins, "Léo Petit").map((r) => r.id)).toEqual(["1", "2"]);
  });
});
