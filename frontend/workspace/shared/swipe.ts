// Telling a horizontal swipe from a scroll, one touch at a time.

// Moves shorter than this on both axes are the finger settling, not a gesture yet.
export const SLOP = 8;
// A gesture steeper than this (|dx| / |dy| below 1 / 0.6) is a vertical scroll.
export const MIN_HORIZONTAL_RATIO = 1 / 0.6;
// How far the content follows the finger, and the move that counts as a swipe on release.
export const MAX_OFFSET = 120;
export const TRIGGER = 50;
// Beyond this offset the side being uncovered is tinted.
export const HINT = 20;

export type SwipeAction = "next" | "previous";

type Phase = "idle" | "pending" | "scroll" | "swipe";

export class SwipeTracker {
  private phase: Phase = "idle";
  private x0 = 0;
  private y0 = 0;
  private dx = 0;

  start(x: number, y: number): void {
    this.phase = "pending";
    this.x0 = x;
    this.y0 = y;
    this.dx = 0;
  }

  // The content's offset while it follows the finger, or null when this touch is not a swipe
  // (yet, or at all): the caller lets the page scroll then.
  move(x: number, y: number): number | null {
    if (this.phase === "idle" || this.phase === "scroll") return null;
    const dx = x - this.x0;
    const dy = y - this.y0;
    if (this.phase === "pending") {
      if (Math.abs(dx) < SLOP && Math.abs(dy) < SLOP) return null;
      if (dy !== 0 && Math.abs(dx) / Math.abs(dy) < MIN_HORIZONTAL_RATIO) {
        this.phase = "scroll";
        return null;
      }
      this.phase = "swipe";
    }
    this.dx = dx;
    return this.offset();
  }

  offset(): number {
    return this.phase === "swipe" ? Math.max(-MAX_OFFSET, Math.min(MAX_OFFSET, this.dx)) : 0;
  }

  // What the released touch asks for: a move to the left shows the next item.
  end(): SwipeAction | null {
    const swiped = this.phase === "swipe" && Math.abs(this.dx) >= TRIGGER;
    const action: SwipeAction | null = swiped ? (this.dx < 0 ? "next" : "previous") : null;
    this.cancel();
    return action;
  }

  cancel(): void {
    this.phase = "idle";
    this.dx = 0;
  }
}
