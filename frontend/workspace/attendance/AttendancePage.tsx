import { CalendarX2, ChevronLeft, ChevronRight, LoaderCircle } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type TouchEvent } from "react";
import { useSearchParams } from "react-router";

import { saveAttendanceSheet } from "../../host/commands";
import { dayKey, longDayTitle } from "../shared/dates";
import { ErrorBox, Loading } from "../shared/feedback";
import { readSchoolNow } from "../shared/schoolClock";
import { useToasts } from "../shared/toasts";
import { confirmLeave, registerUnsaved } from "../shared/unsavedGuard";
import { useWindowWidth } from "../shared/useWindowWidth";
import { CoursePicker, CourseTabs, NavButton } from "./CourseNav";
import { courseStatus, dayOfParam, hasStarted, neighbourDays, type Course, type Preselection } from "./courses";
import { FallbackRoster, RollCallSheet } from "./RollCallSheet";
import { doneRequest, eventIds, setMinutes, toggleMark, validateRequest, type Pending } from "./rollCall";
import { useRollCallDay } from "./useRollCallDay";
import { useRollCallSheet } from "./useRollCallSheet";
import styles from "./attendance.module.css";

// The school's "now", read again every half-minute: whether a course has started is decided at
// each drawing.
function useSchoolNow(): Date | null {
  const [now, setNow] = useState<Date | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => readSchoolNow().then((at) => live && setNow(at));
    read();
    const timer = setInterval(read, 30000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return now;
}

function preselectionOf(params: URLSearchParams): Preselection | null {
  const wanted: Preselection = {};
  for (const key of ["subject", "class", "time"] as const) {
    const value = params.get(key);
    if (value !== null) wanted[key] = value;
  }
  return Object.keys(wanted).length ? wanted : null;
}

export default function AttendancePage() {
  const [params] = useSearchParams();
  const { showError } = useToasts();
  const width = useWindowWidth();
  const now = useSchoolNow();
  const [initial] = useState(() => ({ date: params.get("date"), wanted: preselectionOf(params) }));
  const [day, setDay] = useState<Date | null>(null);
  const { state, loading, error, selected, setSelected, retry, markSaved } = useRollCallDay(day, initial.wanted);
  const course = useMemo(() => state?.courses.find((c) => c.id === selected), [state, selected]);
  const { view, reread } = useRollCallSheet(course);
  const [pending, setPending] = useState<Pending>(new Map());
  const [saving, setSaving] = useState(false);
  const switchSaving = useRef(false);
  const nextId = useRef(eventIds());
  const swipeStart = useRef<number | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  // The save on its way, and the latest marks and save, for the guard of unsaved edits.
  const running = useRef<Promise<boolean> | null>(null);
  const live = useRef({ pending, validate: async () => true });
  live.current.pending = pending;

  useEffect(() => {
    if (now && !day) setDay(dayOfParam(initial.date, now));
  }, [now, day, initial.date]);

  // A change of course or day drops what was pending.
  useEffect(() => setPending(new Map()), [selected, day]);

  // Marks not yet sent to Pronote hold the teacher back from another screen or closing the window.
  useEffect(
    () =>
      registerUnsaved({
        hasUnsaved: () => live.current.pending.size > 0 || running.current !== null,
        save: () => live.current.validate(),
        running: () => running.current,
        question: "L'appel a des modifications non enregistrées. Les enregistrer avant de quitter ?",
      }),
    [],
  );

  if (!now || !day || (loading && !state && !error)) {
    return (
      <div className={styles.page} data-loading>
        <Loading text="Chargement des cours..." />
      </div>
    );
  }

  const statusOf = (c: Course) => courseStatus(c, now, state?.saved ?? {});
  const { previous, next } = state ? neighbourDays(state.week, day, now) : {};
  // Another day or course replaces the sheet: pending marks are saved first, or the teacher stays.
  const moveTo = async (target: Date | undefined) => {
    if (!target || !(await confirmLeave())) return;
    setSelected(null);
    setDay(target);
  };
  const choose = async (c: Course) => {
    if (c.id === selected || !(await confirmLeave())) return;
    setSelected(c.id);
  };
  const courses = state?.courses ?? [];
  const index = course ? courses.indexOf(course) : -1;

  // Writes the pending marks; answers whether nothing is left unsaved. A failure keeps them.
  const validate = (): Promise<boolean> => {
    if (running.current) return running.current;
    if (!course || view.kind !== "sheet") return Promise.resolve(true);
    const request = validateRequest(course.id, dayKey(course.start), view.sheet, pending, nextId.current);
    if (!request) {
      setPending(new Map());
      return Promise.resolve(true);
    }
    setSaving(true);
    const run = saveAttendanceSheet(request).then(
      () => {
        setPending(new Map());
        live.current.pending = new Map();
        markSaved(course.id, true);
        reread(course).catch(showError);
        return true;
      },
      (failure) => {
        showError(failure);
        return false;
      },
    );
    running.current = run;
    return run.finally(() => {
      running.current = null;
      setSaving(false);
    });
  };
  live.current.validate = validate;

  const toggleDone = async () => {
    if (!course || view.kind !== "sheet" || !view.sheet.saveMetadata || switchSaving.current) return;
    const on = statusOf(course) === "done";
    switchSaving.current = true;
    try {
      await saveAttendanceSheet(doneRequest(course.id, dayKey(course.start), view.sheet.saveMetadata, !on));
      markSaved(course.id, !on);
    } catch (failure) {
      showError(failure);
    } finally {
      switchSaving.current = false;
    }
  };

  const onTouchStart = (event: TouchEvent) => {
    swipeStart.current = event.touches[0]?.clientX ?? null;
  };
  const onTouchEnd = (event: TouchEvent) => {
    const start = swipeStart.current;
    swipeStart.current = null;
    const end = event.changedTouches[0]?.clientX;
    if (start === null || end === undefined || pickerOpen || courses.length < 2 || index < 0) return;
    if (end - start <= -50 && index < courses.length - 1) void choose(courses[index + 1]);
    if (end - start >= 50 && index > 0) void choose(courses[index - 1]);
  };

  let body;
  if (loading) {
    body = (
      <p className={styles.dayLoading} role="status">
        <LoaderCircle aria-hidden className="spin" size={20} /> Chargement des cours...
      </p>
    );
  } else if (error) {
    body = <ErrorBox message={error} onRetry={retry} />;
  } else if (courses.length === 0) {
    body = (
      <div className={styles.empty}>
        <CalendarX2 aria-hidden size={32} />
        <p>Aucun cours ce jour</p>
      </div>
    );
  } else if (!course) {
    body = <p className={styles.empty}>Selectionnez un cours</p>;
  } else if (view.kind === "loading" || view.kind === "none") {
    body = <Loading text="Chargement de la feuille d'appel..." />;
  } else if (view.kind === "error") {
    body = <ErrorBox message={view.message} />;
  } else if (view.kind === "roster") {
    body = <FallbackRoster students={view.students} className={course.className} />;
  } else if (view.sheet.students.length === 0) {
    body = <p className={styles.empty}>Aucun eleve trouve</p>;
  } else {
    body = (
      <RollCallSheet
        course={course}
        sheet={view.sheet}
        pending={pending}
        started={hasStarted(course, now)}
        saving={saving}
        done={statusOf(course) === "done"}
        onToggle={(studentId, mark) => {
          const student = view.sheet.students.find((s) => s.id === studentId);
          if (student) setPending((p) => toggleMark(p, student, mark));
        }}
        onMinutes={(studentId, text) => setPending((p) => setMinutes(p, studentId, text))}
        onCancel={() => setPending(new Map())}
        onValidate={() => void validate()}
        onDone={toggleDone}
      />
    );
  }

  return (
    <div className={styles.page} onTouchStart={onTouchStart} onTouchEnd={onTouchEnd}>
      <h1 className="visually-hidden">Faire l'appel</h1>
      <div className={styles.dayHeader}>
        <NavButton label="Jour précédent" disabled={!previous} onClick={() => void moveTo(previous)}>
          <ChevronLeft aria-hidden size={18} />
        </NavButton>
        <h2 className={styles.dayTitle}>{longDayTitle(day)}</h2>
        <NavButton label="Jour suivant" disabled={!next} onClick={() => void moveTo(next)}>
          <ChevronRight aria-hidden size={18} />
        </NavButton>
      </div>
      {!loading && !error && courses.length > 0 &&
        (width >= 768 ? (
          <CourseTabs courses={courses} selected={course} statusOf={statusOf} onSelect={(c) => void choose(c)} />
        ) : (
          <CoursePicker
            courses={courses}
            selected={course}
            statusOf={statusOf}
            onSelect={(c) => void choose(c)}
            open={pickerOpen}
            onOpen={setPickerOpen}
          />
        ))}
      {body}
    </div>
  );
}
