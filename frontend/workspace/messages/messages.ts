import type { DiscussionItem, DiscussionList, DiscussionMessage, DiscussionRecipient } from "../../host/commands";
import { parseSchoolDate, shortDate, timeText } from "../shared/dates";

export function discussionItems(list: DiscussionList | DiscussionItem[] | null | undefined): DiscussionItem[] {
  if (Array.isArray(list)) return list;
  return Array.isArray(list?.items) ? list!.items : [];
}

// The stable id a discussion is read and answered by.
export const discussionId = (d: DiscussionItem) => d.participantsMessageID ?? d.id ?? "";

export const countText = (n: number | undefined) => (n && n > 0 ? `${n} ${n > 1 ? "messages" : "message"}` : null);

// "3 mars 2025"; nothing for a text that is not a date.
export function listDate(text: string | undefined): string | null {
  const date = parseSchoolDate(text);
  return date ? `${shortDate(date)} ${date.getFullYear()}` : null;
}

// "3 mars à 14:05"; the text as it came when it is not a date.
export function messageDate(text: string): string {
  const date = parseSchoolDate(text);
  return date ? `${shortDate(date)} à ${timeText(date)}` : text;
}

export interface ThreadMessage {
  author: string;
  date: string;
  content: string;
}

// Oldest first, each with an author name, a date text and a content (empty when missing).
export function threadMessages(sents: DiscussionMessage[] | undefined): ThreadMessage[] {
  return (sents ?? [])
    .map((m) => ({
      author: typeof m.author === "string" ? m.author : (m.author?.name ?? ""),
      date: m.creationDate ?? m.date ?? "",
      content: typeof m.content === "string" ? m.content : "",
    }))
    .reverse();
}

const pad = (n: number) => String(n).padStart(2, "0");
export const schoolDateTime = (d: Date) =>
  `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}`;

export const RECIPIENT_TABS = [
  { kind: 3, label: "Professeurs" },
  { kind: 4, label: "Élèves" },
  { kind: 34, label: "Personnels" },
] as const;

const collator = new Intl.Collator("fr");

// The tabs with someone in them (all three when none has), and the one to open on.
export function recipientTabs(lists: Record<number, DiscussionRecipient[]>): { tabs: number[]; active: number } {
  const filled = RECIPIENT_TABS.map((t) => t.kind).filter((k) => (lists[k]?.length ?? 0) > 0);
  const tabs = filled.length ? filled : RECIPIENT_TABS.map((t) => t.kind);
  return { tabs, active: tabs.includes(3) ? 3 : tabs[0] };
}

export function classNames(list: DiscussionRecipient[]): string[] {
  return [...new Set(list.map((r) => r.className).filter((c): c is string => !!c))].sort(collator.compare);
}

// Name or class containing the search (any case), within the chosen class; pupils by name.
export function filterRecipients(list: DiscussionRecipient[], kind: number, search: string, classFilter: string): DiscussionRecipient[] {
  const needle = search.trim().toLowerCase();
  const shown = list.filter(
    (r) =>
      (!needle || r.name.toLowerCase().includes(needle) || (r.className ?? "").toLowerCase().includes(needle)) &&
      (!classFilter || r.className === classFilter),
  );
  return kind === 4 ? shown.sort((a, b) => collator.compare(a.name, b.name)) : shown;
}

// The people of a list that a name (and a class, for a pupil) designates.
export function matchRecipient(list: DiscussionRecipient[], name: string, className?: string): DiscussionRecipient[] {
  const named = list.filter((r) => r.name === name);
  if (!className || named.length < 2) return named;
  const inClass = named.filter((r) => r.className === className);
  return inClass.length ? inClass : named;
}

export const sameRecipient = (a: DiscussionRecipient, b: DiscussionRecipient) => a.id === b.id && a.kind === b.kind;
