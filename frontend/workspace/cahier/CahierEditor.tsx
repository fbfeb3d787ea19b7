import { Paperclip, Plus, Trash2, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type MutableRefObject } from "react";

import type { CahierHomework } from "../../host/commands";
import { ConfirmDialog, Dialog } from "../shared/Dialog";
import { RichText } from "../shared/RichText";
import shared from "../shared/shared.module.css";
import {
  CATEGORIES,
  categoryOption,
  deadlineText,
  defaultDateField,
  homeworkPreview,
  newDeadlineText,
} from "./cahier";
import styles from "./cahier.module.css";
import { useCahierEditor } from "./useCahierEditor";

interface Props {
  courseId: string;
  weekNumber: number;
  // The card and the page reach the editor's save-if-changed through this.
  saveRef: MutableRefObject<(() => Promise<boolean>) | null>;
  onSaved(): void;
}

export function CahierEditor({ courseId, weekNumber, saveRef, onSaved }: Props) {
  const editor = useCahierEditor(courseId, weekNumber, onSaved);
  saveRef.current = editor.saveIfChanged;
  const [adding, setAdding] = useState(false);
  const [deleting, setDeleting] = useState<CahierHomework | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const ids = { category: useId(), title: useId(), content: useId() };

  if (editor.status === "loading") {
    return (
      <div className={styles.placeholder} role="status" aria-label="Chargement...">
        <span />
        <span />
      </div>
    );
  }
  if (editor.status === "failed") {
    return <p className={styles.errorLine}> {editor.loadError}</p>;
  }

  const entry = editor.page?.entries?.[0] ?? null;
  const content = entry?.contents?.[0];
  const locked = !!entry?.locked;
  const { draft } = editor;
  const attachments = (content?.attachments ?? []).filter((a) => !draft.removedAttachments.includes(a.id));
  const homework = (entry?.homework ?? []).filter((h) => !draft.deletedHomework.includes(h.id));
  const category = draft.categoryKind ?? content?.category?.kind ?? 0;

  return (
    <div className={styles.editor} onClick={(e) => e.stopPropagation()}>
      <div className={styles.fieldRow}>
        <label htmlFor={ids.category}>Catégorie</label>
        <select
          id={ids.category}
          className={styles.field}
          value={category}
          disabled={locked || editor.saving}
          onChange={(e) => editor.setCategory(Number(e.target.value))}
        >
          {CATEGORIES.map((c) => (
            <option key={c.kind} value={c.kind}>
              {categoryOption(c)}
            </option>
          ))}
        </select>
      </div>
      <input
        id={ids.title}
        className={styles.field}
        aria-label="Titre (facultatif)"
        placeholder="Titre (facultatif)"
        value={editor.title}
        disabled={locked}
        readOnly={editor.saving}
        onChange={(e) => editor.setTitle(e.target.value)}
      />
      {locked ? (
        <RichText className={styles.readOnly} html={content?.description ?? ""} />
      ) : (
        <textarea
          id={ids.content}
          className={styles.field}
          aria-label="Contenu du cours"
          placeholder="Saisir le contenu du cours..."
          rows={5}
          value={editor.content}
          readOnly={editor.saving}
          onChange={(e) => editor.setContent(e.target.value)}
        />
      )}

      {(attachments.length > 0 || draft.uploads.length > 0 || !locked) && (
        <div className={styles.block}>
          <ul className={styles.files}>
            {attachments.map((a) => (
              <li key={a.id} className={styles.file}>
                <button type="button" className={styles.fileButton} title={`Telecharger ${a.name}`} onClick={() => editor.download(a)}>
                  <Paperclip aria-hidden size={14} /> {a.name}
                </button>
                {!locked && (
                  <button
                    type="button"
                    className={styles.removeButton}
                    aria-label={`Retirer ${a.name}`}
                    title="Retirer"
                    onClick={() => editor.removeAttachment(a.id)}
                  >
                    <X aria-hidden size={14} />
                  </button>
                )}
              </li>
            ))}
            {draft.uploads.map((u) => (
              <li key={u.entityId} className={`${styles.file} ${styles.fileNew}`}>
                <span>{u.name}</span>
                <button type="button" className={styles.removeButton} title="Retirer" onClick={() => editor.dropUpload(u.entityId)}>
                  Retirer
                </button>
              </li>
            ))}
          </ul>
          {!locked && (
            <>
              <button
                type="button"
                className={shared.secondaryButton}
                title="Joindre un fichier"
                disabled={editor.uploading}
                onClick={() => fileInput.current?.click()}
              >
                <Paperclip aria-hidden size={14} /> {editor.uploading ? "Envoi en cours..." : "Joindre un fichier"}
              </button>
              <input
                ref={fileInput}
                type="file"
                hidden
                aria-hidden
                tabIndex={-1}
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  e.target.value = "";
                  if (file) editor.attachFile(file);
                }}
              />
            </>
          )}
        </div>
      )}

      {(homework.length > 0 || draft.newHomework.length > 0 || !locked) && (
        <div className={styles.block}>
          <h4 className={styles.blockTitle}>Travaux a faire</h4>
          <ul className={styles.homeworkList}>
            {homework.map((h) => (
              <li key={h.id} className={`${styles.homework} ${styles.homeworkStored}`}>
                <div className={styles.homeworkText}>
                  <strong>{deadlineText(h.deadline)}</strong>
                  <RichText className={styles.twoLines} html={h.description} />
                </div>
                {!locked && (
                  <button type="button" className={styles.removeButton} onClick={() => setDeleting(h)}>
                    <Trash2 aria-hidden size={14} /> Supprimer
                  </button>
                )}
              </li>
            ))}
            {draft.newHomework.map((h) => (
              <li key={h.id} className={`${styles.homework} ${styles.homeworkNew}`}>
                <div className={styles.homeworkText}>
                  <strong>{newDeadlineText(h.date)}</strong>
                  <p className={styles.twoLines}>{h.description}</p>
                </div>
                <button type="button" className={styles.removeButton} onClick={() => editor.dropNewHomework(h.id)}>
                  Retirer
                </button>
              </li>
            ))}
          </ul>
          {!locked && (
            <button type="button" className={shared.secondaryButton} onClick={() => setAdding(true)}>
              <Plus aria-hidden size={14} /> Ajouter un travail a faire
            </button>
          )}
        </div>
      )}

      {editor.error && (
        <p className={styles.errorLine} role="alert">
          {editor.error}
        </p>
      )}

      <ConfirmDialog
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => deleting && editor.deleteHomework(deleting.id)}
        title="Supprimer le travail ?"
        body={
          <p>
            Ce travail a faire sera supprime lors de la sauvegarde. {deleting ? homeworkPreview(deleting.description) : ""}
          </p>
        }
        confirmLabel="Supprimer"
        variant="danger"
      />
      <AddHomeworkDialog
        open={adding}
        defaultDate={defaultDateField(editor.page?.defaultHomeworkDate)}
        onClose={() => setAdding(false)}
        onAdd={(description, date) => {
          editor.addHomework(description, date);
          setAdding(false);
        }}
      />
    </div>
  );
}

function AddHomeworkDialog(props: { open: boolean; defaultDate: string; onClose(): void; onAdd(description: string, date: string): void }) {
  const [date, setDate] = useState<string | null>(null);
  const [description, setDescription] = useState("");
  const ids = { date: useId(), description: useId() };
  const text = useRef<HTMLTextAreaElement>(null);
  // The frame takes the focus when it opens; the description gets it right after.
  useEffect(() => {
    if (!props.open) return;
    const timer = setTimeout(() => text.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [props.open]);
  const reset = () => {
    setDate(null);
    setDescription("");
  };
  const close = () => {
    reset();
    props.onClose();
  };
  const trimmed = description.trim();
  return (
    <Dialog
      open={props.open}
      onClose={close}
      title="Ajouter un travail"
      footer={
        <>
          <button type="button" className={shared.secondaryButton} onClick={close}>
            Annuler
          </button>
          <button
            type="button"
            className={shared.primaryButton}
            disabled={!trimmed}
            onClick={() => {
              props.onAdd(trimmed, date ?? props.defaultDate);
              reset();
            }}
          >
            Ajouter
          </button>
        </>
      }
    >
      <div className={styles.dialogFields}>
        <label htmlFor={ids.date}>Pour le</label>
        <input id={ids.date} type="date" className={styles.field} value={date ?? props.defaultDate} onChange={(e) => setDate(e.target.value)} />
        <label htmlFor={ids.description}>Description</label>
        <textarea
          id={ids.description}
          className={styles.field}
          rows={4}
          placeholder="Saisir le travail a effectuer..."
          ref={text}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
        />
      </div>
    </Dialog>
  );
}
