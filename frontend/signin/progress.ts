// The sign-in progress bar: a percentage and a status text recomputed every tick while a sign-in
// runs. Until the first milestone arrives the bar follows the clock; afterwards it approaches
// each milestone and creeps a little past it, so a long wait never looks frozen.

export const TICK_MS = 100;

const TIME_STEPS: Array<[number, string]> = [
  [0, "Connexion au serveur..."],
  [2, "Détection de l'ENT..."],
  [4, "Authentification..."],
  [8, "Validation en cours..."],
  [14, "Récupération de la session..."],
  [22, "Finalisation..."],
];

const CEILING = 96;

export interface Progress {
  percent: number;
  text: string;
}

export function timeProgress(seconds: number): Progress {
  const raw = seconds < 7 ? (seconds / 7) * 85 : 85 + 11 * (1 - Math.exp(-(seconds - 7) / 15));
  let text = TIME_STEPS[0][1];
  for (const [from, label] of TIME_STEPS) if (from <= seconds) text = label;
  return { percent: Math.min(raw, CEILING), text };
}

export interface MilestoneState {
  target: number;
  shown: number;
  text: string;
}

// One tick of the milestone mode.
export function milestoneTick({ target, shown, text }: MilestoneState): MilestoneState {
  if (target >= 100) return { target, shown: 100, text };
  const gap = target - shown;
  if (gap >= 0.5) return { target, shown: shown + 0.15 * gap, text };
  if (gap > 0) return { target, shown: target, text };
  const creepLimit = Math.min(target + 8, CEILING);
  return { target, shown: Math.max(shown, Math.min(shown + 0.15, creepLimit)), text };
}
