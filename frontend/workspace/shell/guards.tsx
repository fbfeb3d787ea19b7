import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";

import { loadSettings } from "../../accessible/settings";
import { useAuth } from "../../app/auth";

// "/": the blind profile goes to its own screen, a signed-in teacher to the overview unless an
// extra account is being added ("?add"), everyone else to sign-in.
export function SignInRoute({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  const { search } = useLocation();
  if (isLoading) return null;
  if (loadSettings().accessibilityProfile === 2) return <Navigate to="/blind" replace />;
  if (isAuthenticated && !new URLSearchParams(search).has("add")) return <Navigate to="/apercu" replace />;
  return <>{children}</>;
}

export function LayoutGuard({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  if (isLoading) return null;
  if (!isAuthenticated) return <Navigate to="/" replace />;
  return <>{children}</>;
}
