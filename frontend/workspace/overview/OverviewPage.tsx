import { CalendarDays, CircleCheck, Clock, ClipboardCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useNavigate } from "react-router";

import {
  fetchDiscussionsList, fetchPendingTasks, fetchTimetable, savedRollCalls, type DiscussionItem, type PendingItem,
} from "../../host/commands";
import { lessonColourKey, subjectColour } from "../shared/colours";
import { dayKey, longDayTitle, timeText } from "../shared/dates";
import { ClassChip } from "../shared/EntityLink";
import { readSchoolNow } from "../shared/schoolClock";
import { useToasts } from "../shared/toasts";
import {
  discussionDay, isOngoing, newestDiscussions, nextLesson, pendingLabel, pendingLink, rollCallLink,
  todaysLessons, todaysRollCalls, type Lesson,
} from "./overview";
import styles from "./overview.module.css";

type Load<T> = { state: "loading" } | { state: "ready"; value: T } | { state: "failed" };

export default function OverviewPage() {
  const { showError } = useToasts();
  const [now, setNow] = useState<Date | null>(null);
  const [lessons, setLessons] = useState<Load<Lesson[]>>({ state: "loading" });
  const [discussions, setDiscussions] = useState<Load<DiscussionItem[]>>({ state: "loading" });
  const [pending, setPending] = useState<Load<PendingItem[]>>({ state: "loading" });
  // Roll calls saved from this program today; one the host cannot vouch for is never shown done.
  const [saved, setSaved] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let live = true;
    readSchoolNow().then((opened) => {
      if (!live) return;
      setNow(opened);
      savedRollCalls(dayKey(opened)).then(
        (calls) => live && setSaved(new Set(Object.keys(calls ?? {}).filter((id) => calls[id] === true))),
        () => undefined,
      );
      fetchTimetable(dayKey(opened)).then(
        (t) => live && setLessons({ state: "ready", value: todaysLessons(t, opened) }),
        () => live && setLessons({ state: "failed" }),
      );
      fetchDiscussionsList().then(
        (list) => live && setDiscussions({ state: "ready", value: newestDiscussions(list, Infinity) }),
        (failure) => {
          if (!live) return;
          setDiscussions({ state: "ready", value: [] });
          showError(failure);
        },
      );
      fetchPendingTasks().then(
        (tasks) => live && setPending({ state: "ready", value: tasks?.pendingCahier ?? [] }),
        (failure) => {
          if (!live) return;
          setPending({ state: "ready", value: [] });
          showError(failure);
        },
      );
    });
    return () => {
      live = false;
    };
  }, [showError]);

  return (
    <div className={styles.page}>
      <h1 className="visually-hidden">Aperçu</h1>
      <NextLessonCard lessons={lessons} now={now} />
      <div className={styles.columns}>
        <TimelineCard lessons={lessons} now={now} />
        <div className={styles.stack}>
          <RollCallsCard lessons={lessons} now={now} saved={saved} />
          <PendingCahierCard pending={pending} now={now} />
        </div>
      </div>
      <DiscussionsCard discussions={discussions} />
    </div>
  );
}

function Placeholder({ lines = 2 }: { lines?: number }) {
  return (
    <div aria-hidden data-loading className={styles.placeholder}>
      {Array.from({ length: lines }, (_, i) => (
        <span key={i} />
      ))}
    </div>
  );
}

function NextLessonCard({ lessons, now }: { lessons: Load<Lesson[]>; now: Date | null }) {
  const navigate = useNavigate();
  if (lessons.state === "loading" || !now)
    return (
      <section className={styles.card}>
        <Placeholder lines={3} />
      </section>
    );
  if (lessons.state === "failed")
    return (
      <section className={styles.card}>
        <p className={styles.empty}>Impossible de charger l'emploi du temps</p>
      </section>
    );
  const next = nextLesson(lessons.value, now);
  if (!next)
    return (
      <section className={styles.card}>
        <p className={styles.empty}>
          <Clock aria-hidden size={20} /> Aucun cours restant aujourd'hui
        </p>
      </section>
    );
  const { lesson, ongoing } = next;
  return (
    <section className={`${styles.card} ${styles.nextCard} ${ongoing ? styles.ongoingCard : ""}`}>
      <div className={styles.nextText}>
        <span className={ongoing ? styles.labelOngoing : styles.labelNext}>{ongoing ? "En cours" : "Prochain cours"}</span>
        <h2 className={styles.nextSubject}>{lesson.subject || "Cours"}</h2>
        <p className={styles.nextMeta}>
          <span>
            {timeText(lesson.start)} - {timeText(lesson.end)}
          </span>
          {lesson.groups && <ClassChip name={lesson.groups} />}
          {lesson.rooms && <span>{lesson.rooms}</span>}
        </p>
      </div>
      <button
        type="button"
        className={ongoing ? styles.rollCallOngoing : styles.rollCall}
        onClick={() => navigate(rollCallLink(lesson))}
      >
        <ClipboardCheck aria-hidden size={18} /> Faire l'appel
      </button>
    </section>
  );
}

function TimelineCard({ lessons, now }: { lessons: Load<Lesson[]>; now: Date | null }) {
  const list = lessons.state === "ready" ? lessons.value : [];
  return (
    <section className={styles.card} aria-labelledby="overview-timeline">
      <h2 id="overview-timeline" className={styles.cardTitle}>
        <CalendarDays aria-hidden size={18} /> Emploi du temps
      </h2>
      {now && <p className={styles.dayTitle}>{longDayTitle(now)}</p>}
      {lessons.state === "loading" ? (
        <Placeholder lines={4} />
      ) : list.length === 0 ? (
        <p className={styles.empty}>Aucun cours aujourd'hui</p>
      ) : (
        <ol className={styles.timeline}>
          {list.map((lesson) => {
            const ongoing = now ? isOngoing(lesson, now) : false;
            const key = lessonColourKey(lesson.subject, lesson.groups);
            const colour = key ? subjectColour(key) : null;
            return (
              <li key={lesson.id} className={`${lesson.canceled ? styles.canceled : ""}`}>
                <Link to={rollCallLink(lesson)} className={styles.timelineRow}>
                  <span className={`${styles.time} ${ongoing ? styles.timeOngoing : ""}`}>{timeText(lesson.start)}</span>
                  <span className={`${styles.dotLine} ${ongoing ? styles.dotOngoing : ""}`} aria-hidden />
                  <span
                    className={`${styles.block} ${ongoing ? styles.blockOngoing : ""}`}
                    style={colour ? { background: colour.background, color: colour.text } : undefined}
                  >
                    <span className={styles.blockSubject}>
                      {(lesson.subject || "Cours").toUpperCase()}
                      {ongoing && <span className={styles.pulse} aria-hidden />}
                    </span>
                    <span className={styles.blockMeta}>
                      {lesson.groups && <ClassChip name={lesson.groups} colourKey={key ?? undefined} small plain />}
                      {lesson.rooms && <span>{lesson.rooms}</span>}
                    </span>
                  </span>
                </Link>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}

interface Row {
  key: string;
  link: string;
  label: string;
  subject: string;
  className?: string;
  done?: boolean;
}

function TaskList({ rows, more, allLink }: { rows: Row[]; more: number; allLink: string }) {
  return (
    <>
      <ul className={styles.tasks}>
        {rows.map((row) => (
          <li key={row.key}>
            <Link to={row.link} className={styles.task}>
              <span className={styles.taskText}>
                <span className={styles.taskWhen}>{row.label}</span>
                <span className={styles.taskSubject}>{row.subject}</span>
              </span>
              {row.className && <ClassChip name={row.className} small plain />}
              {row.done && <CircleCheck aria-label="Appel enregistré" className={styles.doneMark} size={18} />}
            </Link>
          </li>
        ))}
      </ul>
      <p className={styles.more}>
        {more > 0 && <span>+{more} autres</span>}
        <Link to={allLink}>Tout voir</Link>
      </p>
    </>
  );
}

function RollCallsCard({ lessons, now, saved }: { lessons: Load<Lesson[]>; now: Date | null; saved: ReadonlySet<string> }) {
  const calls = lessons.state === "ready" && now ? todaysRollCalls(lessons.value, now, saved) : [];
  const rows: Row[] = calls.slice(0, 3).map(({ lesson, done }) => ({
    key: lesson.id,
    link: rollCallLink(lesson),
    label: `${timeText(lesson.start)} - ${timeText(lesson.end)}`,
    subject: lesson.subject || "Cours",
    className: lesson.groups || undefined,
    done,
  }));
  return (
    <section className={styles.card} aria-labelledby="overview-calls">
      <h2 id="overview-calls" className={styles.cardTitle}>
        Appels du jour{calls.length > 0 ? ` (${calls.length})` : ""}
      </h2>
      {lessons.state === "loading" || !now ? (
        <Placeholder />
      ) : calls.length === 0 ? (
        <p className={styles.empty}>Aucun cours commencé aujourd'hui</p>
      ) : (
        <TaskList rows={rows} more={calls.length - rows.length} allLink="/appel" />
      )}
    </section>
  );
}

function PendingCahierCard({ pending, now }: { pending: Load<PendingItem[]>; now: Date | null }) {
  const items = pending.state === "ready" ? pending.value : [];
  const rows: Row[] = items.slice(0, 3).map((item) => ({
    key: item.id,
    link: pendingLink("/cahier-de-textes", item, now ?? new Date()),
    label: pendingLabel(item),
    subject: item.subject,
    className: item.className,
  }));
  return (
    <section className={styles.card} aria-labelledby="overview-cahier">
      <h2 id="overview-cahier" className={styles.cardTitle}>
        Cahiers non saisis{items.length > 0 ? ` (${items.length})` : ""}
      </h2>
      {pending.state === "loading" ? (
        <Placeholder />
      ) : items.length === 0 ? (
        <p className={styles.allDone}>
          <CircleCheck aria-hidden size={18} /> Tous les cahiers sont remplis
        </p>
      ) : (
        <TaskList rows={rows} more={items.length - rows.length} allLink="/cahier-de-textes" />
      )}
    </section>
  );
}

function DiscussionsCard({ discussions }: { discussions: Load<DiscussionItem[]> }) {
  const all = discussions.state === "ready" ? discussions.value : [];
  const withUnread = all.filter((d) => (d.numberOfMessagesUnread ?? 0) > 0).length;
  return (
    <section className={styles.card} aria-labelledby="overview-discussions">
      <div className={styles.cardHead}>
        <h2 id="overview-discussions" className={styles.cardTitle}>
          Discussions
          {withUnread > 0 && <span className={styles.narrowPill}>{withUnread}</span>}
        </h2>
        {all.length > 0 && <Link to="/messages">Tout voir</Link>}
      </div>
      {discussions.state === "loading" ? (
        <Placeholder />
      ) : all.length === 0 ? (
        <p className={styles.empty}>Aucune discussion</p>
      ) : (
        <ul className={styles.tiles}>
          {all.slice(0, 3).map((d, i) => (
            <li key={d.id ?? i}>
              <Link to="/messages" className={styles.tile}>
                <span className={styles.tileSubject}>{d.subject}</span>
                <span className={styles.tileMeta}>
                  <span>{discussionDay(d.date)}</span>
                  {(d.numberOfMessagesUnread ?? 0) > 0 && <span className={styles.pill}>{d.numberOfMessagesUnread}</span>}
                </span>
              </Link>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
