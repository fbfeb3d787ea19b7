import { useCallback, useEffect, useRef } from "react";
import { useNavigate } from "react-router";

import { useAuth } from "../../app/auth";
import { useConversation } from "../../assistant/conversation";
import { describeError } from "../../assistant/wording";
import { onSessionExpired } from "../../host/commands";
import { noteSessionEnded } from "../../signin/hold";

// Forget the conversation, close the account's session, back to sign-in; `reason` is shown
// there when the session ended on its own.
function useEndSession() {
  const { logoutAction } = useAuth();
  const { clearConversation } = useConversation();
  const navigate = useNavigate();
  return useCallback(
    async (reason?: string) => {
      clearConversation();
      if (reason) noteSessionEnded(reason);
      await logoutAction().catch(() => undefined);
      navigate("/", reason ? { replace: true } : undefined);
    },
    [clearConversation, logoutAction, navigate],
  );
}

// Sign-out from the side navigation or the narrow bar.
export function useSignOut() {
  const end = useEndSession();
  return useCallback(() => end(), [end]);
}

// A Pronote session that expired and could not be renewed with the stored token (the host tries
// once) ends the workspace: the sign-in screen opens with the session error. Several screens
// failing together end it once.
export function useSessionLoss() {
  const end = useEndSession();
  const latest = useRef(end);
  latest.current = end;
  useEffect(() => {
    let ended = false;
    return onSessionExpired((failure) => {
      if (ended) return;
      ended = true;
      void latest.current(describeError(failure).message);
    });
  }, []);
}
