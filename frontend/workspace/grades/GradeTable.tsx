import { memo, useLayoutEffect, useMemo, useRef, type CSSProperties } from "react";

import type { GradeAssignment, GradeCell, GradesPage } from "../../host/commands";
import type { ColumnStats } from "../shared/colours";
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
  const body = useRef<HTMLTableSectionElement>(null);
  useLayoutEffect(() => {
    if (body.current) fillGradeCells(body.current, students, columns);
  }, [students, columns]);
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
                <span className={styles.muted}>{`/${text(a.scale)} (x${text(a.coefficient)})`}</span>
                <button type="button" className={styles.statsButton} onClick={() => openStats(a)} aria-label={`Stats ${a.name || "—"}`}>
                  Stats
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody ref={body}>
          {students.map((student) => (
            <tr key={student.id}>
              <th scope="row" className={styles.nameCell}>
                <EntityLink kind="student" name={student.name} className={className} classId={classId} />
              </th>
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

interface Column {
  assignment: GradeAssignment;
  stats: ColumnStats | null;
  byStudent: Map<string, GradeCell>;
}

const NOT_IN_CLASS = "Élève absent de la classe lors de ce devoir";

// The grade cells of the body, after each row's name. A large class has thousands of them, each a
// plain cell with a text, so they are built straight into the rows: going through React costs
// several times more per cell and made the grade book slow to draw. Rebuilt whenever the book
// changes; React keeps the rows and their names.
function fillGradeCells(body: HTMLTableSectionElement, students: GradesPage["students"], columns: Column[]) {
  students.forEach((student, i) => {
    const row = body.rows[i];
    if (!row) return;
    while (row.cells.length > 1) row.lastChild!.remove();
    const cells = document.createDocumentFragment();
    for (const column of columns) cells.append(gradeCell(column.byStudent.get(student.id), column.stats));
    row.append(cells);
  });
}

function gradeCell(grade: GradeCell | undefined, stats: ColumnStats | null): HTMLTableCellElement {
  const cell = document.createElement("td");
  if (grade?.notInClass) {
    cell.className = styles.notInClass;
    cell.title = NOT_IN_CLASS;
    cell.append(labelled("✕", NOT_IN_CLASS));
    return cell;
  }
  const value = grade?.value ?? "";
  if (!value) return cell;
  const special = specialGrade(value);
  if (special) {
    const pill = labelled(special.label, special.spoken);
    pill.className = `${styles.pill} ${styles[special.tone]}`;
    cell.append(pill);
    return cell;
  }
  const n = simpleReading(value);
  cell.className = styles[n === null ? "neutral" : relativeGradeColour(n, stats)];
  cell.textContent = value;
  return cell;
}

function labelled(text: string, label: string): HTMLSpanElement {
  const span = document.createElement("span");
  span.setAttribute("aria-label", label);
  span.textContent = text;
  return span;
}
