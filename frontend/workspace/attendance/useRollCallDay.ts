import { useCallback, useEffect, useRef, useState } from "react";

import { fetchTimetable, savedRollCalls } from "../../host/commands";
import { describeError } from "../../assistant/wording";
import { dayKey, mondayOf } from "../shared/dates";
import { coursesOfDay, pickCourse, type Course, type Preselection } from "./courses";

export interface DayState {
  // The week the day belongs to, as the timetable answered it.
  week: unknown;
  courses: Course[];
  // "Appel fait" values saved from this program, by course id.
  saved: Record<string, boolean>;
}

// Loads the day's courses (the week's lessons cached by Monday while the page is open) and picks
// the course to show: the one a link asks for on the first load only, else the first.
export function useRollCallDay(day: Date | null, preselection: Preselection | null) {
  const weeks = useRef(new Map<string, unknown>());
  const firstLoad = useRef(true);
  const [state, setState] = useState<DayState | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!day) return;
    let live = true;
    setLoading(true);
    setError(null);
    const key = dayKey(mondayOf(day));
    const cached = weeks.current.get(key);
    const week: Promise<unknown> = cached
      ? Promise.resolve(cached)
      : fetchTimetable(dayKey(day)).then((result) => {
          const list = Array.isArray(result) ? result : (result?.classes ?? result);
          weeks.current.set(key, list);
          return list;
        });
    // A roll call the host cannot vouch for stays unknown: no answer means nothing saved.
    const saved = savedRollCalls(dayKey(day)).catch(() => ({}));
    Promise.all([week, saved]).then(
      ([list, calls]) => {
        if (!live) return;
        const courses = coursesOfDay(list, day);
        setState({ week: list, courses, saved: { ...(calls ?? {}) } });
        setSelected(pickCourse(courses, firstLoad.current ? preselection : null)?.id ?? null);
        firstLoad.current = false;
        setLoading(false);
      },
      (failure) => {
        if (!live) return;
        setError(describeError(failure).message || "Impossible de charger les cours");
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
    // The preselection is read once, on the first load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [day, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const markSaved = useCallback((courseId: string, done: boolean) => {
    setState((current) => (current ? { ...current, saved: { ...current.saved, [courseId]: done } } : current));
  }, []);

  return { state, loading, error, selected, setSelected, retry, markSaved };
}
