import { useCallback, useEffect, useRef, useState } from "react";

import { fetchAttendanceSheet, fetchStudents, type StudentSummary } from "../../host/commands";
import { describeError } from "../../assistant/wording";
import { dayKey } from "../shared/dates";
import type { Course } from "./courses";
import { sortedByName, type AttendanceSheet } from "./rollCall";

export type SheetView =
  | { kind: "none" }
  | { kind: "loading" }
  | { kind: "sheet"; sheet: AttendanceSheet }
  | { kind: "roster"; students: StudentSummary[] }
  | { kind: "error"; message: string };

// The selected course's roll-call sheet, cached by course id while the page is open. A sheet that
// cannot be read gives way to the class's student list (cached by class name).
export function useRollCallSheet(course: Course | undefined) {
  const sheets = useRef(new Map<string, AttendanceSheet>());
  const rosters = useRef(new Map<string, StudentSummary[]>());
  const [view, setView] = useState<SheetView>({ kind: "none" });
  const shown = useRef<string | undefined>(undefined);

  useEffect(() => {
    shown.current = course?.id;
    if (!course) {
      setView({ kind: "none" });
      return;
    }
    const cached = sheets.current.get(course.id);
    if (cached) {
      setView({ kind: "sheet", sheet: cached });
      return;
    }
    let live = true;
    setView({ kind: "loading" });
    fetchAttendanceSheet<AttendanceSheet>(course.id, dayKey(course.start))
      .then((sheet) => {
        if (!live) return;
        sheets.current.set(course.id, sheet);
        setView({ kind: "sheet", sheet });
      })
      .catch(async () => {
        if (!live) return;
        if (!course.className) {
          setView({ kind: "error", message: "Impossible de charger la feuille d'appel" });
          return;
        }
        try {
          let students = rosters.current.get(course.className);
          if (!students) {
            students = sortedByName(await fetchStudents(course.className));
            rosters.current.set(course.className, students);
          }
          if (live) setView({ kind: "roster", students });
        } catch (failure) {
          if (live) setView({ kind: "error", message: describeError(failure).message || "Impossible de charger les eleves" });
        }
      });
    return () => {
      live = false;
    };
  }, [course]);

  // After a save: the cached sheet goes and Pronote's is read again.
  const reread = useCallback(async (target: Course) => {
    sheets.current.delete(target.id);
    const sheet = await fetchAttendanceSheet<AttendanceSheet>(target.id, dayKey(target.start));
    sheets.current.set(target.id, sheet);
    if (shown.current === target.id) setView({ kind: "sheet", sheet });
    return sheet;
  }, []);

  return { view, reread };
}
