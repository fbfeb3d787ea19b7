import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";

import { loadSettings } from "../../accessible/settings";
import { useAuth } from "../../app/auth";
import { useSignInHeld } from "../../signin/hold";

// "/": the blind profile goes to its own screen, a signed-in teacher to the overview unless an
// extra account is being added ("?add") or the sign-in still waits for a PIN or a secret code or
// an ENT sign-in to finish, everyone else to sign-in.
export function SignInRoute({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  const held = useSignInHeld();
  const { search } = useLocation();
  if (isLoading) return null;
  if (loadSettings().accessibilityProfile === 2) return <Navigate to="/blind" replace />;
  if (isAuthenticated && !held && !new URLSearchParams(search).has("add")) return <Navigate to="/apercu" replace />;
  return <>{children}</>;
}

// The workspace routes: signed-out visitors go to sign-in, except on the few pages the sign-in
// screen links to (`signedOut`, by path), which they see on their own, outside the frame.
export function LayoutGuard({
  children,
  signedOut = {},
}: {
  children: ReactNode;
  signedOut?: Record<string, ReactNode>;
}) {
  const { isLoading, isAuthenticated } = useAuth();
  const { pathname } = useLocation();
  if (isLoading) return null;
  if (!isAuthenticated) return pathname in signedOut ? <>{signedOut[pathname]}</> : <Navigate to="/" replace />;
  return <>{children}</>;
}
