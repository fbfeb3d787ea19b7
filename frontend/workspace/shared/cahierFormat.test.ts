import { describe, expect, test } from "vitest";

import { buildDescription, homeworkDescription, splitDescription } from "./cahierFormat";

describe("cahier description format", () => {
  test.each([
    ["title and lines", "Chapitre 3", "Exercices 1 à 4\nCorrection en classe"],
    ["text with < and &", "a<b", "x & y < z\n<b>pas gras</b>"],
    ["no title", "", "Seulement le contenu"],
    ["empty", "", ""],
  ])("round trip: %s", (_, title, content) => {
    expect(splitDescription(buildDescription(title, content))).toEqual({ title, content });
  });

  test("built form", () => {
    expect(buildDescription("a<b", "l1\nl2")).toBe(
      '<div style="font-family: Arial; font-size: 13px;"><b>a&lt;b</b><br>l1<br>l2</div>',
    );
  });

  test.each([
    ["Pronote paragraph without title", "<div>ligne 1<br/>ligne 2</div>", { title: "", content: "ligne 1\nligne 2" }],
    ["bold title then spaces", "<div><strong>Titre</strong><br>  suite</div>", { title: "Titre", content: "suite" }],
    ["plain text", "simple", { title: "", content: "simple" }],
  ])("split: %s", (_, html, expected) => expect(splitDescription(html)).toEqual(expected));

  test("homework description", () => {
    expect(homeworkDescription("Lire p.12\n2 < 3")).toBe("<div>Lire p.12<br>2 &lt; 3</div>");
  });
});
