// What the menu of a person's or class's name offers, and where it goes on screen.

export type EntityKind = "student" | "teacher" | "class";

export type MenuAction =
  | { type: "navigate"; to: string }
  | { type: "evolution" }
  | { type: "compose"; recipientKind: number };

export interface Entity {
  kind: EntityKind;
  name: string;
  className?: string;
  classId?: string;
}

const query = (fields: Record<string, string | undefined>) =>
  Object.entries(fields)
    .filter(([, v]) => v)
    .map(([k, v]) => `${k}=${encodeURIComponent(v!)}`)
    .join("&");

const classQuery = (classId?: string, className?: string) =>
  classId ? { classId } : className ? { class: className } : {};

export function menuItems(entity: Entity, route: string): Array<{ label: string; action: MenuAction }> {
  const { kind, name, className, classId } = entity;
  const items: Array<{ label: string; action: MenuAction }> = [];
  if (kind === "student") {
    if (route !== "/bulletin")
      items.push({
        label: "Voir le bulletin",
        action: { type: "navigate", to: `/bulletin?${query({ student: name, ...classQuery(classId, className) })}` },
      });
    if (route !== "/grades" && (classId || className))
      items.push({ label: "Voir les notes", action: { type: "navigate", to: `/grades?${query(classQuery(classId, className))}` } });
    items.push({ label: "Voir l'évolution", action: { type: "evolution" } });
    items.push({ label: "Envoyer un message", action: { type: "compose", recipientKind: 4 } });
  } else if (kind === "teacher") {
    items.push({ label: "Envoyer un message", action: { type: "compose", recipientKind: 3 } });
  } else if (route !== "/grades") {
    items.push({ label: "Voir les notes", action: { type: "navigate", to: `/grades?${query(classId ? { classId } : { class: name })}` } });
  }
  return items;
}

interface Box {
  left: number;
  top: number;
  bottom: number;
}

const GAP = 4;
const MARGIN = 8;

// Below the name when it fits there or there is more room below than above; kept in the window.
export function placeMenu(box: Box, size: { width: number; height: number }, view: { width: number; height: number }) {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));
  const left = clamp(box.left, MARGIN, view.width - size.width - MARGIN);
  const below = view.height - box.bottom - GAP;
  const above = box.top - GAP;
  const top = below >= size.height || below >= above ? box.bottom + GAP : box.top - GAP - size.height;
  return { left, top: clamp(top, MARGIN, view.height - size.height - MARGIN) };
}
