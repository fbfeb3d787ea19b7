import { describe, expect, test } from "vitest";

import { answerClose, type LeaveGuard } from "./windowClose";

describe("the window's close request", () => {
  const guard = (unsaved: boolean, leave: boolean | Error): LeaveGuard => ({
    hasUnsavedEdits: () => unsaved,
    confirmLeave: () => (leave instanceof Error ? Promise.reject(leave) : Promise.resolve(leave)),
  });

  test.each<[string, LeaveGuard, boolean[]]>([
    ["nothing unsaved: closes", guard(false, false), [true]],
    ["unsaved, the teacher leaves: stays, then closes", guard(true, true), [false, true]],
    ["unsaved, the teacher stays: stays", guard(true, false), [false]],
    ["unsaved, the question fails: stays", guard(true, new Error("boom")), [false]],
  ])("%s", async (_, g, expected) => {
    const answers: boolean[] = [];
    await answerClose(g, (close) => answers.push(close));
    expect(answers).toEqual(expected);
  });
});
