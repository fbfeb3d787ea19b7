import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

// One discussion composer and one of each grade dialog for the whole window. Their screens fill
// them in; the frame keeps what they were opened with and forgets it when they close.

export interface ComposeOptions {
  recipient?: { id: string; name: string; kind: number };
}

export interface StudentStatsOptions {
  student: string;
  className: string;
  classId: string;
}

interface Hosts {
  compose: ComposeOptions | null;
  assignmentStats: unknown | null;
  studentStats: StudentStatsOptions | null;
  openCompose(options?: ComposeOptions): void;
  closeCompose(): void;
  openAssignmentStats(data: unknown): void;
  closeAssignmentStats(): void;
  openStudentStats(options: StudentStatsOptions): void;
  closeStudentStats(): void;
}

const HostsContext = createContext<Hosts | null>(null);

export function ShellHostsProvider({ children }: { children: ReactNode }) {
  const [compose, setCompose] = useState<ComposeOptions | null>(null);
  const [assignmentStats, setAssignmentStats] = useState<unknown | null>(null);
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
