import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

// One discussion composer and one of each grade dialog for the whole window. Their screens fill
// them in; the frame keeps what they were opened with and forgets it when they close.

// A person to write to, named as the screen knows them: the composer finds their id by kind and
// name (and class, for a student).
export interface DirectRecipient {
  name: string;
  kind: number;
  className?: string;
}

export interface ComposeOptions {
  directRecipient?: DirectRecipient;
}

export interface AssignmentStatsOptions {
  assignmentName: string;
  assignmentDate: string;
  scale: string;
  coefficient: string;
  grades: { studentId: string; studentName?: string; value?: string }[];
}

export interface StudentStatsOptions {
  student: string;
  className: string;
  classId: string;
  // The service the grades page shows, when opened from there.
  service?: string;
}

interface Hosts {
  compose: ComposeOptions | null;
  assignmentStats: AssignmentStatsOptions | null;
  studentStats: StudentStatsOptions | null;
  openCompose(options?: ComposeOptions): void;
  closeCompose(): void;
  openAssignmentStats(data: AssignmentStatsOptions): void;
  closeAssignmentStats(): void;
  openStudentStats(options: StudentStatsOptions): void;
  closeStudentStats(): void;
}

const HostsContext = createContext<Hosts | null>(null);

export function ShellHostsProvider({ children }: { children: ReactNode }) {
  const [compose, setCompose] = useState<ComposeOptions | null>(null);
  const [assignmentStats, setAssignmentStats] = useState<AssignmentStatsOptions | null>(null);
  const [studentStats, setStudentStats] = useState<StudentStatsOptions | null>(null);
  const closeCompose = useCallback(() => setCompose(null), []);
  const value = useMemo<Hosts>(
    () => ({
      compose,
      assignmentStats,
      studentStats,
      openCompose: (options = {}) => setCompose(options),
      closeCompose,
      openAssignmentStats: (data) => setAssignmentStats(data),
      closeAssignmentStats: () => setAssignmentStats(null),
      openStudentStats: (options) => setStudentStats(options),
      closeStudentStats: () => setStudentStats(null),
    }),
    [compose, assignmentStats, studentStats, closeCompose],
  );
  return <HostsContext.Provider value={value}>{children}</HostsContext.Provider>;
}

export function useShellHosts(): Hosts {
  const hosts = useContext(HostsContext);
  if (!hosts) throw new Error("useShellHosts outside ShellHostsProvider");
  return hosts;
}
