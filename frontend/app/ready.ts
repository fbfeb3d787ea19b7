import { useEffect } from "react";

import { notifyReady } from "../host/commands";

let sent = false;

// Tells the host, once per page load, that the first real screen (sign-in, workspace frame or the
// accessible screen) has been drawn; start-up is measured to this point.
export function useFirstPaint(): void {
  useEffect(() => {
    if (sent) return;
    sent = true;
    requestAnimationFrame(() => {
      notifyReady().catch((error) => console.error("[ipc] ready notice failed", error));
    });
  }, []);
}
