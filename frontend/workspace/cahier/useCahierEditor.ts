import { useCallback, useEffect, useRef, useState } from "react";

import { cahierLoad, cahierSave, openExternal, type CahierAttachment, type CahierPage } from "../../host/commands";
import { describeError } from "../../assistant/wording";
import { useDownloadFile } from "../shared/download";
import { registerUnsaved } from "../shared/unsavedGuard";
import { buildSaveRequest, emptyDraft, savedTexts, temporaryId, type Draft } from "./payload";

// Pronote's file transfer is not part of what this program speaks; the chooser stays, and says so.
export const UPLOAD_UNAVAILABLE =
  "Erreur d'upload : l'envoi de fichiers vers Pronote n'est pas disponible dans Brivel. Joignez le fichier depuis Pronote.";

export interface CahierEditorState {
  status: "loading" | "failed" | "ready";
  loadError: string;
  page: CahierPage | null;
  draft: Draft;
  title: string;
  content: string;
  changed: boolean;
  saving: boolean;
  error: string;
  uploading: boolean;
  setTitle(value: string): void;
  setContent(value: string): void;
  setCategory(kind: number): void;
  addHomework(description: string, date: string): void;
  deleteHomework(id: string): void;
  dropNewHomework(id: number): void;
  removeAttachment(id: string): void;
  dropUpload(entityId: string): void;
  attachFile(file: File): void;
  download(attachment: CahierAttachment): void;
  // Saves when something changed; answers whether the editor may close.
  saveIfChanged(): Promise<boolean>;
}

// One lesson's cahier entry for the week: loaded when the editor opens, edited locally, written
// back by save-if-changed. `onSaved` lets the card forget its read view.
export function useCahierEditor(courseId: string, weekNumber: number, onSaved: () => void): CahierEditorState {
  const [status, setStatus] = useState<"loading" | "failed" | "ready">("loading");
  const [loadError, setLoadError] = useState("");
  const [page, setPage] = useState<CahierPage | null>(null);
  const [draft, setDraftState] = useState<Draft>(emptyDraft);
  const [changed, setChanged] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [reloads, setReloads] = useState(0);
  const [autoSave, setAutoSave] = useState(false);
  const downloadFile = useDownloadFile();

  // Saves read the latest values, whatever render started them.
  const live = useRef({ page, draft, changed });
  live.current = { page, draft, changed };
  const running = useRef<Promise<boolean> | null>(null);
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;

  // A change of course or week starts from nothing.
  useEffect(() => {
    setDraftState(emptyDraft());
    setChanged(false);
    setError("");
    setPage(null);
    setStatus("loading");
  }, [courseId, weekNumber]);

  useEffect(() => {
    let current = true;
    cahierLoad(courseId, weekNumber).then(
      (loaded) => {
        if (!current) return;
        setPage(loaded ?? { defaultHomeworkDate: "", entries: [] });
        setStatus("ready");
        if (reloads > 0) setDraftState((d) => ({ ...d, uploads: [], removedAttachments: [] }));
      },
      (failure) => {
        if (!current) return;
        // Only the first load replaces the editor; a later reload keeps what is shown.
        if (reloads > 0) return;
        setLoadError(describeError(failure).message || "Erreur de chargement");
        setStatus("failed");
      },
    );
    return () => {
      current = false;
    };
  }, [courseId, weekNumber, reloads]);

  const edit = useCallback((change: (d: Draft) => Draft) => {
    setDraftState((d) => {
      const next = change(d);
      live.current = { ...live.current, draft: next, changed: true };
      return next;
    });
    setChanged(true);
  }, []);

  const saveIfChanged = useCallback((): Promise<boolean> => {
    // A save on its way is awaited: its answer decides, never a guess.
    if (running.current) return running.current;
    const { page: loaded, draft: pending, changed: dirty } = live.current;
    if (!dirty || !loaded) return Promise.resolve(true);
    const request = buildSaveRequest(courseId, weekNumber, loaded.entries?.[0] ?? null, pending, {
      entry: -9001,
      content: -9000,
    });
    const withFiles = pending.uploads.length > 0 || pending.removedAttachments.length > 0;
    setSaving(true);
    setError("");
    const run = cahierSave(request).then(
      () => {
        setChanged(false);
        live.current = { ...live.current, changed: false };
        setDraftState((d) => ({
          ...emptyDraft(),
          categoryKind: d.categoryKind,
          uploads: withFiles ? d.uploads : [],
          removedAttachments: withFiles ? d.removedAttachments : [],
        }));
        // What was saved is read back, so the editor shows Pronote's version of it.
        setReloads((n) => n + 1);
        onSavedRef.current();
        return true;
      },
      (failure) => {
        setError(describeError(failure).message || "Erreur de sauvegarde");
        return false;
      },
    );
    running.current = run;
    return run.finally(() => {
      running.current = null;
      setSaving(false);
    });
  }, [courseId, weekNumber]);

  // Uploads and removals save on their own as soon as the editor holds the change.
  useEffect(() => {
    if (!autoSave || !changed) return;
    setAutoSave(false);
    void saveIfChanged();
  }, [autoSave, changed, saveIfChanged]);

  useEffect(
    () =>
      registerUnsaved({
        hasUnsaved: () => live.current.changed || running.current !== null,
        save: () => saveIfChanged(),
        running: () => running.current,
      }),
    [saveIfChanged],
  );

  const entry = page?.entries?.[0] ?? null;
  const stored = savedTexts(entry?.contents?.[0], {});

  return {
    status,
    loadError,
    page,
    draft,
    title: draft.title ?? stored.title,
    content: draft.content ?? stored.content,
    changed,
    saving,
    error,
    uploading: false,
    setTitle: (title) => edit((d) => ({ ...d, title })),
    setContent: (content) => edit((d) => ({ ...d, content })),
    setCategory: (categoryKind) => edit((d) => ({ ...d, categoryKind })),
    addHomework: (description, date) =>
      edit((d) => ({ ...d, newHomework: [...d.newHomework, { id: temporaryId(), description, date }] })),
    deleteHomework: (id) => edit((d) => ({ ...d, deletedHomework: [...d.deletedHomework, id] })),
    dropNewHomework: (id) => edit((d) => ({ ...d, newHomework: d.newHomework.filter((h) => h.id !== id) })),
    removeAttachment: (id) => {
      edit((d) => ({ ...d, removedAttachments: [...d.removedAttachments, id] }));
      setAutoSave(true);
    },
    dropUpload: (entityId) => edit((d) => ({ ...d, uploads: d.uploads.filter((u) => u.entityId !== entityId) })),
    attachFile: () => setError(UPLOAD_UNAVAILABLE),
    download: (attachment) => {
      setError("");
      const url = attachment.url ?? "";
      const done =
        attachment.kind === 0 && /^https?:/i.test(url)
          ? openExternal(url)
          : downloadFile(url, attachment.name);
      done.catch((failure) => setError(describeError(failure).message || "Erreur de téléchargement"));
    },
    saveIfChanged,
  };
}
