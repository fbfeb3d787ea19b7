import { BarChart3 } from "lucide-react";
import { memo, useMemo, type CSSProperties } from "react";

import type { GradeAssignment, GradesPage } from "../../host/commands";
import { relativeGradeColour } from "../shared/colours";
import { EntityLink } from "../shared/EntityLink";
import { dayText } from "../shared/dates";
import { useShellHosts } from "../shell/hosts";
import { simpleReading, specialGrade } from "./gradeValues";
import styles from "./grades.module.css";
import { byFrenchName, columnStatistics } from "./statistics";

const text = (v: unknown) => (v == null ? "" : String(v));

// The grade book: a row per student, a column per assignment, the class averages at the bottom.
export const GradeTable = memo(function GradeTable({ book, className, classId }: { book: GradesPage; className: string; classId: string }) {
  const { openAssignmentStats } = useShellHosts();
  const students = useMemo(() => [...book.students].sort(byFrenchName), [book.students]);
  const columns = useMemo(
    () =>
      book.assignments.map((a) => ({
        assignment: a,
        stats: columnStatistics(a),
        byStudent: new Map(a.grades.map((g) => [g.studentId, g])),
      })),
    [book.assignments],
  );
  const openStats = (a: GradeAssignment) =>
    openAssignmentStats({
      assignmentName: a.name ?? "",
      assignmentDate: dayText(a.date),
      scale: text(a.scale),
      coefficient: text(a.coefficient),
      grades: a.grades,
    });

  return (
    <div className={styles.scroller} role="region" aria-label="Tableau des notes (défilement horizontal)" tabIndex={0}>
      <table className={styles.table} style={{ "--columns": columns.length } as CSSProperties}>
        <thead>
          <tr>
            <th scope="col" className={styles.nameHead}>
              Élève
            </th>
            {columns.map(({ assignment: a }) => (
              <th key={a.id} scope="col" className={styles.assignmentHead}>
                <span className={styles.assignmentName} title={a.name || "—"}>
                  {a.name || "—"}
                </span>
                <span className={styles.muted}>{dayText(a.date)}</span>
                <span className={styles.muted}>
                  /{text(a.scale)} (x{text(a.coefficient)})
                </span>
                <button type="button" className={styles.statsButton} onClick={() => openStats(a)} aria-label={`Stats ${a.name || "—"}`}>
                  <BarChart3 aria-hidden size={12} />
                  Stats
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {students.map((student) => (
            <tr key={student.id}>
              <th scope="row" className={styles.nameCell}>
                <EntityLink kind="student" name={student.name} className={className} classId={classId} />
              </th>
              {columns.map(({ assignment: a, stats, byStudent }) => {
                const grade = byStudent.get(student.id);
                if (grade?.notInClass)
                  return (
                    <td key={a.id} className={styles.notInClass} title="Élève absent de la classe lors de ce devoir">
                      <span aria-label="Élève absent de la classe lors de ce devoir">✕</span>
                    </td>
                  );
                const value = grade?.value ?? "";
                if (!value) return <td key={a.id} />;
                const special = specialGrade(value);
                if (special)
                  return (
                    <td key={a.id}>
                      <span className={`${styles.pill} ${styles[special.tone]}`} aria-label={special.spoken}>
                        {special.label}
                      </span>
                    </td>
                  );
                const n = simpleReading(value);
                const rating = n === null ? "neutral" : relativeGradeColour(n, stats);
                return (
                  <td key={a.id} className={styles[rating]}>
                    {value}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <th scope="row" className={styles.nameCell}>
              Moyenne de classe
            </th>
            {columns.map(({ assignment: a, stats }) => (
              <td key={a.id}>{stats ? stats.average.toFixed(1) : "-"}</td>
            ))}
          </tr>
        </tfoot>
      </table>
    </div>
  );
});
