// Editors with edits not yet written to Pronote register here, so that leaving a route or closing
// the window first saves them (or asks) instead of losing them.

export interface UnsavedSource {
  // True while there are edits a save would write, or a save is still running.
  hasUnsaved(): boolean;
  // Writes the edits (awaiting a save already running); answers whether they are safe.
  save(): Promise<boolean>;
  // The save on its way, if any.
  running?(): Promise<boolean> | null;
  // What the question before leaving says of these edits, when they are not the cahier's.
  question?: string;
}

const CAHIER_QUESTION = "Le cahier de textes a des modifications non enregistrées. Les enregistrer avant de quitter ?";

// How the teacher is asked; the workspace mounts a dialog, else the browser's own question.
export type Asker = (question: { title: string; body: string; confirmLabel: string }) => Promise<boolean>;

const sources = new Set<UnsavedSource>();
let asker: Asker | null = null;

export function registerUnsaved(source: UnsavedSource): () => void {
  sources.add(source);
  return () => {
    sources.delete(source);
  };
}

export function setLeaveAsker(next: Asker | null): () => void {
  asker = next;
  return () => {
    if (asker === next) asker = null;
  };
}

export function hasUnsavedEdits(): boolean {
  return [...sources].some((s) => s.hasUnsaved());
}

// Saves every source with edits; true when all of them are written.
export async function saveAll(): Promise<boolean> {
  const pending = [...sources].filter((s) => s.hasUnsaved());
  const answers = await Promise.all(pending.map((s) => s.save().catch(() => false)));
  return answers.every(Boolean);
}

const ask: Asker = (q) => (asker ? asker(q) : Promise.resolve(window.confirm(`${q.title}\n\n${q.body}`)));

// Before the route changes or the window closes: nothing to save answers yes at once. Otherwise
// the teacher is asked to save; a refused question stays. When the save fails, leaving anyway
// is a second, explicit choice.
export async function confirmLeave(): Promise<boolean> {
  // A save already on its way (a press outside an editor starts one) answers first.
  await Promise.all([...sources].map((s) => s.running?.()?.catch(() => false)));
  const unsaved = [...sources].find((s) => s.hasUnsaved());
  if (!unsaved) return true;
  const save = await ask({
    title: "Modifications non enregistrées",
    body: unsaved.question ?? CAHIER_QUESTION,
    confirmLabel: "Enregistrer",
  });
  if (!save) return false;
  if (await saveAll()) return true;
  return ask({
    title: "Échec de l'enregistrement",
    body: "Les modifications n'ont pas pu être enregistrées. Quitter sans les enregistrer ?",
    confirmLabel: "Quitter",
  });
}

// A reload or a close of the page itself while edits are unsaved asks the browser's question.
export function onBeforeUnload(event: BeforeUnloadEvent): void {
  if (!hasUnsavedEdits()) return;
  event.preventDefault();
  event.returnValue = "";
}
