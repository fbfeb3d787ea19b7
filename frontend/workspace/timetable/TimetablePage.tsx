import { Notebook } from "lucide-react";
import { useEffect, useMemo, useState, type MouseEvent } from "react";

import { fetchTimetable, type TimetableEntry } from "../../host/commands";
import { lessonColourKey, subjectColour } from "../shared/colours";
import { addDays, dayKey, mondayOf, sameDay, shortDate } from "../shared/dates";
import { ErrorBox, Loading } from "../shared/feedback";
import { readSchoolNow } from "../shared/schoolClock";
import { useWindowWidth } from "../shared/useWindowWidth";
import { SwipeDetector } from "../shared/SwipeDetector";
import { saveAll } from "../shared/unsavedGuard";
import { useSchoolWeek } from "../shared/useSchoolWeek";
import { useWeekLoad } from "../shared/useWeekLoad";
import { WeekHeader } from "../shared/WeekHeader";
import { LessonPopover } from "./LessonPopover";
import {
  arrangeWeek,
  blockPlacement,
  HOUR_LABELS,
  isCancelled,
  isOngoing,
  lessonsOf,
  nowLinePosition,
  statusPillText,
  timeRange,
  type Lesson,
} from "./lessons";
import week from "../shared/week.module.css";
import styles from "./timetable.module.css";

const LONG_DAYS = ["Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"];
const SHORT_DAYS = ["Lun", "Mar", "Mer", "Jeu", "Ven"];

const readWeek = (monday: Date) => fetchTimetable(dayKey(monday)).then(lessonsOf);

type Popover = { lesson: Lesson; pointer: { x: number; y: number } };

export default function TimetablePage() {
  const width = useWindowWidth();
  const { today, monday, setMonday, periods } = useSchoolWeek();
  const {
    data: entries,
    setData: setEntries,
    firstLoad,
    reloading,
    error,
    retry,
  } = useWeekLoad<TimetableEntry[]>(monday, readWeek, []);
  const [popover, setPopover] = useState<Popover | null>(null);
  const [slide, setSlide] = useState<"left" | "right" | null>(null);
  const [now, setNow] = useState<Date | null>(null);

  // The highlighted moment is taken when the lessons change; it does not move by itself.
  useEffect(() => {
    readSchoolNow().then(setNow);
  }, [entries]);

  const columns = useMemo(() => arrangeWeek(entries), [entries]);

  if (!monday || !today || firstLoad) {
    return (
      <div className={styles.page} data-loading>
        <Loading text="Chargement de l'emploi du temps..." />
      </div>
    );
  }

  // The quick editor's edits are written before another week replaces its lesson.
  const moveWeek = async (by: number) => {
    if (!(await saveAll())) return;
    setEntries([]);
    setPopover(null);
    setSlide(by > 0 ? "right" : "left");
    setMonday(addDays(monday, 7 * by));
  };
  const current = sameDay(mondayOf(today), monday);
  const moment = now ?? today;
  const open = (lesson: Lesson) => (event: MouseEvent<HTMLElement>) => {
    event.stopPropagation();
    let { clientX: x, clientY: y } = event;
    if (x === 0 && y === 0) {
      const box = event.currentTarget.getBoundingClientRect();
      x = box.left + box.width / 2;
      y = box.top + box.height / 2;
    }
    setPopover({ lesson, pointer: { x, y } });
  };

  const body = error ? (
    <ErrorBox message={error.message} details={error.details} onRetry={retry} />
  ) : reloading ? (
    <Loading />
  ) : width >= 768 ? (
    <WeekGrid monday={monday} columns={columns} today={today} now={moment} current={current} wide={width >= 1280} onOpen={open} />
  ) : (
    <DayCards monday={monday} columns={columns} today={today} now={moment} onOpen={open} />
  );

  return (
    <div className={styles.page}>
      <WeekHeader
        monday={monday}
        today={today}
        periods={periods}
        onPrevious={() => void moveWeek(-1)}
        onNext={() => void moveWeek(1)}
        onToday={async () => {
          if (!(await saveAll())) return;
          setPopover(null);
          setSlide(null);
          setMonday(mondayOf(today));
        }}
        onPick={async (m) => {
          if (!(await saveAll())) return;
          setPopover(null);
          setSlide(null);
          setMonday(m);
        }}
      />
      <SwipeDetector onSwipe={(action) => void moveWeek(action === "next" ? 1 : -1)}>
        <div key={dayKey(monday)} className={slide ? week[`slide_${slide}`] : undefined}>
          {body}
        </div>
      </SwipeDetector>
      {popover && (
        <LessonPopover lesson={popover.lesson} pointer={popover.pointer} now={moment} onClose={() => setPopover(null)} />
      )}
    </div>
  );
}

function lessonStyle(lesson: Lesson) {
  const key = lessonColourKey(lesson.subject, lesson.groups);
  if (!key) return { background: "var(--bg-secondary)", borderColor: "var(--border)", color: "var(--text)" };
  const c = subjectColour(key);
  return { background: c.background, borderColor: c.accent, color: c.text };
}

// Cancelled and ongoing lessons look the same in the grid and in the day cards.
function lessonClass(base: string, lesson: Lesson, now: Date): string {
  return [base, isCancelled(lesson) ? styles.cancelled : "", isOngoing(lesson, now) ? styles.ongoing : ""].join(" ");
}

// What the grid block does not write out: its hours and, without a status, a cancellation.
function hiddenDetails(lesson: Lesson): string {
  return `, ${timeRange(lesson)}${lesson.entry.canceled && !lesson.entry.status ? ", Cours annulé" : ""},`;
}

interface ViewProps {
  monday: Date;
  columns: Lesson[][];
  today: Date;
  now: Date;
  onOpen(lesson: Lesson): (event: MouseEvent<HTMLElement>) => void;
}

function WeekGrid({ monday, columns, today, now, current, wide, onOpen }: ViewProps & { current: boolean; wide: boolean }) {
  const line = current ? nowLinePosition(now) : null;
  return (
    <div className={styles.gridWrap}>
      <div className={styles.gridHead} aria-hidden>
        <div />
        {LONG_DAYS.map((name, i) => {
          const day = addDays(monday, i);
          return (
            <div key={name} className={`${styles.dayHead} ${sameDay(day, today) ? styles.dayHeadToday : ""}`}>
              {name} <span>{shortDate(day)}</span>
            </div>
          );
        })}
      </div>
      <div className={styles.grid}>
        <div className={styles.hours} aria-hidden>
          {HOUR_LABELS.map((label, i) => (
            <span key={label} style={{ top: `${((i * 60) / 630) * 100}%` }}>
              {label}
            </span>
          ))}
        </div>
        {columns.map((lessons, i) => {
          const day = addDays(monday, i);
          const isToday = sameDay(day, today);
          return (
            <section
              key={i}
              aria-label={`${LONG_DAYS[i]} ${shortDate(day)}`}
              className={`${styles.column} ${isToday ? styles.columnToday : ""}`}
            >
              {HOUR_LABELS.map((label, h) => (
                <div key={label} className={styles.hourLine} style={{ top: `${((h * 60) / 630) * 100}%` }} />
              ))}
              {lessons.map((lesson) => {
                const place = blockPlacement(lesson.start, lesson.end);
                const status = lesson.entry.status;
                return (
                  <button
                    key={`${lesson.entry.id}-${lesson.start.getTime()}`}
                    type="button"
                    className={lessonClass(styles.block, lesson, now)}
                    style={{ top: `${place.top}%`, height: `${place.height}%`, ...lessonStyle(lesson) }}
                    data-lesson-id={lesson.entry.id}
                    onClick={onOpen(lesson)}
                  >
                    <span className={`${styles.blockLine} ${styles.blockHead}`}>
                      <strong className={styles.blockSubject}>{lesson.subject || "Cours"}</strong>
                      <span className="visually-hidden">{hiddenDetails(lesson)}</span>
                      {status &&
                        (wide ? (
                          <span className={styles.statusPill} title={status}>
                            {statusPillText(status)}
                          </span>
                        ) : (
                          <span className={styles.statusDot} title={status} />
                        ))}
                    </span>
                    {lesson.groups && <span className={styles.blockLine}>{lesson.groups}</span>}
                    {lesson.rooms && <span className={styles.blockLine}>{lesson.rooms}</span>}
                    {lesson.teachers && <span className={styles.blockLine}>{lesson.teachers}</span>}
                    {lesson.entry.lessonResourceID && <Notebook aria-hidden size={12} className={styles.cahierMark} />}
                  </button>
                );
              })}
              {isToday && line !== null && (
                <div className={styles.nowLine} style={{ top: `${line}%` }} aria-hidden />
              )}
            </section>
          );
        })}
      </div>
    </div>
  );
}

function DayCards({ monday, columns, today, now, onOpen }: ViewProps) {
  return (
    <div className={styles.cards}>
      {columns.map((lessons, i) => {
        const day = addDays(monday, i);
        const isToday = sameDay(day, today);
        return (
          <section key={i} className={`${styles.dayCard} ${isToday ? styles.dayCardToday : ""}`}>
            <h2 className={styles.dayCardTitle}>
              {SHORT_DAYS[i]} {shortDate(day)}
              {isToday && <span className={week.todayPill}>Aujourd'hui</span>}
            </h2>
            {lessons.length === 0 ? (
              <p className={styles.none}>Aucun cours</p>
            ) : (
              <ul className={styles.rows}>
                {lessons.map((lesson) => (
                  <li key={`${lesson.entry.id}-${lesson.start.getTime()}`}>
                    <button
                      type="button"
                      className={lessonClass(styles.row, lesson, now)}
                      style={{ borderLeftColor: lessonStyle(lesson).borderColor }}
                      data-lesson-id={lesson.entry.id}
                      onClick={onOpen(lesson)}
                    >
                      <span className={styles.rowHead}>
                        <strong>{lesson.subject || "Cours"}</strong>
                        {lesson.entry.canceled && !lesson.entry.status && <span className="visually-hidden">, Cours annulé</span>}
                        {lesson.entry.lessonResourceID && <Notebook aria-hidden size={12} />}
                        <span className={styles.rowTime}>{timeRange(lesson)}</span>
                      </span>
                      <span className={styles.rowMeta}>
                        {[lesson.groups, lesson.rooms, lesson.teachers].filter(Boolean).join(" · ")}
                      </span>
                      {lesson.entry.status && <span className={styles.amberPill}>{lesson.entry.status}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}
