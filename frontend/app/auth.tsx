import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

import * as host from "../host/commands";
import type { AuthSnapshot } from "../host/commands";

// The authentication state kept by the host, mirrored here: read once, then followed through
// "auth-changed". Every profile operation answers with the new state too.

export interface Auth extends AuthSnapshot {
  switchProfile(id: string): Promise<void>;
  reconnectProfile(id: string): Promise<void>;
  logoutAction(): Promise<void>;
  logoutAllAction(): Promise<void>;
  adopt(state: AuthSnapshot): void;
}

const LOADING: AuthSnapshot = {
  isAuthenticated: false,
  isLoading: true,
  user: null,
  profiles: [],
  activeProfileId: null,
  profileStatuses: {},
};

const AuthContext = createContext<Auth | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthSnapshot>(LOADING);

  useEffect(() => {
    let live = true;
    let heard = false;
    const unlisten = host.onAuthChanged((next) => {
      heard = true;
      if (live) setState(next);
    });
    host
      .authState()
      .then((first) => live && !heard && setState(first))
      .catch((failure) => {
        console.error("[Auth] state unavailable", failure);
        if (live && !heard) setState({ ...LOADING, isLoading: false });
      });
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  const value = useMemo<Auth>(
    () => ({
      ...state,
      adopt: setState,
      switchProfile: async (id) => setState(await host.switchProfile(id)),
      reconnectProfile: async (id) => setState(await host.reconnectProfile(id)),
      logoutAction: async () => setState(await host.logout()),
      logoutAllAction: async () => setState(await host.logoutAll()),
    }),
    [state],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): Auth {
  const auth = useContext(AuthContext);
  if (!auth) throw new Error("useAuth outside AuthProvider");
  return auth;
}

// Test seam: a fixed state with recorded operations.
export function AuthTestProvider({ value, children }: { value: Auth; children: ReactNode }) {
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
