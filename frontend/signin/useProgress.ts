import { useCallback, useEffect, useRef, useState } from "react";

import { milestoneTick, TICK_MS, timeProgress, type MilestoneState, type Progress } from "./progress";

const IDLE: Progress = { percent: 0, text: "" };

// The progress shown while `busy`: time mode until `milestone` is first given, then milestones.
// Returns the progress and the function that reports a milestone (100 completes).
export function useProgress(busy: boolean): [Progress, (percent: number, text: string) => void] {
  const [progress, setProgress] = useState<Progress>(IDLE);
  const milestone = useRef<MilestoneState | null>(null);

  useEffect(() => {
    // A milestone reported in the same step that set busy is kept; the next run starts clean.
    if (!busy) {
      milestone.current = null;
      setProgress(IDLE);
      return;
    }
    const started = Date.now();
    const tick = () => {
      if (milestone.current) {
        milestone.current = milestoneTick(milestone.current);
        setProgress({ percent: milestone.current.shown, text: milestone.current.text });
      } else {
        setProgress(timeProgress((Date.now() - started) / 1000));
      }
    };
    tick();
    const timer = setInterval(tick, TICK_MS);
    return () => clearInterval(timer);
  }, [busy]);

  // Stable, so that a subscription made with it lasts across the ticks' renders.
  const report = useCallback((percent: number, text: string) => {
    const shown = milestone.current?.shown ?? 0;
    milestone.current = { target: percent, shown: percent >= 100 ? 100 : shown, text };
  }, []);
  return [progress, report];
}
