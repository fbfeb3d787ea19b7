import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";

import { describeError, type ErrorDescription } from "../../assistant/wording";
import { fetchBulletin, fetchStudents, type ReportCard, type StudentSummary } from "../../host/commands";
import { useClassList } from "../shared/useClassList";
import { useSelectionQuery } from "../shared/classSelection";
import { ClassPeriodPickers } from "../shared/ClassPeriodPickers";
import { ErrorBox, Loading } from "../shared/feedback";
import type { SwipeAction } from "../shared/swipe";
import { SwipeDetector } from "../shared/SwipeDetector";
import shared from "../shared/shared.module.css";
import { useClassPeriod } from "../shared/useClassPeriod";
import { byFrenchName } from "../grades/statistics";
import { ReportCardView } from "./ReportCardView";
import { StudentPicker } from "./StudentPicker";

// Moving through students quickly asks only for the card the teacher stops on.
export const CARD_DELAY = 400;

const isClass = (c: { kind: number }) => c.kind === 1;
const sortByName = (list: StudentSummary[]) => [...list].sort(byFrenchName);

export default function BulletinPage() {
  const [params] = useSearchParams();
  const selection = useClassPeriod(isClass);
  const { classId, period, selectedClass } = selection;
  const [attempt, setAttempt] = useState(0);
  const roll = useClassList(classId, period, fetchStudents, params.get("student") ?? "", attempt, sortByName);
  const { list: students, chosen: student, setChosen: setStudent } = roll;
  const loadingStudents = roll.loading;
  // The card with the student it belongs to: a card is never shown under another student's name.
  const [card, setCard] = useState<{ key: string; card: ReportCard } | null>(null);
  const [loadingCard, setLoadingCard] = useState(false);
  const [error, setError] = useState<ErrorDescription | null>(null);
  // The move that led to the student shown: their card slides in from that side.
  const [moved, setMoved] = useState<SwipeAction | null>(null);

  useSelectionQuery("/bulletin", { classId, student, period });

  const current = students.find((s) => s.name === student) ?? null;
  const cardKey = current && classId ? `${classId}|${period}|${current.id}` : "";

  useEffect(() => {
    if (!current || !classId) return;
    let live = true;
    setError(null);
    setLoadingCard(true);
    const timer = setTimeout(() => {
      fetchBulletin(current, classId, period || undefined).then(
        (result) => {
          if (!live) return;
          setCard({ key: cardKey, card: result });
          setLoadingCard(false);
        },
        (failure) => {
          if (!live) return;
          setCard(null);
          setLoadingCard(false);
          setError(describeError(failure));
        },
      );
    }, CARD_DELAY);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // The key names the class, period and student together.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cardKey, attempt]);

  const pickClass = (id: string) => {
    setStudent("");
    setMoved(null);
    selection.pickClass(id);
  };
  // Another period shows the same student's other card: nothing to slide in.
  const pickPeriod = (name: string) => {
    setMoved(null);
    selection.pickPeriod(name);
  };
  const retry = () => {
    setError(null);
    selection.retryClasses();
    setAttempt((n) => n + 1);
  };

  const classError = selection.classError ? describeError(selection.classError) : null;
  const shownError = error ?? roll.error ?? classError;
  const shownCard = card && card.key === cardKey ? card.card : null;

  let body;
  if (shownError) body = <ErrorBox message={shownError.message} details={shownError.details} onRetry={retry} />;
  else if ((selection.loadingClasses || loadingStudents) && !shownCard) body = <Loading text="Chargement du bulletin..." />;
  else if (!current && !shownCard) body = <p className={shared.empty}>Sélectionnez une classe et un élève pour afficher le bulletin.</p>;
  else if (loadingCard || !shownCard) body = <Loading />;
  else
    body = (
      <ReportCardView
        card={shownCard}
        studentName={current?.name ?? ""}
        className={selectedClass?.name ?? ""}
        classId={classId ?? ""}
        period={period}
      />
    );

  const at = current ? students.indexOf(current) : -1;
  const step = (action: SwipeAction) => {
    const target = students[action === "next" ? at + 1 : at - 1];
    if (!current || !target) return;
    setMoved(action);
    setStudent(target.name);
  };
  const pickStudent = (name: string) => {
    setMoved(null);
    setStudent(name);
  };
  return (
    <div className={shared.screen}>
      <h1 className="visually-hidden">Bulletin</h1>
      <div className={shared.topBar}>
        <ClassPeriodPickers
          classes={selection.classes}
          classId={classId}
          onClass={pickClass}
          periods={selection.periods}
          period={period}
          onPeriod={pickPeriod}
          loading={selection.loadingClasses}
        />
        {students.length > 0 && (
          <StudentPicker
            students={students}
            selected={student}
            loading={loadingStudents}
            onPick={pickStudent}
            onPrevious={at > 0 ? () => step("previous") : undefined}
            onNext={at >= 0 && at < students.length - 1 ? () => step("next") : undefined}
          />
        )}
      </div>
      {current ? (
        <SwipeDetector key={shownCard ? cardKey : ""} onSwipe={step} disabled={students.length < 2} enter={shownCard ? moved : null}>
          {body}
        </SwipeDetector>
      ) : (
        body
      )}
    </div>
  );
}
