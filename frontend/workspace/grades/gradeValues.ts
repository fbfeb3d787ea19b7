// Reading grade texts as Pronote writes them: decimal comma or point, or a special code.

export interface SpecialGrade {
  label: string;
  spoken: string;
  tone: "red" | "amber" | "grey";
}

const SPECIALS: Array<[string[], SpecialGrade]> = [
  [["Abs", "Absent", "|1"], { label: "Abs", spoken: "Absent", tone: "red" }],
  [["N.Not", "Non noté", "|5"], { label: "N.Not", spoken: "Non noté", tone: "amber" }],
  [["N.Rdu", "Non rendu", "|3"], { label: "N.Rdu", spoken: "Non rendu", tone: "grey" }],
];

export function specialGrade(value: string): SpecialGrade | null {
  for (const [texts, grade] of SPECIALS) if (texts.includes(value)) return grade;
  return null;
}

const LEADING_NUMBER = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)/;

// First comma to a point, then the leading number; anything else is no number.
export function simpleReading(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const m = LEADING_NUMBER.exec(value.replace(",", "."));
  return m ? Number(m[0]) : null;
}

const NOT_NUMBERS = ["abs", "absent", "n.rdu", "non rendu", "n.not", "non noté"];

// The dialogs' reading: special codes and texts never count, whatever digits they carry.
export function numericReading(value: string | undefined | null): number | null {
  if (value == null) return null;
  const trimmed = value.trim();
  if (trimmed === "" || trimmed === "-" || value.startsWith("|")) return null;
  if (NOT_NUMBERS.includes(trimmed.toLowerCase())) return null;
  return simpleReading(value);
}

// A scale as a number: 20 when it does not read or reads as 0.
export function scaleOf(scale: unknown): number {
  const s = simpleReading(scale);
  return s ? s : 20;
}

// One decimal with a decimal comma (12,5), as French readers write averages.
export function frenchDecimal(value: number, digits = 1): string {
  return value.toFixed(digits).replace(".", ",");
}
