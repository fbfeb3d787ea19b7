import type {
  CahierContent,
  CahierEntry,
  CahierHomework,
  CahierSaveHomework,
  CahierSaveRequest,
} from "../../host/commands";
import { buildDescription, homeworkDescription, splitDescription } from "../shared/cahierFormat";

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

// A day/month/year text (with or without a time after it) as Pronote reads a due date:
// "d/m/yyyy 0:0:0", the time written once.
export function dueDateText(text: string): string {
  const m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})/.exec(text ?? "");
  return m ? `${+m[1]}/${+m[2]}/${m[3]} 0:0:0` : text;
}

// yyyy-mm-dd of the date field as a due date; empty without a date.
export function chosenDateText(day: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return m ? `${+m[3]}/${+m[2]}/${m[1]} 0:0:0` : "";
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
