import { BookOpen, BookOpenCheck, ClipboardCheck, NotebookPen, X } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";

import { rollCallLink } from "../overview/overview";
import { ClassChip } from "../shared/EntityLink";
import {
  cahierLink,
  durationText,
  isRegular,
  popoverPlacement,
  rollCallAllowed,
  statusMeansCancelled,
  timeRange,
  type Lesson,
} from "./lessons";
import styles from "./timetable.module.css";
import { useQuickCahier } from "./useQuickCahier";

interface Props {
  lesson: Lesson;
  pointer: { x: number; y: number };
  now: Date;
  onClose(): void;
}

// A lesson's details, its roll call and its quick cahier editor, at the pointer.
export function LessonPopover({ lesson, pointer, now, onClose }: Props) {
  const navigate = useNavigate();
  const card = useRef<HTMLDivElement>(null);
  const headingId = useId();
  const [editing, setEditing] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const quick = useQuickCahier(lesson, editing);
  const saveRef = useRef(quick.saveIfChanged);
  saveRef.current = quick.saveIfChanged;
  const editingRef = useRef(editing);
  editingRef.current = editing;

  // Closing runs the editor's save first and stays open when it fails.
  const closeRef = useRef(async () => {});
  closeRef.current = async () => {
    if (editingRef.current && !(await saveRef.current())) return;
    onClose();
  };

  useLayoutEffect(() => {
    const el = card.current;
    if (!el) return;
    const measure = () =>
      setPlace(popoverPlacement(pointer, el.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [pointer, editing]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    card.current?.focus();
    const onPress = (e: MouseEvent) => {
      const target = e.target as Element;
      if (card.current?.contains(target) || target.closest?.("[data-entity-popup]")) return;
      void closeRef.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        void closeRef.current();
      }
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, []);

  const entry = lesson.entry;
  const regular = isRegular(entry);
  const cancelled = entry.canceled || statusMeansCancelled(entry.status);
  const hasEntry = !!entry.lessonResourceID;
  const cahierState = `${editing ? "open" : "closed"}-${hasEntry ? "filled" : "empty"}`;

  const toggleEditor = async () => {
    if (editing && !(await quick.saveIfChanged())) return;
    setEditing(!editing);
  };
  const seeAll = async () => {
    if (!(await quick.saveIfChanged())) return;
    onClose();
    navigate(cahierLink(lesson));
  };
  const disabled = quick.loading || quick.failed || quick.locked;

  return (
    <div
      ref={card}
      role="dialog"
      aria-labelledby={headingId}
      tabIndex={-1}
      className={styles.popover}
      style={{ left: place?.left ?? -9999, top: place?.top ?? 0, opacity: place ? 1 : 0 }}
    >
      <header className={styles.popoverHead}>
        <h2 id={headingId}>{lesson.subject || "Cours"}</h2>
        {entry.status ? (
          <span className={styles.amberPill}>{entry.status}</span>
        ) : (
          cancelled && <span className={styles.redPill}>Cours annulé</span>
        )}
        <button type="button" className={styles.closeButton} aria-label="Fermer" onClick={() => void closeRef.current()}>
          <X aria-hidden size={18} />
        </button>
      </header>
      {!editing ? (
        <div className={styles.popoverBody}>
          <p>
            {timeRange(lesson)} {durationText(lesson.start, lesson.end)}
          </p>
          {lesson.groups && (
            <p>
              <ClassChip name={lesson.groups} colourKey={lesson.subject ? `${lesson.subject} ${lesson.groups}` : lesson.groups} />
            </p>
          )}
          {lesson.rooms && <p>Salle {lesson.rooms}</p>}
          {lesson.teachers && <p>{lesson.teachers}</p>}
          {entry.personalNames && entry.personalNames.length > 0 && <p>{entry.personalNames.join(", ")}</p>}
        </div>
      ) : (
        <div className={styles.popoverBody}>
          {quick.loading ? (
            <p role="status"> Chargement...</p>
          ) : (
            <>
              <input
                className={styles.field}
                aria-label="Titre (facultatif)"
                placeholder="Titre (facultatif)"
                value={quick.title}
                disabled={disabled}
                onChange={(e) => quick.setTitle(e.target.value)}
              />
              <textarea
                className={styles.field}
                aria-label="Contenu du cours"
                placeholder="Saisir le contenu du cours..."
                rows={3}
                value={quick.content}
                disabled={disabled}
                onChange={(e) => quick.setContent(e.target.value)}
              />
              <div className={styles.quickFoot}>
                {quick.homeworkCount > 0 && (
                  <span>
                    {quick.homeworkCount} {quick.homeworkCount === 1 ? "travail à faire" : "travaux à faire"}
                  </span>
                )}
                <button type="button" className={styles.linkButton} title="Ouvrir dans le cahier de textes" onClick={seeAll}>
                  {" "}Voir tout
                </button>
              </div>
            </>
          )}
        </div>
      )}
      <footer className={styles.popoverFoot}>
        <button
          type="button"
          className={styles.footButton}
          disabled={!rollCallAllowed(lesson, now)}
          onClick={() => {
            onClose();
            navigate(rollCallLink(lesson));
          }}
        >
          <ClipboardCheck aria-hidden size={16} /> Appel
        </button>
        <button
          type="button"
          className={`${styles.footButton} ${styles[cahierState.replace("-", "_")]}`}
          data-state={cahierState}
          aria-expanded={editing}
          disabled={!regular}
          onClick={toggleEditor}
        >
          {editing ? (
            hasEntry ? <BookOpenCheck aria-hidden size={16} /> : <BookOpen aria-hidden size={16} />
          ) : hasEntry ? (
            <NotebookPen aria-hidden size={16} />
          ) : (
            <BookOpen aria-hidden size={16} />
          )}{" "}
          Cahier de textes
        </button>
      </footer>
    </div>
  );
}
