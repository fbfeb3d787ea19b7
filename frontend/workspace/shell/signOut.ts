import { useCallback } from "react";
import { useNavigate } from "react-router";

import { useAuth } from "../../app/auth";
import { useConversation } from "../../assistant/conversation";

// Sign-out from the side navigation or the narrow bar: forget the conversation, close the
// account's session, back to sign-in.
export function useSignOut() {
  const { logoutAction } = useAuth();
  const { clearConversation } = useConversation();
  const navigate = useNavigate();
  return useCallback(async () => {
    clearConversation();
    await logoutAction().catch(() => undefined);
    navigate("/");
  }, [clearConversation, logoutAction, navigate]);
}
