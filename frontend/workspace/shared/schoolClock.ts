import { schoolNow } from "../../host/commands";
import { parseSchoolNow } from "./dates";

// The school's "now": asked of the host once, then advanced with this page's own monotonic
// clock, so screens agree with the times Pronote shows whatever the machine's zone. A host that
// cannot tell leaves the machine's clock in charge.

type Anchor = { wall: number; mono: number };

let anchor: Promise<Anchor | null> | null = null;

export async function readSchoolNow(): Promise<Date> {
  if (!anchor) {
    anchor = schoolNow().then(
      (answer) => {
        const wall = parseSchoolNow(answer?.now);
        return wall ? { wall: wall.getTime(), mono: performance.now() } : null;
      },
      () => null,
    );
  }
  const fixed = await anchor;
  return fixed ? new Date(fixed.wall + (performance.now() - fixed.mono)) : new Date();
}

export function resetSchoolClock(): void {
  anchor = null;
}
