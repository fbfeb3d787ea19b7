// Subject colours (a stable palette entry per subject and group) and the colour of a grade
// relative to its column.

export interface SubjectColour {
  name: string;
  background: string;
  border: string;
  text: string;
  accent: string;
}

export const PALETTE: readonly SubjectColour[] = [
  { name: "blue", background: "#eff6ff", border: "#bfdbfe", text: "#1e40af", accent: "#60a5fa" },
  { name: "rose", background: "#fff1f2", border: "#fecdd3", text: "#9f1239", accent: "#fb7185" },
  { name: "amber", background: "#fffbeb", border: "#fde68a", text: "#92400e", accent: "#fbbf24" },
  { name: "violet", background: "#f5f3ff", border: "#ddd6fe", text: "#5b21b6", accent: "#a78bfa" },
  { name: "emerald", background: "#ecfdf5", border: "#a7f3d0", text: "#065f46", accent: "#34d399" },
  { name: "orange", background: "#fff7ed", border: "#fed7aa", text: "#9a3412", accent: "#fb923c" },
  { name: "cyan", background: "#ecfeff", border: "#a5f3fc", text: "#155e75", accent: "#22d3ee" },
  { name: "purple", background: "#faf5ff", border: "#e9d5ff", text: "#6b21a8", accent: "#c084fc" },
  { name: "pink", background: "#fdf2f8", border: "#fbcfe8", text: "#9d174d", accent: "#f472b6" },
  { name: "indigo", background: "#eef2ff", border: "#c7d2fe", text: "#3730a3", accent: "#818cf8" },
  { name: "teal", background: "#f0fdfa", border: "#99f6e4", text: "#115e59", accent: "#2dd4bf" },
  { name: "red", background: "#fef2f2", border: "#fecaca", text: "#991b1b", accent: "#f87171" },
];

// Java-style string hash over the UTF-16 units of the upper-cased key, wrapped to 32 bits.
export function subjectColourIndex(key: string): number {
  let h = 0;
  const upper = key.toUpperCase();
  for (let i = 0; i < upper.length; i++) h = (Math.imul(h, 31) + upper.charCodeAt(i)) | 0;
  return Math.abs(h) % PALETTE.length;
}

export function subjectColour(key: string): SubjectColour {
  return PALETTE[subjectColourIndex(key)];
}

// A lesson's colour key: "{subject} {groups}", the subject alone without groups, none without a
// subject (the lesson is then drawn neutral).
export function lessonColourKey(subject: string, groups: string): string | null {
  if (!subject) return null;
  return groups ? `${subject} ${groups}` : subject;
}

export interface ColumnStats {
  average: number;
  min: number;
  max: number;
}

export function columnStats(values: number[]): ColumnStats | null {
  if (values.length === 0) return null;
  const sum = values.reduce((a, b) => a + b, 0);
  return { average: sum / values.length, min: Math.min(...values), max: Math.max(...values) };
}

export type GradeRating = "neutral" | "green" | "amber" | "red";

export function relativeGradeColour(value: number, stats: ColumnStats | null): GradeRating {
  if (!stats || typeof value !== "number" || Number.isNaN(value)) return "neutral";
  const { average: a, min: m, max: M } = stats;
  let p: number;
  if (M > m && a > m && M > a) p = value <= a ? (0.5 * (value - m)) / (a - m) : 0.5 + (0.5 * (value - a)) / (M - a);
  else p = 0.5 + (value - a) / 6;
  p = Math.min(1, Math.max(0, p));
  if (p >= 2 / 3) return "green";
  if (p >= 1 / 3) return "amber";
  return "red";
}
