import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";

import { describeError, type ErrorDescription } from "../../assistant/wording";
import { fetchGrades, fetchServices, type GradesPage as Book } from "../../host/commands";
import { useSelectionQuery } from "../shared/classSelection";
import { ClassPeriodPickers } from "../shared/ClassPeriodPickers";
import { ErrorBox, Loading } from "../shared/feedback";
import styles from "../shared/shared.module.css";
import { useClassList } from "../shared/useClassList";
import { useClassPeriod } from "../shared/useClassPeriod";
import { GradeTable } from "./GradeTable";

export default function GradesPage() {
  const [params] = useSearchParams();
  const selection = useClassPeriod();
  const { classId, period, selectedClass } = selection;
  const [attempt, setAttempt] = useState(0);
  const services = useClassList(classId, period, fetchServices, params.get("service") ?? "", attempt);
  const service = services.chosen;
  const [book, setBook] = useState<Book | null>(null);
  const [loadingGrades, setLoadingGrades] = useState(false);
  const [error, setError] = useState<ErrorDescription | null>(null);

  useSelectionQuery("/grades", { classId, service, period });

  // A new class or period empties the table; a new service keeps it until its grades arrive.
  useEffect(() => setBook(null), [classId, period]);

  useEffect(() => {
    if (!classId || !service || !services.ready) return;
    let live = true;
    setError(null);
    setLoadingGrades(true);
    fetchGrades(classId, service, period || undefined).then(
      (page) => {
        if (!live) return;
        setBook(page);
        setLoadingGrades(false);
      },
      (failure) => {
        if (!live) return;
        setLoadingGrades(false);
        setError(describeError(failure));
      },
    );
    return () => {
      live = false;
    };
    // The period and a retry reach here through the service list they read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [classId, service, services.ready]);

  const retry = () => {
    setError(null);
    selection.retryClasses();
    setAttempt((n) => n + 1);
  };

  const classError = selection.classError ? describeError(selection.classError) : null;
  const shownError = error ?? services.error ?? classError;
  const loading = selection.loadingClasses || services.loading || loadingGrades;

  let body;
  if (loading && !book) body = <Loading text="Chargement des notes..." />;
  else if (shownError) body = <ErrorBox message={shownError.message} details={shownError.details} onRetry={retry} />;
  else if (!book || book.assignments.length === 0)
    body = (
      <p className={styles.empty}>
        {classId ? "Aucune note pour cette sélection." : "Sélectionnez une classe pour afficher les notes."}
      </p>
    );
  else body = <GradeTable book={book} className={selectedClass?.name ?? ""} classId={classId ?? ""} />;

  return (
    <div className={styles.screen}>
      <h1 className="visually-hidden">Notes</h1>
      <div className={styles.topBar}>
        <ClassPeriodPickers
          classes={selection.classes}
          classId={classId}
          onClass={selection.pickClass}
          periods={selection.periods}
          period={period}
          onPeriod={selection.pickPeriod}
          loading={selection.loadingClasses}
        />
        {services.list.length > 1 && (
          <select
            aria-label="Service"
            className={styles.select}
            value={service}
            disabled={loading}
            onChange={(e) => services.setChosen(e.target.value)}
          >
            {services.list.map((s) => (
              <option key={s.id} value={s.name}>
                {s.name}
              </option>
            ))}
          </select>
        )}
      </div>
      {body}
    </div>
  );
}
