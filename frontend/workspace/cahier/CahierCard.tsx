import { Check, Circle, Pencil, X } from "lucide-react";
import { useEffect, useRef, useState, type MutableRefObject } from "react";

import { fetchResourceById, fetchResourceHomework, type Assignment, type LessonResource } from "../../host/commands";
import { describeError } from "../../assistant/wording";
import { subjectColour } from "../shared/colours";
import { dayText } from "../shared/dates";
import { ClassChip } from "../shared/EntityLink";
import { RichText } from "../shared/RichText";
import { cardColourKey, categoryPill, isEditable, itemTime, peopleLine, type WeekItem } from "./cahier";
import shared from "../shared/shared.module.css";
import styles from "./cahier.module.css";
import { CahierEditor } from "./CahierEditor";

interface Props {
  week: WeekItem;
  editing: boolean;
  // Asks the page to open (true) or close (false) this card's editor.
  onEdit(open: boolean): void;
  saveRef: MutableRefObject<(() => Promise<boolean>) | null>;
}

type Load<T> = { state: "idle" | "loading" | "failed" | "done"; value?: T; message?: string };

const failureText = (failure: unknown) => describeError(failure).message || "Erreur de chargement";

// One lesson of the week: what the cahier holds for it, or its editor.
export function CahierCard({ week, editing, onEdit, saveRef }: Props) {
  const { item, subject, groups } = week;
  const card = useRef<HTMLElement>(null);
  const [resource, setResource] = useState<Load<LessonResource>>({ state: "idle" });
  const [showHomework, setShowHomework] = useState(false);
  const [homework, setHomework] = useState<Load<Assignment[]>>({ state: "idle" });
  const colour = subjectColour(cardColourKey(subject, groups));
  const editable = isEditable(item);
  const wantsReadView = !editing && resource.state === "idle" && !!item.id && item.hasResource !== false;

  // The read view loads once the card comes near the visible area.
  useEffect(() => {
    if (!wantsReadView) return;
    const load = () => {
      setResource({ state: "loading" });
      fetchResourceById(item.id).then(
        (value) => setResource({ state: "done", value }),
        (failure) => setResource({ state: "failed", message: failureText(failure) }),
      );
    };
    if (typeof IntersectionObserver === "undefined" || !card.current) {
      load();
      return;
    }
    const observer = new IntersectionObserver(
      (seen) => {
        if (seen.some((e) => e.isIntersecting)) {
          observer.disconnect();
          load();
        }
      },
      { rootMargin: "200px" },
    );
    observer.observe(card.current);
    return () => observer.disconnect();
  }, [wantsReadView, item.id]);

  const forget = () => {
    setResource({ state: "idle" });
    setHomework({ state: "idle" });
    setShowHomework(false);
  };

  const toggleHomework = () => {
    const open = !showHomework;
    setShowHomework(open);
    if (open && homework.state === "idle" && resource.value) {
      setHomework({ state: "loading" });
      fetchResourceHomework(resource.value.id || item.id).then(
        (value) => setHomework({ state: "done", value: Array.isArray(value) ? value : [] }),
        (failure) => setHomework({ state: "failed", message: failureText(failure) }),
      );
    }
  };

  const close = async () => {
    if (saveRef.current && !(await saveRef.current())) return;
    onEdit(false);
    forget();
  };

  const contents = resource.value?.contents ?? [];
  const title = `${subject || "Sans matiere"}, ${itemTime(week)}`;
  return (
    <article
      ref={card}
      data-cahier-card={item.courseId ?? item.id}
      data-editing={editing || undefined}
      aria-label={title}
      className={`${styles.card} ${editing ? styles.cardEditing : ""} ${editable && !editing ? styles.cardEditable : ""}`}
      style={{
        borderLeftColor: colour.accent,
        ...(editing ? { borderColor: colour.accent, boxShadow: `0 0 0 3px ${colour.accent}40` } : {}),
      }}
      onClick={() => editable && !editing && onEdit(true)}
    >
      <header className={styles.cardHead}>
        <h3 className={styles.cardSubject}>{subject || "Sans matiere"}</h3>
        {groups && <ClassChip name={groups} colourKey={cardColourKey(subject, groups)} small />}
        <span className={styles.cardTime}>{itemTime(week)}</span>
        {editable &&
          (editing ? (
            <button
              type="button"
              className={shared.iconButton}
              aria-label="Fermer l'editeur"
              title="Fermer l'editeur"
              onClick={(e) => {
                e.stopPropagation();
                void close();
              }}
            >
              <X aria-hidden size={18} />
            </button>
          ) : (
            <button
              type="button"
              className={shared.iconButton}
              aria-label={`Modifier le cahier de textes : ${title}`}
              onClick={(e) => {
                e.stopPropagation();
                onEdit(true);
              }}
            >
              <Pencil aria-hidden size={16} />
            </button>
          ))}
      </header>
      {peopleLine(item) && <p className={styles.cardMeta}>{peopleLine(item)}</p>}

      {editing && item.courseId !== undefined ? (
        <CahierEditor courseId={item.courseId} weekNumber={item.weekNumber ?? 0} saveRef={saveRef} onSaved={forget} />
      ) : (
        <div className={styles.readView}>
          {resource.state === "loading" ? (
            <p className={styles.muted}> Chargement du contenu...</p>
          ) : resource.state === "failed" ? (
            <p className={styles.errorLine}> {resource.message}</p>
          ) : contents.length === 0 ? (
            <p className={styles.muted}>Aucun contenu</p>
          ) : (
            contents.map((c) => {
              const pill = categoryPill(c.category, c.categoryText);
              return (
                <div key={c.id} className={styles.content}>
                  {pill && <span className={styles.pill}>{pill}</span>}
                  {c.title && <h4 className={styles.contentTitle}>{c.title}</h4>}
                  <RichText className={styles.rich} html={c.description ?? ""} />
                  <FileNames files={c.files} />
                </div>
              );
            })
          )}
          {resource.value?.haveAssignment && (
            <div className={styles.assignments}>
              <button
                type="button"
                className={shared.linkButton}
                aria-expanded={showHomework}
                onClick={(e) => {
                  e.stopPropagation();
                  toggleHomework();
                }}
              >
                Travail a faire
              </button>
              {showHomework &&
                (homework.state === "loading" ? (
                  <p className={styles.muted}> Chargement...</p>
                ) : homework.state === "failed" ? (
                  <p className={styles.errorLine}> {homework.message}</p>
                ) : (homework.value ?? []).length === 0 ? (
                  <p className={styles.muted}>Aucun devoir</p>
                ) : (
                  <ul className={styles.homeworkList}>
                    {(homework.value ?? []).map((a) => (
                      <li key={a.id} className={styles.assignment}>
                        {a.done ? <Check aria-label="Fait" size={14} /> : <Circle aria-label="Non fait" size={14} />}
                        <div>
                          <strong>Pour le {dayText(a.deadline)}</strong>
                          <RichText className={styles.rich} html={a.description ?? ""} />
                          <FileNames files={a.attachments} />
                        </div>
                      </li>
                    ))}
                  </ul>
                ))}
            </div>
          )}
        </div>
      )}
    </article>
  );
}

function FileNames({ files }: { files?: { name: string }[] }) {
  if (!files || files.length === 0) return null;
  return (
    <p className={styles.fileNames}>
      {files.map((f, i) => (
        <span key={`${f.name}-${i}`} className={styles.pill}>
          {f.name}
        </span>
      ))}
    </p>
  );
}
