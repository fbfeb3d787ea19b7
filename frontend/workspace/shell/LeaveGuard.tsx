import { useEffect, useState } from "react";
import { useNavigate } from "react-router";

import { ConfirmDialog } from "../shared/Dialog";
import { confirmLeave, hasUnsavedEdits, onBeforeUnload, setLeaveAsker } from "../shared/unsavedGuard";

type Question = { title: string; body: string; confirmLabel: string; answer(yes: boolean): void };

// Keeps unsaved editor edits from being lost: a link to another screen first goes through
// confirmLeave, a reload or close of the page gets the browser's question, and the questions
// themselves are asked in the workspace's own dialog.
export function LeaveGuard() {
  const navigate = useNavigate();
  const [question, setQuestion] = useState<Question | null>(null);

  useEffect(
    () =>
      setLeaveAsker(
        (q) =>
          new Promise<boolean>((resolve) =>
            setQuestion({
              ...q,
              answer: (yes) => {
                setQuestion(null);
                resolve(yes);
              },
            }),
          ),
      ),
    [],
  );

  useEffect(() => {
    // Runs before the router's own link handling, which it replaces while edits are unsaved.
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey) return;
      const link = (event.target as Element).closest?.("a[href]") as HTMLAnchorElement | null;
      if (!link || link.target || link.origin !== location.origin || !hasUnsavedEdits()) return;
      const to = link.pathname + link.search + link.hash;
      if (to === location.pathname + location.search + location.hash || link.getAttribute("href")?.startsWith("#")) return;
      event.preventDefault();
      event.stopPropagation();
      void confirmLeave().then((leave) => leave && navigate(to));
    };
    document.addEventListener("click", onClick, true);
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      document.removeEventListener("click", onClick, true);
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [navigate]);

  return (
    <ConfirmDialog
      open={question !== null}
      onClose={() => question?.answer(false)}
      onConfirm={() => question?.answer(true)}
      title={question?.title ?? ""}
      body={<p>{question?.body}</p>}
      confirmLabel={question?.confirmLabel}
    />
  );
}
