import { useEffect, useRef, useState, type ReactNode } from "react";

import styles from "./shared.module.css";
import { HINT, SwipeTracker, type SwipeAction } from "./swipe";

const coarsePointer = () => typeof window.matchMedia === "function" && window.matchMedia("(pointer: coarse)").matches;

// Content that follows a horizontal swipe on touch screens and asks for the next or previous
// item when released far enough. Vertical gestures stay the page's scroll. `enter` names the move
// that brought the current content, which then slides in from that side.
export function SwipeDetector({
  onSwipe,
  disabled = false,
  enter = null,
  children,
}: {
  onSwipe(action: SwipeAction): void;
  disabled?: boolean;
  enter?: SwipeAction | null;
  children: ReactNode;
}) {
  const area = useRef<HTMLDivElement>(null);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const onSwipeRef = useRef(onSwipe);
  onSwipeRef.current = onSwipe;
  const active = !disabled && coarsePointer();

  useEffect(() => {
    const element = area.current;
    if (!active || !element) return;
    const tracker = new SwipeTracker();
    const onStart = (e: TouchEvent) => {
      if (e.touches.length !== 1) return tracker.cancel();
      tracker.start(e.touches[0].clientX, e.touches[0].clientY);
    };
    const onMove = (e: TouchEvent) => {
      const moved = tracker.move(e.touches[0].clientX, e.touches[0].clientY);
      if (moved === null) return;
      e.preventDefault();
      setDragging(true);
      setOffset(moved);
    };
    const release = (action: SwipeAction | null) => {
      setDragging(false);
      setOffset(0);
      if (action) onSwipeRef.current(action);
    };
    const onEnd = () => release(tracker.end());
    const onCancel = () => {
      tracker.cancel();
      release(null);
    };
    element.addEventListener("touchstart", onStart, { passive: true });
    // Not passive: a swipe keeps the page from scrolling underneath.
    element.addEventListener("touchmove", onMove, { passive: false });
    element.addEventListener("touchend", onEnd);
    element.addEventListener("touchcancel", onCancel);
    return () => {
      element.removeEventListener("touchstart", onStart);
      element.removeEventListener("touchmove", onMove);
      element.removeEventListener("touchend", onEnd);
      element.removeEventListener("touchcancel", onCancel);
    };
  }, [active]);

  const enterClass = enter === "next" ? styles.enterFromRight : enter === "previous" ? styles.enterFromLeft : "";
  return (
    <div ref={area} className={styles.swipeArea}>
      <div
        className={`${active ? styles.swipeContent : ""} ${enterClass} ${dragging ? "" : styles.springBack}`}
        style={offset ? { transform: `translateX(${offset}px)` } : undefined}
      >
        {children}
      </div>
      {Math.abs(offset) > HINT && (
        <span aria-hidden className={`${styles.swipeHint} ${offset < 0 ? styles.swipeHintRight : styles.swipeHintLeft}`} />
      )}
    </div>
  );
}
