import { useMemo, type MouseEvent } from "react";

import { openExternal } from "../../host/commands";
import { externalTarget, sanitizeHtml } from "./sanitize";

// Pronote rich text, sanitised. Its links never lead the window away: web and mail addresses open
// in the system's browser or mail program, the others do nothing.
export function RichText({ html, className }: { html: string; className?: string }) {
  const clean = useMemo(() => sanitizeHtml(html), [html]);
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest?.("a");
    if (!link) return;
    event.preventDefault();
    const target = externalTarget(link.getAttribute("href"));
    if (target) openExternal(target).catch((error) => console.error("[Links] could not open", error));
  };
  return <div className={className} onClick={onClick} dangerouslySetInnerHTML={{ __html: clean }} />;
}
