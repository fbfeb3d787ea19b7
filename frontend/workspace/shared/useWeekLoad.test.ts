import { act, renderHook, waitFor } from "@testing-library/react";
import { expect, test } from "vitest";

import { deferred } from "./deferred";
import { useWeekLoad } from "./useWeekLoad";

const WEEK1 = new Date(2026, 11, 7);
const WEEK2 = new Date(2026, 11, 14);

test("the shown week keeps its data while the next loads, and a late answer for a week left behind is dropped", async () => {
  const answers = new Map([WEEK1, WEEK2].map((w) => [w.getTime(), deferred<string[]>()]));
  const { result, rerender } = renderHook(({ monday }) => useWeekLoad(monday, (m) => answers.get(m.getTime())!.promise, []), {
    initialProps: { monday: WEEK1 as Date | null },
  });
  expect(result.current.firstLoad).toBe(true);

  rerender({ monday: WEEK2 });
  await act(async () => answers.get(WEEK2.getTime())!.resolve(["lundi 14"]));
  await act(async () => answers.get(WEEK1.getTime())!.resolve(["lundi 7"]));
  expect(result.current).toMatchObject({ data: ["lundi 14"], firstLoad: false, reloading: false, error: null });
});

test("a failure ends the first load with its description, and retry reads the week again", async () => {
  let calls = 0;
  const { result } = renderHook(() =>
    useWeekLoad(WEEK1, () => (++calls === 1 ? Promise.reject({ name: "Error", message: "hors ligne" }) : Promise.resolve(["ok"])), [] as string[]),
  );
  await waitFor(() => expect(result.current.firstLoad).toBe(false));
  expect(result.current.error).not.toBeNull();
  expect(result.current.data).toEqual([]);

  act(() => result.current.retry());
  await waitFor(() => expect(result.current.data).toEqual(["ok"]));
  expect(result.current.error).toBeNull();
});

test("a retry's late answer does not replace the week shown since", async () => {
  const reads: { week: Date; answer: ReturnType<typeof deferred<string[]>> }[] = [];
  const { result, rerender } = renderHook(
    ({ monday }) =>
      useWeekLoad(
        monday,
        (week) => {
          const answer = deferred<string[]>();
          reads.push({ week, answer });
          return answer.promise;
        },
        [] as string[],
      ),
    { initialProps: { monday: WEEK1 as Date | null } },
  );
  act(() => result.current.retry());
  rerender({ monday: WEEK2 });
  expect(reads.map((r) => r.week)).toEqual([WEEK1, WEEK1, WEEK2]);
  await act(async () => reads[2].answer.resolve(["lundi 14"]));
  await act(async () => reads[1].answer.resolve(["lundi 7"]));
  expect(result.current.data).toEqual(["lundi 14"]);
});
