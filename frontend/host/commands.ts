// One typed function per host command the interface uses. Screens import these, never ipc.ts.
import { answerWindowClose, invoke as hostInvoke, listen, signalReady, type Args, type Unlisten } from "./ipc";

// A Pronote session the host could not renew (it has already tried once with the stored token)
// ends the workspace, whichever screen asked: the frame hears of it here.
const sessionLossHandlers = new Set<(failure: unknown) => void>();

export function onSessionExpired(handler: (failure: unknown) => void): Unlisten {
  sessionLossHandlers.add(handler);
  return () => sessionLossHandlers.delete(handler);
}

function invoke<T>(command: string, args?: Args): Promise<T> {
  return hostInvoke<T>(command, args).catch((failure: unknown) => {
    if (typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "SessionExpiredError")
      for (const handler of [...sessionLossHandlers]) handler(failure);
    throw failure;
  });
}

export interface ProfileSummary {
  id: string;
  name?: string;
  userName?: string;
  username?: string;
  pronoteUrl?: string;
  establishment?: string;
  autoFillENT?: boolean;
  // A stored login token lets the account reconnect without its password.
  hasToken?: boolean;
  // The account's ENT sign-in is recorded (sealed with a secret code).
  hasAutomation?: boolean;
}

export type ProfileStatus = "connected" | "connecting" | string;

export interface AuthSnapshot {
  isAuthenticated: boolean;
  isLoading: boolean;
  user: { name: string; establishment: string } | null;
  profiles: ProfileSummary[];
  activeProfileId: string | null;
  profileStatuses: Record<string, ProfileStatus>;
  // The stored account list could not be read (kept as it is until reset).
  profilesUnreadable?: boolean;
  profilesUnreadableMessage?: string | null;
  // Why the last account change could not be written, in French.
  profileSaveError?: string | null;
}

export interface TeacherClass {
  id: string;
  name: string;
  kind: number;
}

export interface PeriodSummary {
  name: string;
  start: string;
  end: string;
}

// A timetable entry as the screens read it; dates are "dd/mm/yyyy HH:MM" school wall-clock texts.
export interface TimetableEntry {
  is?: string;
  id: string;
  startDate: string;
  endDate: string;
  subject?: { name?: string } | string;
  groupNames?: string[];
  classrooms?: string[];
  teacherNames?: string[];
  personalNames?: string[];
  status?: string;
  canceled?: boolean;
  exempted?: boolean;
  test?: boolean;
  kind?: number;
  weekNumber?: number;
  lessonResourceID?: string;
}

export interface Timetable {
  classes: TimetableEntry[];
}

export interface DiscussionItem {
  id?: string;
  participantsMessageID?: string;
  subject?: string;
  date?: string;
  numberOfMessages?: number;
  numberOfMessagesUnread?: number;
  creator?: string;
  recipientName?: string;
  closed?: boolean;
}

export interface DiscussionMessage {
  id?: string;
  author?: { name?: string } | string;
  creationDate?: string;
  date?: string;
  content?: string;
  files?: unknown[];
}

export interface DiscussionMessages {
  sents: DiscussionMessage[];
}

export interface DiscussionRecipient {
  id: string;
  name: string;
  kind: number;
  className?: string;
  subjects?: { name?: string }[];
  function?: { name?: string };
  isPrincipal?: boolean;
}

export interface NewDiscussionRecipient {
  id: string;
  kind: number;
  name: string;
}

export interface ServiceSummary {
  id: string;
  name: string;
}

export interface StudentSummary {
  id: string;
  name: string;
}

// Grade values, scales and coefficients are texts as Pronote gives them ("12,5", "|1", "1,5").
export interface GradeCell {
  studentId: string;
  studentName?: string;
  value?: string;
  notInClass?: boolean;
}

export interface GradeAssignment {
  id: string;
  name?: string;
  date?: string;
  scale?: string | number;
  coefficient?: string | number;
  grades: GradeCell[];
}

export interface GradesPage {
  service?: { name?: string; subject?: { name?: string } };
  students: { id: string; name: string }[];
  assignments: GradeAssignment[];
}

export type ReportCardTeacher = { name?: string; id?: string } | string | ReportCardTeacher[];

export interface ReportCardSubject {
  subject?: { name?: string } | string;
  name?: string;
  teachers?: ReportCardTeacher[];
  coef?: number | string;
  coefficient?: number | string;
  averages?: {
    student?: number | string | null;
    classOverall?: number | string | null;
    class?: number | string | null;
    min?: number | string | null;
    max?: number | string | null;
  };
  assessments?: string[];
}

export interface ReportCard {
  subjects: ReportCardSubject[];
  overallAssessments?: ({ name?: string; value?: string } | string)[];
  url?: string;
}

export interface DiscussionList {
  items: DiscussionItem[];
}

export interface PendingItem {
  id: string;
  startDate: string;
  time: string;
  subject: string;
  className?: string;
}

export interface PendingTasks {
  pendingAttendance?: PendingItem[];
  pendingCahier?: PendingItem[];
}

export interface AttendanceSaveRequest {
  courseId: string;
  appelFait: boolean;
  // "yyyy-mm-dd"
  date: string;
  placeSaisieDebut: number;
  placeSaisieFin: number;
  students: unknown[];
}

export interface CahierAttachment {
  id: string;
  name: string;
  kind: number;
  // The session's link to the file (a web address for kind 0).
  url?: string;
}

// One lesson of the week as the cahier de textes page lists it; dates are "dd/mm/yyyy HH:MM".
export interface LessonResourceSummary {
  id: string;
  courseId?: string;
  weekNumber?: number;
  startDate: string;
  endDate: string;
  subject?: { name?: string };
  teachers?: string[];
  groups?: string[];
  classrooms?: string[];
  hasResource?: boolean;
}

export interface ResourceContent {
  id: string;
  title?: string;
  description?: string;
  category?: number;
  categoryText?: string;
  files?: { name: string; url?: string }[];
}

export interface LessonResource {
  id: string;
  haveAssignment?: boolean;
  contents?: ResourceContent[];
}

export interface Assignment {
  id: string;
  done?: boolean;
  deadline?: string;
  description?: string;
  attachments?: { name: string; url?: string }[];
}

export interface CahierContent {
  id: string;
  description: string;
  category: { id: string; kind: number };
  educationalPath: number;
  themes: unknown[];
  attachments: CahierAttachment[];
}

export interface CahierHomework {
  id: string;
  description: string;
  deadline: string;
  difficulty: number;
  duration: number;
  attachments: CahierAttachment[];
  forAllStudents: boolean;
}

export interface CahierEntry {
  id: string;
  locked: boolean;
  noteNextSession: string;
  privateComment: string;
  contents: CahierContent[];
  homework: CahierHomework[];
}

export interface CahierPage {
  defaultHomeworkDate: string;
  entries: CahierEntry[];
}

export interface CahierSaveAttachment {
  id: string;
  name: string;
  kind: number;
  operation: number;
}

export interface CahierSaveContent {
  id: string | number;
  operation: number;
  category: { id: string | number; kind: number };
  educationalPath: number;
  themes: unknown[];
  description: string;
  attachments: CahierSaveAttachment[];
}

export interface CahierSaveHomework {
  id: string | number;
  operation: number;
  description: string;
  date: string;
  difficulty: number;
  duration: number;
  returnKind: number;
  themes: unknown[];
  attachments: CahierSaveAttachment[];
  forAllStudents: boolean;
}

export interface CahierSaveRequest {
  courseId: string;
  weekNumber: number;
  entries: {
    id: string | number;
    operation: number;
    published: boolean;
    noteNextSession: string;
    privateComment: string;
    contents: CahierSaveContent[];
    homework: CahierSaveHomework[];
  }[];
  uploadedFiles: { uploadId: string; entityId: string; name: string; kind: number }[];
}

export const authState = () => invoke<AuthSnapshot>("auth_state");
export const onAuthChanged = (handler: (state: AuthSnapshot) => void): Unlisten =>
  listen<AuthSnapshot>("auth-changed", handler);
export const switchProfile = (id: string) => invoke<AuthSnapshot>("auth_switch_profile", { id });
export const reconnectProfile = (id: string) => invoke<AuthSnapshot>("auth_reconnect_profile", { id });
export const logout = () => invoke<AuthSnapshot>("auth_logout");
export const logoutAll = () => invoke<AuthSnapshot>("auth_logout_all");

export const removeProfile = (id: string) => invoke<AuthSnapshot>("auth_remove_profile", { id });
export const renameProfile = (id: string, name: string) =>
  invoke<AuthSnapshot>("auth_rename_profile", { id, name });
export const refreshProfiles = () => invoke<AuthSnapshot>("auth_refresh_profiles");
export const resetProfiles = () => invoke<AuthSnapshot>("auth_reset_profiles");

export const signinDemo = () => invoke<AuthSnapshot>("signin_demo");
export const signinCredentials = (url: string, username: string, password: string) =>
  invoke<AuthSnapshot>("signin_credentials", { url, username, password });
// Completes a sign-in that Pronote held for its device-security step. A refused PIN keeps the
// pending sign-in for another try.
export const signinCompleteSecurity = (pendingId: string, pin?: string) =>
  invoke<AuthSnapshot>("signin_complete_security", pin === undefined ? { pendingId } : { pendingId, pin });

// The failure of a sign-in held for the device-security step (PIN and/or device name).
export interface SecurityDemand {
  name: "NativeSecurityError";
  message: string;
  pendingId: string;
  shouldEnterPIN: boolean;
}

// ENT sign-in: the sign-in window runs on the host; the recorded steps, the decrypted record and
// the codes' key stay there. The screen learns attempts, states and counts.
export interface EntResult {
  attempt: number;
  state: AuthSnapshot;
  // Steps were recorded for automation and wait for a secret code (or to be skipped).
  needsCode: boolean;
  // How many steps the sign-in window recorded.
  stepsCaptured?: number;
}
export interface EntProgress {
  attempt: number;
  percent: number;
  text: string;
}
export interface CodeLock {
  locked: boolean;
  remainingMs: number;
}
export const detectEnt = (url: string) => invoke<{ casActif: boolean }>("signin_detect_ent", { url });
export const signinEnt = (args: { url: string; profileId?: string; automation?: boolean; code?: string }) =>
  invoke<EntResult>("signin_ent", args);
export const signinEntCancel = () => invoke<null>("signin_ent_cancel");
export const onSigninProgress = (handler: (progress: EntProgress) => void): Unlisten =>
  listen<EntProgress>("signin-progress", handler);
// Proves a profile's secret code (counted against its lock); the record stays on the host.
export const signinCheckCode = (profileId: string, code: string) =>
  invoke<{ ok: boolean }>("signin_check_code", { profileId, code });
export const codeLock = (profileId: string) => invoke<CodeLock>("signin_code_lock", { profileId });
export const automationSave = (code: string) => invoke<AuthSnapshot>("signin_automation_save", { code });
export const automationSkip = () => invoke<null>("signin_automation_skip");
export const automationRemove = (profileId: string) =>
  invoke<AuthSnapshot>("signin_automation_remove", { profileId });

// `day` is a "yyyy-mm-dd" key; the week that contains it.
export const fetchTimetable = (day?: string) =>
  invoke<Timetable | TimetableEntry[]>("fetch_timetable", day ? { date: day } : {});
export const fetchClasses = () => invoke<TeacherClass[]>("fetch_classes");
export const fetchPeriods = () => invoke<PeriodSummary[]>("fetch_periods");
export const fetchDiscussionsList = () => invoke<DiscussionList | DiscussionItem[]>("fetch_discussions");
export const fetchServices = (classId: string, period?: string) =>
  invoke<ServiceSummary[]>("fetch_services", { class: classId, ...(period ? { period } : {}) });
export const fetchStudents = (classId: string, period?: string) =>
  invoke<StudentSummary[]>("fetch_students", { class: classId, ...(period ? { period } : {}) });
export const fetchGrades = (classId: string, service: string, period?: string) =>
  invoke<GradesPage>("fetch_grades", { class: classId, service, ...(period ? { period } : {}) });
// The report card of a student named by id.
export const fetchBulletin = (student: StudentSummary, classId: string, period?: string) =>
  invoke<ReportCard>("fetch_bulletin", { studentId: student.id, class: classId, ...(period ? { period } : {}) });
// Discussions are named by their stable id, so a list re-read meanwhile never shifts the target.
export const fetchDiscussionMessages = (id: string) =>
  invoke<DiscussionMessages>("fetch_discussion_messages", { id });
export const sendDiscussionMessage = (id: string, content: string) =>
  invoke<null>("send_discussion_message", { id, content });
export const fetchRecipients = (kind: number) => invoke<DiscussionRecipient[]>("fetch_recipients", { kind });
export const createDiscussion = (subject: string, content: string, recipients: NewDiscussionRecipient[]) =>
  invoke<null>("create_discussion", { subject, content, recipients });
export const fetchPendingTasks = () => invoke<PendingTasks>("fetch_pending_tasks");

// The roll-call sheet of a course on a day ("yyyy-mm-dd"); the page's own types describe it.
export const fetchAttendanceSheet = <T>(courseId: string, day: string) =>
  invoke<T>("fetch_attendance_sheet", { courseId, date: day });
export const saveAttendanceSheet = (request: AttendanceSaveRequest) =>
  invoke<null>("save_attendance_sheet", { request });
// {courseId: done} of the day's roll calls saved from this program during this run.
export const savedRollCalls = (day: string) => invoke<Record<string, boolean>>("saved_roll_calls", { date: day });

// `from` and `to` are "yyyy-mm-dd" keys; every lesson of the weeks between them.
export const fetchResources = (from: string, to: string) =>
  invoke<LessonResourceSummary[]>("fetch_resources", { from, to });
export const fetchResourceById = (id: string) => invoke<LessonResource>("fetch_resource_content", { id });
export const fetchResourceHomework = (id: string) => invoke<Assignment[]>("fetch_resource_homework", { id });
export const cahierLoad = (courseId: string, weekNumber: number) =>
  invoke<CahierPage>("cahier_load", { courseId, weekNumber });
export const cahierSave = (request: CahierSaveRequest) => invoke<unknown>("cahier_save", { request });

// A file saved by download_file: `folder` is the download folder's own name and `fileName` the
// name the copy got there; `opened` is false when no application of the desktop opened it.
export interface DownloadedFile {
  path: string;
  folder: string;
  fileName: string;
  opened: boolean;
}

// Saves a file link of the active session into the download folder; the host opens the copy.
export const downloadFile = (url: string, fileName: string) =>
  invoke<DownloadedFile>("download_file", { url, fileName });

// The school's wall-clock "now" ("yyyy-mm-ddTHH:MM:SS") and the zone it is read in.
export const schoolNow = () => invoke<{ now: string; zone?: string }>("school_now");

// Opens an http(s) or mailto address in the system browser.
export const openExternal = (url: string) => invoke<null>("open_external", { url });

// The window manager asks the window to close; the page answers whether it may, at once: a page
// that does not answer in a few seconds is closed anyway. After a "no" it may answer "yes" later.
export const onWindowCloseRequested = (handler: () => void): Unlisten => listen("window-close-requested", handler);
export const answerCloseRequest = (close: boolean) => answerWindowClose(close);

// Tells the host the first real screen has been drawn (start-up is measured to this point).
export const notifyReady = () => signalReady();
