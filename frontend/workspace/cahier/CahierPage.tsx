import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router";

import { fetchResources, type LessonResourceSummary } from "../../host/commands";
import { useSelectionQuery } from "../shared/classSelection";
import { addDays, dayKey, longDayTitle, mondayOf, sameDay } from "../shared/dates";
import { ErrorBox, Loading } from "../shared/feedback";
import { useSchoolWeek } from "../shared/useSchoolWeek";
import { useWeekLoad } from "../shared/useWeekLoad";
import { WeekHeader } from "../shared/WeekHeader";
import { arrangeDays, weekOf } from "./cahier";
import week from "../shared/week.module.css";
import styles from "./cahier.module.css";
import { CahierCard } from "./CahierCard";

const readWeek = (monday: Date) =>
  fetchResources(dayKey(monday), dayKey(addDays(monday, 4))).then((result) => (Array.isArray(result) ? result : []));

// The teacher's lessons of one week with what the cahier de textes holds for each; a card opens
// its editor in place.
export default function CahierPage() {
  const [search] = useSearchParams();
  // A link's lesson to open, set aside until the week that holds it is shown.
  const [pending, setPending] = useState(() =>
    search.get("edit") === "true" && search.get("courseId") ? search.get("courseId") : null,
  );
  const { today, monday, setMonday, periods } = useSchoolWeek((now) => weekOf(search.get("date"), now));
  const {
    data: items,
    setData: setItems,
    firstLoad,
    reloading,
    error,
    retry,
  } = useWeekLoad<LessonResourceSummary[]>(monday, readWeek, []);
  const [editing, setEditing] = useState<string | null>(null);
  const [slide, setSlide] = useState<"left" | "right" | null>(null);
  const editorSave = useRef<(() => Promise<boolean>) | null>(null);
  const editingRef = useRef(editing);
  editingRef.current = editing;

  // The week shown is kept in the address; the school's today may come after the teacher left.
  useSelectionQuery("/cahier-de-textes", { date: monday ? dayKey(monday) : null }, monday !== null);

  const days = useMemo(() => (monday ? arrangeDays(items, monday) : []), [items, monday]);

  // A lesson named by the link opens once its week is on screen.
  useEffect(() => {
    if (!pending || items.length === 0) return;
    const found = items.find((i) => i.courseId === pending);
    if (!found) return;
    setPending(null);
    setEditing(found.courseId ?? null);
    const timer = setTimeout(() => {
      document
        .querySelector(`[data-cahier-card="${CSS.escape(pending)}"]`)
        ?.scrollIntoView({ behavior: "smooth", block: "start" });
    }, 300);
    return () => clearTimeout(timer);
  }, [pending, items]);

  // The open editor saves before it goes; a failed save keeps it (and whatever asked) in place.
  const closeEditor = useCallback(async () => {
    if (editingRef.current && editorSave.current && !(await editorSave.current())) return false;
    editorSave.current = null;
    setEditing(null);
    return true;
  }, []);

  // A press outside the card being edited (and outside its dialogs and pop-ups) closes it.
  useEffect(() => {
    if (!editing) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Element;
      const card = document.querySelector(`[data-cahier-card="${CSS.escape(editing)}"]`);
      if (card?.contains(target) || target.closest?.("[role=dialog], [data-entity-popup]")) return;
      void closeEditor();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [editing, closeEditor]);

  // Leaving the page with an editor open writes what it holds.
  useEffect(() => () => void editorSave.current?.(), []);

  if (!monday || !today || firstLoad) {
    return (
      <div className={styles.page} data-loading>
        <Loading text="Chargement du cahier de textes..." />
      </div>
    );
  }

  const showWeek = async (next: Date, direction: "left" | "right" | null) => {
    if (!(await closeEditor())) return;
    if (direction) setItems([]);
    setSlide(direction);
    setMonday(next);
  };

  const open = async (courseId: string | undefined, wanted: boolean) => {
    if (!wanted) {
      editorSave.current = null;
      setEditing(null);
      return;
    }
    if (!courseId || editing === courseId) return;
    if (!(await closeEditor())) return;
    setEditing(courseId);
  };

  return (
    <div className={styles.page}>
      <WeekHeader
        monday={monday}
        today={today}
        periods={periods}
        onPrevious={() => void showWeek(addDays(monday, -7), "left")}
        onNext={() => void showWeek(addDays(monday, 7), "right")}
        onToday={() => void showWeek(mondayOf(today), null)}
        onPick={(m) => void showWeek(m, null)}
      />
      <div key={dayKey(monday)} className={slide ? week[`slide_${slide}`] : undefined}>
        {error ? (
          <ErrorBox message={error.message || "Erreur de chargement"} onRetry={retry} />
        ) : reloading ? (
          <Loading />
        ) : (
          days.map((lessons, i) => {
            const day = addDays(monday, i);
            const isToday = sameDay(day, today);
            return (
              <section key={i} className={styles.day} aria-label={longDayTitle(day)}>
                <h2 className={styles.dayTitle}>
                  <span className={`${styles.dot} ${isToday ? styles.dotToday : ""}`} aria-hidden />
                  {longDayTitle(day)}
                  {isToday && <span className={week.todayPill}>Aujourd'hui</span>}
                </h2>
                {lessons.length === 0 ? (
                  <p className={styles.none}>Aucune seance</p>
                ) : (
                  lessons.map((w) => (
                    <CahierCard
                      key={`${w.item.id}-${w.start.getTime()}`}
                      week={w}
                      editing={!!w.item.courseId && editing === w.item.courseId}
                      onEdit={(wanted) => void open(w.item.courseId, wanted)}
                      saveRef={editorSave}
                    />
                  ))
                )}
              </section>
            );
          })
        )}
      </div>
    </div>
  );
}
