import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

import { fetchDiscussionsList } from "../host/commands";
import { unreadTotal } from "../workspace/shell/navigation";
import { useAuth } from "./auth";

interface Unread {
  unreadCount: number;
  refreshUnread(): void;
  decrementUnread(by?: number): void;
}

const UnreadContext = createContext<Unread>({ unreadCount: 0, refreshUnread() {}, decrementUnread() {} });

// Unread messages of the active account, summed over its discussions. A failed read keeps the
// last count: the badge is a hint, not worth an error.
export function UnreadProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated, activeProfileId } = useAuth();
  const [unreadCount, setCount] = useState(0);

  const refreshUnread = useCallback(() => {
    fetchDiscussionsList().then(
      (list) => setCount(unreadTotal(list)),
      () => undefined,
    );
  }, []);

  // Another account's discussions are not this one's: a switch of profile counts again.
  useEffect(() => {
    if (isAuthenticated) refreshUnread();
  }, [isAuthenticated, activeProfileId, refreshUnread]);

  const value = useMemo<Unread>(
    () => ({
      unreadCount,
      refreshUnread,
      decrementUnread: (by = 1) => setCount((n) => Math.max(0, n - by)),
    }),
    [unreadCount, refreshUnread],
  );
  return <UnreadContext.Provider value={value}>{children}</UnreadContext.Provider>;
}

export const useUnread = () => useContext(UnreadContext);

export function UnreadTestProvider({ count, children }: { count: number; children: ReactNode }) {
  const value = useMemo(() => ({ unreadCount: count, refreshUnread() {}, decrementUnread() {} }), [count]);
  return <UnreadContext.Provider value={value}>{children}</UnreadContext.Provider>;
}
