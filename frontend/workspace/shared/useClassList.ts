import { useEffect, useRef, useState } from "react";

import { describeError, type ErrorDescription } from "../../assistant/wording";

// A list that belongs to a class and period (services, students): emptied when they change, read
// again, and the entry of the same name chosen again when the new list has one, else the first.
export function useClassList<T extends { name: string }>(
  classId: string | null,
  period: string,
  load: (classId: string, period?: string) => Promise<T[]>,
  initial: string,
  attempt: number,
  arrange: (list: T[]) => T[] = (list) => list,
) {
  const [list, setList] = useState<T[]>([]);
  const [chosen, setChosen] = useState(initial);
  const [readFor, setReadFor] = useState("");
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<ErrorDescription | null>(null);
  const chosenRef = useRef(chosen);
  chosenRef.current = chosen;
  const loadRef = useRef({ load, arrange });

  useEffect(() => {
    if (!classId) return;
    let live = true;
    const wanted = chosenRef.current;
    setList([]);
    setChosen("");
    setReadFor("");
    setError(null);
    setLoading(true);
    loadRef.current.load(classId, period || undefined).then(
      (answer) => {
        if (!live) return;
        const arranged = loadRef.current.arrange(answer);
        setList(arranged);
        setChosen(arranged.find((item) => item.name === wanted)?.name ?? arranged[0]?.name ?? "");
        setReadFor(`${classId}|${period}`);
        setLoading(false);
      },
      (failure) => {
        if (!live) return;
        setLoading(false);
        setError(describeError(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [classId, period, attempt]);

  // Whether the list on hand was read for the class and period shown now.
  const ready = readFor === `${classId}|${period}`;
  return { list, chosen, setChosen, loading, error, ready };
}
