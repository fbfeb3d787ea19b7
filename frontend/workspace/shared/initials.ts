const HONORIFICS = new Set(["m.", "mme", "mme.", "mlle", "mlle.", "mr", "mr.", "dr", "dr.", "pr", "pr."]);

// Two capitals of a display name, honorifics left out; "??" when nothing is left.
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").split(/\s+/).filter((w) => w && !HONORIFICS.has(w.toLowerCase()));
  if (words.length === 0) return "??";
  return words
    .map((w) => w.charAt(0).toUpperCase())
    .join("")
    .slice(0, 2);
}
