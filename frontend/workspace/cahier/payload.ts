import type {
  CahierContent,
  CahierEntry,
  CahierHomework,
  CahierSaveHomework,
  CahierSaveRequest,
} from "../../host/commands";
import { buildDescription, homeworkDescription, splitDescription } from "../shared/cahierFormat";
import { dayKey, parseDayKey, readDay } from "../shared/dates";

// Temporary ids of new objects: one counter for the whole window, -1000 downwards.
let nextTemporaryId = -1000;
export function temporaryId(): number {
  return nextTemporaryId--;
}

export interface NewHomework {
  id: number;
  description: string;
  // yyyy-mm-dd from the date field, empty when none was chosen.
  date: string;
}

export interface Upload {
  uploadId: string;
  entityId: string;
  name: string;
  kind: number;
}

// What the teacher changed in an entry; a field left undefined was not touched.
export interface Draft {
  title?: string;
  content?: string;
  categoryKind?: number;
  newHomework: NewHomework[];
  deletedHomework: string[];
  uploads: Upload[];
  removedAttachments: string[];
}

export const emptyDraft = (): Draft => ({
  newHomework: [],
  deletedHomework: [],
  uploads: [],
  removedAttachments: [],
});

// Due dates cross the bridge as "yyyy-mm-dd" day keys; the host writes them in Pronote's own
// form, so a deadline that came with a time never gets a second one appended.
export function dueDateText(text: string): string {
  const day = readDay(text);
  return day ? dayKey(day) : (text ?? "");
}

// The date field's yyyy-mm-dd as a due date; empty without a (valid) date.
export function chosenDateText(day: string): string {
  const date = parseDayKey(day);
  return date ? dayKey(date) : "";
}

function storedHomework(item: CahierHomework, operation: 2 | 3): CahierSaveHomework {
  return {
    id: item.id,
    operation,
    description: item.description,
    date: dueDateText(item.deadline),
    difficulty: item.difficulty ?? 0,
    duration: item.duration ?? 0,
    returnKind: 0,
    themes: [],
    attachments: (item.attachments ?? []).map((a) => ({ id: a.id, name: a.name, kind: a.kind, operation: 2 })),
    forAllStudents: item.forAllStudents ?? true,
  };
}

// The title and content a save writes: typed values win, else what the stored description holds.
export function savedTexts(content: CahierContent | undefined, draft: Pick<Draft, "title" | "content">) {
  const stored = content ? splitDescription(content.description) : { title: "", content: "" };
  return { title: draft.title ?? stored.title, content: draft.content ?? stored.content };
}

// The one-entry save request. Stored homework is always listed: deleted items with operation 3,
// kept ones with operation 2 so the list Pronote receives is complete, then the new ones.
export function buildSaveRequest(
  courseId: string,
  weekNumber: number,
  entry: CahierEntry | null,
  draft: Draft,
  newIds: { entry: number; content: number },
): CahierSaveRequest {
  const content = entry?.contents?.[0];
  const texts = savedTexts(content, draft);
  const category =
    draft.categoryKind !== undefined
      ? { id: 0, kind: draft.categoryKind }
      : content
        ? { id: content.category?.id ?? 0, kind: content.category?.kind ?? 0 }
        : { id: 0, kind: 0 };
  const attachments = [
    ...(content?.attachments ?? []).map((a) => ({
      id: a.id,
      name: a.name,
      kind: a.kind,
      operation: draft.removedAttachments.includes(a.id) ? 3 : 2,
    })),
    ...draft.uploads.map((u) => ({ id: u.entityId, name: u.name, kind: u.kind, operation: 1 })),
  ];
  const stored = entry?.homework ?? [];
  const homework: CahierSaveHomework[] = [
    ...stored.filter((h) => draft.deletedHomework.includes(h.id)).map((h) => storedHomework(h, 3)),
    ...stored.filter((h) => !draft.deletedHomework.includes(h.id)).map((h) => storedHomework(h, 2)),
    ...draft.newHomework.map((h) => ({
      id: h.id,
      operation: 1,
      description: homeworkDescription(h.description),
      date: chosenDateText(h.date),
      difficulty: 0,
      duration: 0,
      returnKind: 0,
      themes: [],
      attachments: [],
      forAllStudents: true,
    })),
  ];
  return {
    courseId,
    weekNumber,
    entries: [
      {
        id: entry?.id || newIds.entry,
        operation: entry?.id ? 2 : 1,
        published: false,
        noteNextSession: entry?.noteNextSession ?? "",
        privateComment: entry?.privateComment ?? "",
        contents: [
          {
            id: content?.id || newIds.content,
            operation: content?.id ? 2 : 1,
            category,
            educationalPath: content?.educationalPath ?? -1,
            themes: content?.themes ?? [],
            description: buildDescription(texts.title, texts.content),
            attachments,
          },
        ],
        homework,
      },
    ],
    uploadedFiles: draft.uploads.map(({ uploadId, entityId, name, kind }) => ({ uploadId, entityId, name, kind })),
  };
}
