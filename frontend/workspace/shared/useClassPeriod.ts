import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router";

import { useAuth } from "../../app/auth";
import type { TeacherClass } from "../../host/commands";
import { chooseClass } from "./classSelection";
import { workspaceLists } from "./listsCache";
import { pickSelection, readSelection, writeSelection } from "./selectionMemory";

// The class and period a page shows: from the address, else the remembered selection, else the
// first of each list. `accept` narrows the classes offered (the report card takes classes only).
export function useClassPeriod(accept: (c: TeacherClass) => boolean = () => true) {
  const { activeProfileId } = useAuth();
  const [params] = useSearchParams();
  const start = useRef(pickSelection(params, readSelection(activeProfileId)));
  const acceptRef = useRef(accept);
  workspaceLists.use(activeProfileId ?? "default");
  const cached = workspaceLists.cached();

  const [classes, setClasses] = useState<TeacherClass[]>(() => (cached.classes ?? []).filter(accept));
  const [periods, setPeriods] = useState<string[]>(() => (cached.periods ?? []).map((p) => p.name));
  const [classId, setClassId] = useState<string | null>(() =>
    cached.classes
      ? chooseClass(cached.classes.filter(accept), start.current.classId, [params.get("class") ?? undefined, start.current.className]).id
      : null,
  );
  const [period, setPeriodState] = useState<string>(start.current.period ?? "");
  const [loadingClasses, setLoading] = useState(!cached.classes);
  const [classError, setClassError] = useState<unknown>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    setLoading(true);
    workspaceLists.readClasses().then(
      (all) => {
        if (!live) return;
        const list = all.filter(acceptRef.current);
        setClasses(list);
        setLoading(false);
        setClassId((current) => {
          if (current && list.some((c) => c.id === current)) return current;
          const chosen = chooseClass(list, start.current.classId, [params.get("class") ?? undefined, start.current.className]);
          if (chosen.byName && chosen.id) writeSelection(activeProfileId, { classId: chosen.id });
          return chosen.id;
        });
      },
      (failure) => {
        if (!live) return;
        setLoading(false);
        setClassError(failure);
      },
    );
    workspaceLists.readPeriods().then(
      (list) => {
        if (!live) return;
        setPeriods(list.map((p) => p.name));
        setPeriodState((current) => current || list[0]?.name || "");
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // The address is read once, at opening; later changes are the page's own rewrites.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeProfileId, attempt]);

  const pickClass = useCallback(
    (id: string) => {
      setClassId(id);
      const name = classes.find((c) => c.id === id)?.name;
      writeSelection(activeProfileId, { classId: id, ...(name ? { className: name } : {}) });
    },
    [classes, activeProfileId],
  );
  const pickPeriod = useCallback(
    (name: string) => {
      setPeriodState(name);
      writeSelection(activeProfileId, { period: name });
    },
    [activeProfileId],
  );
  const retryClasses = useCallback(() => {
    setClassError(null);
    setAttempt((n) => n + 1);
  }, []);

  const selectedClass = useMemo(() => classes.find((c) => c.id === classId) ?? null, [classes, classId]);
  return { classes, periods, classId, selectedClass, period, pickClass, pickPeriod, loadingClasses, classError, retryClasses };
}
