import { ChevronDown, ChevronLeft, ChevronRight, CircleCheck, Clock } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";

import { timeText } from "../shared/dates";
import { ClassChip } from "../shared/EntityLink";
import { courseTime, type Course, type CourseStatus } from "./courses";
import week from "../shared/week.module.css";
import styles from "./attendance.module.css";

interface CourseNavProps {
  courses: Course[];
  selected: Course | undefined;
  statusOf(course: Course): CourseStatus;
  onSelect(course: Course): void;
}

// A square arrow button of the day and course navigation, as the week header's.
export function NavButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className={`${week.navButton} ${styles.navButton}`} aria-label={label} title={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function StatusMark({ status }: { status: CourseStatus }) {
  if (status === "done") return <CircleCheck aria-label="Appel fait" role="img" className={styles.doneMark} size={16} />;
  if (status === "pending") return <Clock aria-label="Appel a faire" role="img" className={styles.pendingMark} size={16} />;
  return null;
}

// From 768 px: the day's courses as a row of tabs.
export function CourseTabs({ courses, selected, statusOf, onSelect }: CourseNavProps) {
  return (
    <div className={styles.tabs} role="tablist" aria-label="Cours du jour">
      {courses.map((course) => (
        <button
          key={course.id}
          type="button"
          role="tab"
          aria-selected={course === selected}
          className={`${styles.tab} ${course === selected ? styles.tabSelected : ""}`}
          onClick={() => onSelect(course)}
        >
          <span className={styles.tabTime}>
            {courseTime(course)} <StatusMark status={statusOf(course)} />
          </span>
          <span className={styles.tabSubject}>{course.subject || "Cours"}</span>
          <span className={styles.tabMeta}>
            {course.className && <ClassChip name={course.className} small plain />}
            {course.room && <span>· {course.room}</span>}
          </span>
        </button>
      ))}
    </div>
  );
}

// Below 768 px: previous and next course around a button that opens the list of the day.
export function CoursePicker({
  courses,
  selected,
  statusOf,
  onSelect,
  open,
  onOpen: setOpen,
}: CourseNavProps & { open: boolean; onOpen(open: boolean): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const index = selected ? courses.indexOf(selected) : -1;

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    ref.current?.querySelector<HTMLElement>("[aria-current=true], li button")?.focus();
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, setOpen]);

  return (
    <div className={styles.picker} ref={ref}>
      <NavButton label="Cours précédent" disabled={index <= 0} onClick={() => onSelect(courses[index - 1])}>
        <ChevronLeft aria-hidden size={18} />
      </NavButton>
      <button type="button" className={styles.pickerButton} aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={styles.pickerTitle}>
          {selected ? `${timeText(selected.start)} ${selected.subject || "Cours"}` : ""}
          <ChevronDown aria-hidden size={16} />
        </span>
        {selected && (
          <span className={styles.tabMeta}>
            {selected.className && <ClassChip name={selected.className} small plain />}
            {selected.room && <span>· {selected.room}</span>}
          </span>
        )}
      </button>
      <NavButton label="Cours suivant" disabled={index < 0 || index >= courses.length - 1} onClick={() => onSelect(courses[index + 1])}>
        <ChevronRight aria-hidden size={18} />
      </NavButton>
      {open && (
        <ul className={styles.pickerList} aria-label="Cours du jour">
          {courses.map((course) => (
            <li key={course.id}>
              <button
                type="button"
                aria-current={course === selected}
                onClick={() => {
                  setOpen(false);
                  onSelect(course);
                }}
              >
                <span className={styles.tabTime}>
                  {courseTime(course)} <StatusMark status={statusOf(course)} />
                </span>
                <span className={styles.tabSubject}>{course.subject || "Cours"}</span>
                <span className={styles.pickerClass}>
                  {course.className}
                  {course.room ? ` · Salle ${course.room}` : ""}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
