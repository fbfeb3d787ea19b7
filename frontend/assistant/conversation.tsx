import { createContext, useContext, useMemo, type ReactNode } from "react";

// The conversation with the assistant, kept for the whole run. The chat itself comes with the
// assistant panel; the frame already clears it at sign-out and at a change of account.
interface Conversation {
  clearConversation(): void;
}

const ConversationContext = createContext<Conversation>({ clearConversation() {} });

export function ConversationProvider({ children }: { children: ReactNode }) {
  const value = useMemo<Conversation>(() => ({ clearConversation() {} }), []);
  return <ConversationContext.Provider value={value}>{children}</ConversationContext.Provider>;
}

export const useConversation = () => useContext(ConversationContext);
