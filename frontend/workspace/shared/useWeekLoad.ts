import { useCallback, useEffect, useRef, useState } from "react";

import { describeError, type ErrorDescription } from "../../assistant/wording";

// The data of the week a page shows, read again whenever its Monday changes. What was shown stays
// while the next week loads (`reloading`), an answer for a week no longer shown is dropped, and
// `firstLoad` holds until the first answer, good or bad.
export function useWeekLoad<T>(monday: Date | null, read: (monday: Date) => Promise<T>, empty: T) {
  const [data, setData] = useState<T>(empty);
  const [firstLoad, setFirstLoad] = useState(true);
  const [reloading, setReloading] = useState(false);
  const [error, setError] = useState<ErrorDescription | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  // Ends the latest read: its answer is dropped once another week, or a retry, is asked for.
  const cancel = useRef<() => void>(() => undefined);

  const load = useCallback((week: Date) => {
    cancel.current();
    let live = true;
    cancel.current = () => {
      live = false;
    };
    setError(null);
    setReloading(true);
    readRef.current(week)
      .then(
        (result) => live && setData(result),
        (failure) => live && setError(describeError(failure)),
      )
      .finally(() => {
        if (!live) return;
        setFirstLoad(false);
        setReloading(false);
      });
  }, []);

  useEffect(() => {
    if (monday) load(monday);
    return () => cancel.current();
  }, [monday, load]);

  // "Réessayer" reads the shown week again.
  const retry = useCallback(() => {
    if (monday) load(monday);
  }, [monday, load]);

  return { data, setData, firstLoad, reloading, error, retry };
}
