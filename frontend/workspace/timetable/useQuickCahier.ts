import { useCallback, useEffect, useRef, useState } from "react";

import { cahierLoad, cahierSave, type CahierPage } from "../../host/commands";
import { buildSaveRequest, emptyDraft, savedTexts } from "../cahier/payload";
import { useToasts } from "../shared/toasts";
import { registerUnsaved } from "../shared/unsavedGuard";
import type { Lesson } from "./lessons";

export interface QuickCahier {
  loading: boolean;
  page: CahierPage | null;
  title: string;
  content: string;
  setTitle(value: string): void;
  setContent(value: string): void;
  homeworkCount: number;
  locked: boolean;
  failed: boolean;
  // Saves when something was typed; answers whether the popover may close.
  saveIfChanged(): Promise<boolean>;
}

// The lesson's cahier entry, loaded when the quick editor opens and written back on demand.
export function useQuickCahier(lesson: Lesson | null, open: boolean): QuickCahier {
  const { showError } = useToasts();
  const [loading, setLoading] = useState(false);
  const [page, setPage] = useState<CahierPage | null>(null);
  const [failed, setFailed] = useState(false);
  const [typed, setTyped] = useState<{ title?: string; content?: string }>({});
  const typedRef = useRef(typed);
  typedRef.current = typed;
  const pageRef = useRef(page);
  pageRef.current = page;
  const running = useRef<Promise<boolean> | null>(null);

  useEffect(() => {
    if (!open || !lesson) return;
    let live = true;
    setLoading(true);
    setPage(null);
    setFailed(false);
    setTyped({});
    cahierLoad(String(lesson.entry.id), lesson.entry.weekNumber ?? 0).then(
      (loaded) => live && setPage(loaded ?? null),
      (failure) => {
        if (!live) return;
        setFailed(true);
        showError(failure);
      },
    ).finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [open, lesson, showError]);

  const entry = page?.entries?.[0] ?? null;
  const stored = savedTexts(entry?.contents?.[0], {});

  const saveIfChanged = useCallback(async (): Promise<boolean> => {
    // A save already on its way decides: its answer is awaited, never guessed.
    if (running.current) return running.current;
    const draft = typedRef.current;
    const loaded = pageRef.current;
    if ((draft.title === undefined && draft.content === undefined) || !loaded || !lesson) return true;
    const request = buildSaveRequest(
      String(lesson.entry.id),
      lesson.entry.weekNumber ?? 0,
      loaded.entries?.[0] ?? null,
      { ...emptyDraft(), ...draft },
      { entry: -9001, content: -9000 },
    );
    const run = cahierSave(request).then(
      () => {
        setTyped({});
        typedRef.current = {};
        return true;
      },
      () => false,
    );
    running.current = run;
    try {
      return await run;
    } finally {
      running.current = null;
    }
  }, [lesson]);

  // While the editor is open, leaving the screen or the window first writes what was typed.
  useEffect(() => {
    if (!open) return;
    return registerUnsaved({
      hasUnsaved: () =>
        running.current !== null || typedRef.current.title !== undefined || typedRef.current.content !== undefined,
      save: saveIfChanged,
      running: () => running.current,
    });
  }, [open, saveIfChanged]);

  return {
    loading,
    page,
    title: typed.title ?? stored.title,
    content: typed.content ?? stored.content,
    setTitle: (title) => setTyped((t) => ({ ...t, title })),
    setContent: (content) => setTyped((t) => ({ ...t, content })),
    homeworkCount: entry?.homework?.length ?? 0,
    locked: !!entry?.locked,
    failed,
    saveIfChanged,
  };
}
