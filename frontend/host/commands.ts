// One typed function per host command the interface uses. Screens import these, never ipc.ts.
import { invoke, listen, signalReady, type Unlisten } from "./ipc";

export interface ProfileSummary {
  id: string;
  name?: string;
  userName?: string;
}

export type ProfileStatus = "connected" | "connecting" | string;

export interface AuthSnapshot {
  isAuthenticated: boolean;
  isLoading: boolean;
  user: { name: string; establishment: string } | null;
  profiles: ProfileSummary[];
  activeProfileId: string | null;
  profileStatuses: Record<string, ProfileStatus>;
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
  status?: string;
  canceled?: boolean;
  lessonResourceID?: string;
}

export interface Timetable {
  classes: TimetableEntry[];
}

export interface DiscussionItem {
  id?: string;
  subject?: string;
  date?: string;
  numberOfMessagesUnread?: number;
  creator?: string;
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

export const authState = () => invoke<AuthSnapshot>("auth_state");
export const onAuthChanged = (handler: (state: AuthSnapshot) => void): Unlisten =>
  listen<AuthSnapshot>("auth-changed", handler);
export const switchProfile = (id: string) => invoke<AuthSnapshot>("auth_switch_profile", { id });
export const reconnectProfile = (id: string) => invoke<AuthSnapshot>("auth_reconnect_profile", { id });
export const logout = () => invoke<AuthSnapshot>("auth_logout");
export const logoutAll = () => invoke<AuthSnapshot>("auth_logout_all");

export const signinDemo = () => invoke<AuthSnapshot>("signin_demo");
export const signinCredentials = (url: string, username: string, password: string) =>
  invoke<AuthSnapshot>("signin_credentials", { url, username, password });

// `day` is a "yyyy-mm-dd" key; the week that contains it.
export const fetchTimetable = (day?: string) =>
  invoke<Timetable | TimetableEntry[]>("fetch_timetable", day ? { date: day } : {});
export const fetchClasses = () => invoke<TeacherClass[]>("fetch_classes");
export const fetchPeriods = () => invoke<PeriodSummary[]>("fetch_periods");
export const fetchDiscussionsList = () => invoke<DiscussionList | DiscussionItem[]>("fetch_discussions");
export const fetchPendingTasks = () => invoke<PendingTasks>("fetch_pending_tasks");

// The school's wall-clock "now" ("yyyy-mm-ddTHH:MM:SS") and the zone it is read in.
export const schoolNow = () => invoke<{ now: string; zone?: string }>("school_now");

// Opens an http(s) or mailto address in the system browser.
export const openExternal = (url: string) => invoke<null>("open_external", { url });

// Tells the host the first real screen has been drawn (start-up is measured to this point).
export const notifyReady = () => signalReady();
