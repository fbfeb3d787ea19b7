import { describe, expect, it } from "vitest";

import { SwipeTracker } from "./swipe";

// A touch from (100, 100) through the given points, then released.
function gesture(points: Array<[number, number]>) {
  const tracker = new SwipeTracker();
  tracker.start(100, 100);
  const offsets = points.map(([x, y]) => tracker.move(x, y));
  return { offsets, action: tracker.end() };
}

describe("swipe recogniser", () => {
  it.each<[string, Array<[number, number]>, Array<number | null>, "next" | "previous" | null]>([
    ["a move to the left of 50 px shows the next item", [[80, 101], [50, 102]], [-20, -50], "next"],
    ["a move to the right of 60 px shows the previous one", [[120, 100], [160, 100]], [20, 60], "previous"],
    ["a move of 49 px springs back", [[70, 100], [51, 100]], [-30, -49], null],
    ["the content follows the finger at most 120 px", [[40, 100], [-100, 100]], [-60, -120], "next"],
    ["moves under 8 px on both axes are ignored", [[107, 93], [93, 107]], [null, null], null],
    ["a steep move is a scroll, even when it turns sideways later", [[110, 120], [20, 120]], [null, null], null],
    // 30 / 18 ≈ 1.67: just flat enough to be a swipe.
    ["a move of ratio 1/0.6 is a swipe", [[70, 118]], [-30], null],
    ["a move slightly steeper than that is a scroll", [[70, 119], [0, 119]], [null, null], null],
    ["a purely horizontal move is a swipe", [[90, 100], [30, 100]], [-10, -70], "next"],
    ["the first clear move decides: a swipe stays a swipe", [[80, 100], [60, 160]], [-20, -40], null],
  ])("%s", (_, points, offsets, action) => {
    expect(gesture(points)).toEqual({ offsets, action });
  });

  it("forgets a cancelled touch and starts afresh with the next", () => {
    const tracker = new SwipeTracker();
    tracker.start(100, 100);
    tracker.move(20, 100);
    tracker.cancel();
    expect(tracker.end()).toBeNull();
    expect(tracker.move(0, 100)).toBeNull();
    tracker.start(0, 0);
    tracker.move(0, 30);
    expect(tracker.end()).toBeNull();
    tracker.start(0, 0);
    tracker.move(60, 0);
    expect(tracker.end()).toBe("previous");
  });
});
