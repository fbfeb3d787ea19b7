import { useEffect } from "react";
import { useSearchParams } from "react-router";

import type { TeacherClass } from "../../host/commands";

// Which class a page opens on. The candidate id (address first, then memory) wins when the list
// has it; then a name match ignoring case; then the first class; none for an empty list.
export function chooseClass(
  classes: TeacherClass[],
  candidateId: string | undefined,
  names: Array<string | undefined>,
): { id: string | null; byName: boolean } {
  if (candidateId && classes.some((c) => c.id === candidateId)) return { id: candidateId, byName: false };
  for (const name of names) {
    const lower = name?.toLowerCase();
    const found = lower ? classes.find((c) => c.name.toLowerCase() === lower) : undefined;
    if (found) return { id: found.id, byName: true };
  }
  return { id: classes[0]?.id ?? null, byName: false };
}

// The query a page writes back: its own fields, empty ones left out.
export function selectionQuery(fields: Record<string, string | null | undefined>): URLSearchParams {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(fields)) if (value) query.set(key, value);
  return query;
}

// Keeps the address's query in step with what a page shows, once the page knows it (`ready`). A
// page still drawn while the next one loads never pulls the window back to itself.
export function useSelectionQuery(
  path: string,
  fields: Record<string, string | null | undefined>,
  ready = true,
): void {
  const [, setParams] = useSearchParams();
  const query = selectionQuery(fields).toString();
  useEffect(() => {
    if (!ready || window.location.pathname !== path) return;
    if (window.location.search.replace(/^\?/, "") === query) return;
    setParams(new URLSearchParams(query), { replace: true });
  }, [path, query, ready, setParams]);
}
