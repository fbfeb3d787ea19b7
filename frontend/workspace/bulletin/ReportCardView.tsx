import { FileDown, LoaderCircle, MessageSquareText } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { type ReportCard, type ReportCardSubject } from "../../host/commands";
import { EntityLink } from "../shared/EntityLink";
import { useDownloadFile } from "../shared/download";
import { useToasts } from "../shared/toasts";
import styles from "./bulletin.module.css";
import { appraisals, averageText, classAverage, coefficientLine, overallAssessment, studentRating, subjectName, teacherNames } from "./reportCard";

export function ReportCardView({
  card,
  studentName,
  className,
  classId,
  period,
}: {
  card: ReportCard;
  studentName: string;
  className: string;
  classId: string;
  period: string;
}) {
  const overall = (card.overallAssessments ?? []).map(overallAssessment);
  return (
    <article className={styles.card} aria-label={`Bulletin de ${studentName}`}>
      <header className={styles.band}>
        <h2>
          <EntityLink kind="student" name={studentName} className={className} classId={classId} />
        </h2>
        <p>
          Classe : <EntityLink kind="class" name={className} classId={classId} />
        </p>
        {card.url && <PdfButton url={card.url} fileName={pdfFileName(studentName, period)} />}
      </header>
      <table className={styles.table}>
        <thead>
          <tr>
            <th scope="col">Matière</th>
            <th scope="col" className={styles.wide}>
              Enseignant
            </th>
            <th scope="col">Moy. Élève</th>
            <th scope="col">Moy. Classe</th>
          </tr>
        </thead>
        <tbody>
          {card.subjects.map((s, i) => (
            <SubjectRow key={i} subject={s} />
          ))}
        </tbody>
      </table>
      {overall.length > 0 && (
        <section className={styles.overall}>
          <h3>Appréciations générales</h3>
          {overall.map((a, i) =>
            "text" in a ? (
              <p key={i}>{a.text}</p>
            ) : a.value ? (
              <p key={i}>
                <strong>{a.name}</strong> : {a.value}
              </p>
            ) : (
              <p key={i} className={styles.mutedText}>
                {a.name}
              </p>
            ),
          )}
        </section>
      )}
    </article>
  );
}

// The file the PDF is saved as in the download folder.
export const pdfFileName = (student: string, period: string) =>
  `Bulletin ${[student, period].filter(Boolean).join(" - ")}.pdf`;

// The card's PDF, saved by the host in the download folder and opened in the desktop's viewer.
function PdfButton({ url, fileName }: { url: string; fileName: string }) {
  const { showError } = useToasts();
  const downloadFile = useDownloadFile();
  const [busy, setBusy] = useState(false);
  const open = () => {
    setBusy(true);
    downloadFile(url, fileName).then(
      () => setBusy(false),
      (failure) => {
        setBusy(false);
        showError(failure);
      },
    );
  };
  return (
    <button type="button" className={styles.pdfButton} onClick={open} disabled={busy} aria-busy={busy}>
      {busy ? <LoaderCircle aria-hidden className="spin" size={16} /> : <FileDown aria-hidden size={16} />}
      Bulletin PDF
    </button>
  );
}

function Teachers({ names }: { names: string[] }) {
  return (
    <>
      {names.map((n, i) => (
        <span key={i}>
          {i > 0 && ", "}
          <EntityLink kind="teacher" name={n} />
        </span>
      ))}
    </>
  );
}

function SubjectRow({ subject }: { subject: ReportCardSubject }) {
  const teachers = teacherNames(subject.teachers);
  const coef = coefficientLine(subject);
  const notes = appraisals(subject);
  return (
    <tr>
      <td>
        <div className={styles.subjectLine}>
          <span className={styles.subjectName}>{subjectName(subject)}</span>
          {notes.length > 0 && <Appraisals texts={notes} />}
        </div>
        {coef && <span className={styles.mutedText}>{coef}</span>}
        {teachers.length > 0 && (
          <span className={`${styles.narrowOnly} ${styles.mutedText}`}>
            <Teachers names={teachers} />
          </span>
        )}
      </td>
      <td className={styles.wide}>
        <Teachers names={teachers} />
      </td>
      <td>
        <span className={`${styles.tile} ${styles[studentRating(subject)]}`}>
          <span className={styles.tileLabel}>Élève</span>
          {averageText(subject.averages?.student)}
        </span>
      </td>
      <td>
        <span className={`${styles.tile} ${styles.neutral}`}>
          <span className={styles.tileLabel}>Classe</span>
          {averageText(classAverage(subject))}
        </span>
      </td>
    </tr>
  );
}

function Appraisals({ texts }: { texts: string[] }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: 0, top: 0 });

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onPress = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!pop.current?.contains(t) && !button.current?.contains(t)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        close();
        button.current?.focus();
      }
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  const toggle = () => {
    const box = button.current?.getBoundingClientRect();
    if (box) setPlace({ left: Math.max(8, Math.min(box.left, window.innerWidth - 296)), top: box.bottom + 4 });
    setOpen(!open);
  };
  return (
    <>
      <button ref={button} type="button" className={styles.appraisalButton} title="Appréciation" aria-expanded={open} onClick={toggle}>
        <MessageSquareText aria-hidden size={14} />
        <span className="visually-hidden">Voir l'appréciation</span>
      </button>
      {open && (
        <div ref={pop} className={styles.appraisalPop} style={place} role="region" aria-label="Appréciation">
          {texts.map((t, i) => (
            <p key={i}>{t}</p>
          ))}
        </div>
      )}
    </>
  );
}
