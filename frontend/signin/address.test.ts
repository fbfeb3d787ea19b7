import { describe, expect, it } from "vitest";

import { normalizePronoteUrl } from "./address";

describe("normalizePronoteUrl", () => {
  it.each([
    ["0123456A", "https://0123456A.index-education.net/pronote/"],
    ["  0123456a  ", "https://0123456a.index-education.net/pronote/"],
    ["0123-456 A", "https://0123456A.index-education.net/pronote/"],
    ["---", "---"],
    ["", ""],
    [
      "https://0123456a.index-education.net/pronote/eleve.html?login=true#top",
      "https://0123456a.index-education.net/pronote/",
    ],
    ["https://x.index-education.net/pronote/mobile.professeur.html", "https://x.index-education.net/pronote/"],
    ["https://x.index-education.net/pronote/Professeur.HTML/", "https://x.index-education.net/pronote/"],
    ["https://x.index-education.net/pronote/viescolaire.html", "https://x.index-education.net/pronote/"],
    ["https://x.index-education.net/pronote", "https://x.index-education.net/pronote/"],
    ["https://pronote.lycee.fr", "https://pronote.lycee.fr/pronote/"],
    ["https://pronote.lycee.fr/", "https://pronote.lycee.fr/pronote/"],
    ["HTTP://lycee.fr/PRONOTE/", "HTTP://lycee.fr/PRONOTE/"],
    ["http://127.0.0.1:47615/pronote/parent.html", "http://127.0.0.1:47615/pronote/"],
    // A dot but no scheme: no scheme is added.
    ["lycee.fr/pronote/eleve.html", "lycee.fr/pronote/"],
    ["lycee.fr", "lycee.fr/pronote/"],
  ])("%s -> %s", (typed, expected) => {
    expect(normalizePronoteUrl(typed)).toBe(expected);
  });
});
