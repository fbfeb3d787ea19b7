import { answerCloseRequest, onWindowCloseRequested } from "../../host/commands";
import { confirmLeave, hasUnsavedEdits } from "../shared/unsavedGuard";

// What closing the window needs from the editors' guard of unsaved edits.
export interface LeaveGuard {
  hasUnsavedEdits(): boolean;
  confirmLeave(): Promise<boolean>;
}

// The window's close request: nothing unsaved closes at once. Otherwise the window stays (the
// answer must come at once, the host does not wait for the teacher) and closes only once the
// teacher has chosen to leave.
export async function answerClose(guard: LeaveGuard, answer: (close: boolean) => void): Promise<void> {
  if (!guard.hasUnsavedEdits()) {
    answer(true);
    return;
  }
  answer(false);
  const leave = await guard.confirmLeave().catch(() => false);
  if (leave) answer(true);
}

export function followWindowCloseRequests(guard: LeaveGuard = { hasUnsavedEdits, confirmLeave }): () => void {
  let asking = false;
  return onWindowCloseRequested(() => {
    // The teacher is already being asked: the window stays until they answer.
    if (asking) {
      answerCloseRequest(false);
      return;
    }
    asking = true;
    void answerClose(guard, answerCloseRequest).finally(() => {
      asking = false;
    });
  });
}
