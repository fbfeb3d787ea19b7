import { Check, Plus, X } from "lucide-react";
import { useCallback, useState, type ReactNode } from "react";

import type { StudentSummary } from "../../host/commands";
import { timeText } from "../shared/dates";
import { EntityLink } from "../shared/EntityLink";
import type { Course } from "./courses";
import { FlagsPopover } from "./FlagsPopover";
import {
  modifiedText,
  othersCount,
  presentCounter,
  workingList,
  type AttendanceSheet,
  type Mark,
  type Pending,
} from "./rollCall";
import shared from "../shared/shared.module.css";
import styles from "./attendance.module.css";

interface SheetProps {
  course: Course;
  sheet: AttendanceSheet;
  pending: Pending;
  started: boolean;
  saving: boolean;
  done: boolean;
  onToggle(studentId: string, mark: Mark): void;
  onMinutes(studentId: string, text: string): void;
  onCancel(): void;
  onValidate(): void;
  onDone(): void;
}

// The table of a class's students; `overlay` goes over it (the not-started layer).
function StudentTable({ columns, children, overlay }: { columns: string[]; children: ReactNode; overlay?: ReactNode }) {
  return (
    <div className={styles.tableWrap}>
      <table className={styles.table}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c} scope="col">
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
      {overlay}
    </div>
  );
}

export function RollCallSheet(props: SheetProps) {
  const { course, sheet, pending, started, saving, done } = props;
  const [open, setOpen] = useState<{ id: string; anchor: HTMLElement } | null>(null);
  const close = useCallback(() => setOpen(null), []);
  const rows = workingList(sheet, pending);
  const meta = sheet.saveMetadata;
  const opened = open && rows.find((r) => r.student.id === open.id);

  return (
    <div className={styles.sheet}>
      <StudentTable
        columns={["Eleve", "Present", "Autres"]}
        overlay={
          !started && (
            <div className={styles.notStarted}>
              <p>
                <strong>Cours pas encore commencé</strong>
              </p>
              <p>L'appel sera disponible à partir de {timeText(course.start)}</p>
            </div>
          )
        }
      >
        {rows.map(({ student, flags, modified }) => {
          const count = othersCount(flags, meta);
          return (
            <tr key={student.id} className={flags.absence ? styles.absentRow : undefined} data-student={student.id}>
              <th scope="row" className={styles.nameCell}>
                <EntityLink kind="student" name={student.name} className={course.className} />
                {modified && <span className={styles.modifiedDot} title="Modifie" aria-label="Modifie" role="img" />}
                {student.previousAbsenceReason && (
                  <span className={styles.previous}>Precedent : {student.previousAbsenceReason}</span>
                )}
              </th>
              <td>
                {!started ? (
                  <button type="button" className={styles.presentButton} disabled title="Cours pas encore commencé" aria-label="Cours pas encore commencé">
                    <Check aria-hidden size={18} />
                  </button>
                ) : flags.absence ? (
                  <button
                    type="button"
                    className={`${styles.presentButton} ${styles.absent}`}
                    title="Marquer present"
                    aria-label="Marquer present"
                    onClick={() => props.onToggle(student.id, "absence")}
                  >
                    <X aria-hidden size={18} />
                  </button>
                ) : (
                  <button
                    type="button"
                    className={`${styles.presentButton} ${styles.present}`}
                    title="Marquer absent"
                    aria-label="Marquer absent"
                    onClick={() => props.onToggle(student.id, "absence")}
                  >
                    <Check aria-hidden size={18} />
                  </button>
                )}
              </td>
              <td>
                {count > 0 ? (
                  <button
                    type="button"
                    className={styles.countPill}
                    disabled={!started}
                    aria-label={`Signalements : ${count}`}
                    aria-expanded={open?.id === student.id}
                    onClick={(event) => {
                      const anchor = event.currentTarget;
                      setOpen((current) => (current?.id === student.id ? null : { id: student.id, anchor }));
                    }}
                  >
                    {count}
                  </button>
                ) : (
                  started &&
                  !flags.absence && (
                    <button
                      type="button"
                      className={styles.addButton}
                      title="Ajouter un signalement"
                      aria-label="Ajouter un signalement"
                      aria-expanded={open?.id === student.id}
                      onClick={(event) => {
                        const anchor = event.currentTarget;
                        setOpen((current) => (current?.id === student.id ? null : { id: student.id, anchor }));
                      }}
                    >
                      <Plus aria-hidden size={16} />
                    </button>
                  )
                )}
              </td>
            </tr>
          );
        })}
      </StudentTable>
      {opened && open && (
        <FlagsPopover
          student={opened.student}
          flags={opened.flags}
          meta={meta}
          minutes={pending.get(opened.student.id)?.minutes}
          anchor={open.anchor}
          onToggle={(mark) => props.onToggle(opened.student.id, mark)}
          onMinutes={(text) => props.onMinutes(opened.student.id, text)}
          onClose={close}
        />
      )}
      <div className={styles.footer}>
        {pending.size > 0 && started && (
          <div className={styles.pendingBar}>
            <span>{modifiedText(pending.size)}</span>
            <button type="button" className={shared.secondaryButton} disabled={saving} onClick={props.onCancel}>
              Annuler
            </button>
            <button type="button" className={shared.primaryButton} disabled={saving} onClick={props.onValidate}>
              Valider
            </button>
          </div>
        )}
        <p className={styles.counter}>{presentCounter(sheet, pending)}</p>
        {meta && started && (
          <div className={styles.doneRow}>
            <span id="appel-fait">Appel fait</span>
            <button
              type="button"
              role="switch"
              aria-checked={done}
              aria-labelledby="appel-fait"
              className={styles.switch}
              onClick={props.onDone}
            >
              <span className={styles.knob} />
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

// The class's students when the sheet cannot be read: names only, no attendance.
export function FallbackRoster({ students, className }: { students: StudentSummary[]; className: string }) {
  return (
    <div className={styles.sheet}>
      <StudentTable columns={["Eleve", "Absence", "Retard"]}>
        {students.map((student) => (
          <tr key={student.id}>
            <th scope="row" className={styles.nameCell}>
              <EntityLink kind="student" name={student.name} className={className} />
            </th>
            <td>-</td>
            <td>-</td>
          </tr>
        ))}
      </StudentTable>
      <div className={styles.notice} role="note">
        <strong>Feuille d'appel indisponible</strong>
        <p>
          La session ne permet pas d'acceder a la feuille d'appel pour ce cours. La liste des eleves est affichee sans
          donnees de presence.
        </p>
      </div>
    </div>
  );
}
