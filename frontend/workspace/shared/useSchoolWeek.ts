import { useEffect, useRef, useState } from "react";

import { useAuth } from "../../app/auth";
import type { PeriodSummary } from "../../host/commands";
import { mondayOf } from "./dates";
import { workspaceLists } from "./listsCache";
import { readSchoolNow } from "./schoolClock";

// The school's today, the Monday of the week a page shows (`first` picks it from today; this
// week by default) and the periods offered by the week picker.
export function useSchoolWeek(first: (today: Date) => Date = mondayOf) {
  const { activeProfileId } = useAuth();
  const [today, setToday] = useState<Date | null>(null);
  const [monday, setMonday] = useState<Date | null>(null);
  const [periods, setPeriods] = useState<PeriodSummary[]>(() => workspaceLists.cached().periods ?? []);
  const firstRef = useRef(first);
  firstRef.current = first;

  useEffect(() => {
    readSchoolNow().then((now) => {
      setToday(now);
      setMonday(firstRef.current(now));
    });
    workspaceLists.use(activeProfileId ?? "");
    workspaceLists.readPeriods().then(setPeriods, () => setPeriods([]));
  }, [activeProfileId]);

  return { today, monday, setMonday, periods };
}
