import { useEffect, useRef, useState } from "react";

import { announcement } from "./navigation";

export const FOCUS_DELAY_MS = 80;

// After each change of page: announce it, then move focus into the main area (its first h1 or
// h2, else the area itself) once the page has drawn. A quicker change cancels the pending move.
export function useRouteFocus(pathname: string) {
  const mainRef = useRef<HTMLElement>(null);
  const [spoken, setSpoken] = useState("");

  useEffect(() => {
    const text = announcement(pathname);
    if (text) setSpoken(text);
    const timer = setTimeout(() => {
      const main = mainRef.current;
      if (!main) return;
      const target = main.querySelector<HTMLElement>("h1, h2") ?? main;
      if (!target.hasAttribute("tabindex") && target.tabIndex < 0) target.setAttribute("tabindex", "-1");
      target.focus();
    }, FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [pathname]);

  return { mainRef, spoken };
}
