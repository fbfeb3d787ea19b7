import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";

import { LayoutGuard, SignInRoute } from "../workspace/shell/guards";
import { WorkspaceLayout } from "../workspace/shell/Layout";
import { LEGACY_PATHS } from "../workspace/shell/navigation";
import OverviewPage from "../workspace/overview/OverviewPage";

// Every screen but the overview loads with its route.
// The sign-in screen is what a start without a session shows first: its code loads while the
// authentication state is read, and once it is here the screen renders directly. (A screen that
// suspends has its appearance held back by React for some 300 ms.)
let signInLoaded: ComponentType | null = null;
const signInModule = import("../signin/SignInPage").then((module) => {
  signInLoaded = module.default;
  return module;
});
const LazySignInPage = lazy(() => signInModule);
function SignInPage() {
  const Loaded = signInLoaded;
  return Loaded ? <Loaded /> : later(<LazySignInPage />);
}
const BlindScreen = lazy(() => import("../accessible/BlindScreen"));
const AccessibilityPage = lazy(() => import("../accessible/AccessibilityPage"));
const SignedOutAccessibility = lazy(() => import("../accessible/SignedOutAccessibility"));
const SettingsPage = lazy(() => import("../workspace/settings/SettingsPage"));
const GradesPage = lazy(() => import("../workspace/grades/GradesPage"));
const BulletinPage = lazy(() => import("../workspace/bulletin/BulletinPage"));
const MessagesPage = lazy(() => import("../workspace/messages/MessagesPage"));

const TimetablePage = lazy(() => import("../workspace/timetable/TimetablePage"));
const AttendancePage = lazy(() => import("../workspace/attendance/AttendancePage"));
const CahierPage = lazy(() => import("../workspace/cahier/CahierPage"));

const later = (element: ReactNode) => <Suspense fallback={null}>{element}</Suspense>;

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<SignInRoute><SignInPage /></SignInRoute>} />
      <Route path="/blind" element={later(<BlindScreen />)} />
      <Route
        element={
          // The sign-in screen links to the accessibility page: a profile is chosen before signing in.
          <LayoutGuard signedOut={{ "/accessibility": later(<SignedOutAccessibility />) }}>
            <WorkspaceLayout />
          </LayoutGuard>
        }
      >
        <Route path="/apercu" element={<OverviewPage />} />
        <Route path="/timetable" element={later(<TimetablePage />)} />
        <Route path="/appel" element={later(<AttendancePage />)} />
        <Route path="/cahier-de-textes" element={later(<CahierPage />)} />
        <Route path="/grades" element={later(<GradesPage />)} />
        <Route path="/bulletin" element={later(<BulletinPage />)} />
        <Route path="/messages" element={later(<MessagesPage />)} />
        <Route path="/settings" element={later(<SettingsPage />)} />
        <Route path="/accessibility" element={later(<AccessibilityPage />)} />
        {LEGACY_PATHS.map((path) => (
          <Route key={path} path={path} element={<Navigate to="/apercu" replace />} />
        ))}
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
