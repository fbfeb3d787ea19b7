// Lessons whose roll call was saved from this program during this run. Pronote does not report
// whether a roll call was taken, so this is all the overview can honestly show as done.
const saved = new Set<string>();

export function markRollCallSaved(lessonId: string): void {
  saved.add(lessonId);
}

export function savedRollCalls(): ReadonlySet<string> {
  return saved;
}
