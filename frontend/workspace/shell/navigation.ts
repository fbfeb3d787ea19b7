// What the frame shows for each path: titles, parents, announcements, entries and badges.

export interface PageTitle {
  title: string;
  parent?: string;
}

export const PAGE_TITLES: Record<string, PageTitle> = {
  "/apercu": { title: "Aperçu" },
  "/appel": { title: "Faire l'appel" },
  "/timetable": { title: "Emploi du temps" },
  "/cahier-de-textes": { title: "Cahier de textes" },
  "/grades": { title: "Notes" },
  "/bulletin": { title: "Bulletins" },
  "/messages": { title: "Messages" },
  "/settings": { title: "Paramètres" },
  "/accessibility": { title: "Accessibilité", parent: "/settings" },
};

export const FALLBACK_TITLE = "Quorvane";

export function pageTitle(path: string): PageTitle {
  return PAGE_TITLES[path] ?? { title: FALLBACK_TITLE };
}

// Spoken after a change of page. The settings page says nothing new: arriving there is announced
// by its own content.
export function announcement(path: string): string | null {
  if (path === "/settings") return null;
  const entry = PAGE_TITLES[path];
  return entry ? `Page ${entry.title}` : null;
}

export const SIDE_ENTRIES = [
  { label: "Apercu", path: "/apercu" },
  { label: "Faire l'appel", path: "/appel" },
  { label: "EDT", path: "/timetable" },
  { label: "Cahier de textes", path: "/cahier-de-textes" },
  { label: "Notes", path: "/grades" },
  { label: "Bulletins", path: "/bulletin" },
  { label: "Messages", path: "/messages" },
] as const;

export const INFO_ENTRIES = [
  { label: "Emploi du temps", path: "/timetable" },
  { label: "Cahier de textes", path: "/cahier-de-textes" },
  { label: "Notes", path: "/grades" },
  { label: "Bulletins", path: "/bulletin" },
  { label: "Messages", path: "/messages" },
] as const;

// null when there is nothing to show.
export function badgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? "99+" : String(count);
}

export function unreadTotal(list: unknown): number {
  const items = Array.isArray(list)
    ? list
    : list && typeof list === "object" && Array.isArray((list as { items?: unknown }).items)
      ? (list as { items: unknown[] }).items
      : [];
  return items.reduce<number>((sum, item) => {
    const n = (item as { numberOfMessagesUnread?: unknown } | null)?.numberOfMessagesUnread;
    return sum + (typeof n === "number" && n > 0 ? n : 0);
  }, 0);
}

export const LEGACY_PATHS = ["/chatbot", "/chat", "/vocal", "/help"];
