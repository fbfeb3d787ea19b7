// Turns what the teacher typed or pasted into the address of the Pronote instance's root.

// Where establishments' Pronote instances are hosted when only the establishment code is typed.
export const PRONOTE_HOSTING_DOMAIN = "index-education.net";

const PAGE_NAME = /\/(?:mobile\.)?(?:professeur|eleve|parent|accompagnant|viescolaire)\.html\/?$/i;

export function normalizePronoteUrl(typed: string): string {
  const text = typed.trim();
  if (!/^https?:\/\//i.test(text) && !text.includes(".")) {
    // An establishment code (for example the UAI number).
    const code = text.replace(/[^A-Za-z0-9]/g, "");
    return code ? `https://${code}.${PRONOTE_HOSTING_DOMAIN}/pronote/` : text;
  }
  let url = text.split("?")[0].split("#")[0];
  url = url.replace(PAGE_NAME, "/");
  if (!url.endsWith("/")) url += "/";
  if (!/\/pronote\//i.test(url)) url = `${url.slice(0, -1)}/pronote/`;
  return url;
}

export const withoutFinalSlashes = (url: string) => url.replace(/\/+$/, "");
