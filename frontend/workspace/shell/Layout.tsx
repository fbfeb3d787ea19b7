import {
  BookOpen, Bot, CalendarDays, ChevronRight, ClipboardCheck, Eye, FileText, GraduationCap,
  LayoutDashboard, LogOut, MessageSquare, PanelLeftClose, PanelLeftOpen, Settings, X,
} from "lucide-react";
import { lazy, Suspense, useMemo, useState, type ComponentType, type ReactNode } from "react";
import { Link, NavLink, Outlet, useLocation } from "react-router";

import { useUnread } from "../../app/unread";
import { ToastProvider } from "../shared/toasts";
import { AssistantPanelContext, useAssistantPanel, type AssistantPanel } from "./assistantPanel";
import { NarrowBar } from "./NarrowBar";
import { badgeText, pageTitle, SIDE_ENTRIES } from "./navigation";
import { ProfileSwitcher } from "./ProfileSwitcher";
import { useSessionLoss, useSignOut } from "./signOut";
import { LeaveGuard } from "./LeaveGuard";
import { Logo } from "./Logo";
import styles from "./shell.module.css";
import { useRouteFocus } from "./useRouteFocus";
import { useFirstPaint } from "../../app/ready";
import { useShellHosts } from "./hosts";

// The dialogs the frame hosts load the first time they open, so that their screens' code stays
// out of the start of the program.
const AssignmentStatsHost = lazy(() =>
  import("../grades/AssignmentStatsDialog").then((m) => ({ default: m.AssignmentStatsHost })),
);
const EvolutionHost = lazy(() => import("../grades/EvolutionDialog").then((m) => ({ default: m.EvolutionHost })));
const ComposerHost = lazy(() => import("../messages/Composer").then((m) => ({ default: m.ComposerHost })));

export const ROUTE_ICONS: Record<string, ComponentType<{ size?: number; "aria-hidden"?: boolean }>> = {
  "/apercu": LayoutDashboard,
  "/appel": ClipboardCheck,
  "/timetable": CalendarDays,
  "/cahier-de-textes": BookOpen,
  "/grades": GraduationCap,
  "/bulletin": FileText,
  "/messages": MessageSquare,
  "/settings": Settings,
  "/accessibility": Eye,
};

export function WorkspaceLayout() {
  useFirstPaint();
  useSessionLoss();
  const { pathname } = useLocation();
  const { mainRef, spoken } = useRouteFocus(pathname);
  const [isOpen, setOpen] = useState(false);
  const [isExpanded, setExpanded] = useState(false);
  const panel = useMemo<AssistantPanel>(
    () => ({
      isOpen,
      isExpanded,
      open: () => setOpen(true),
      close: () => {
        setOpen(false);
        setExpanded(false);
      },
      toggle: () => {
        setOpen((o) => !o);
        if (isOpen) setExpanded(false);
      },
      toggleExpand: () => setExpanded((e) => !e),
    }),
    [isOpen, isExpanded],
  );

  return (
    <AssistantPanelContext.Provider value={panel}>
      <ToastProvider>
        <a href="#contenu-principal" className={styles.skipLink} onClick={(e) => {
          e.preventDefault();
          mainRef.current?.focus();
        }}>
          Aller au contenu principal
        </a>
        <div className={styles.frame}>
          <SideNav />
          <div className={styles.column}>
            <PageHeader />
            <main id="contenu-principal" ref={mainRef} tabIndex={-1} className={styles.main}>
              <Outlet />
            </main>
          </div>
        </div>
        <NarrowBar />
        <div className="visually-hidden" aria-live="polite" aria-atomic="true" data-testid="route-announcer">
          {spoken}
        </div>
        {isOpen && <AssistantPanelSlot />}
        <DialogHosts />
        <LeaveGuard />
      </ToastProvider>
    </AssistantPanelContext.Provider>
  );
}

function DialogHosts() {
  const { assignmentStats, studentStats, compose } = useShellHosts();
  return (
    <>
      <OnceOpened open={!!assignmentStats}>
        <AssignmentStatsHost />
      </OnceOpened>
      <OnceOpened open={!!studentStats}>
        <EvolutionHost />
      </OnceOpened>
      <OnceOpened open={!!compose}>
        <ComposerHost />
      </OnceOpened>
    </>
  );
}

// Mounts its host at the first opening and keeps it afterwards, so that closing runs as usual.
function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened ? <Suspense fallback={null}>{children}</Suspense> : null;
}

function SideNav() {
  const [collapsed, setCollapsed] = useState(false);
  const { unreadCount } = useUnread();
  const signOut = useSignOut();
  const badge = badgeText(unreadCount);
  return (
    <nav className={`${styles.side} ${collapsed ? styles.sideCollapsed : ""}`} aria-label="Navigation latérale">
      <div className={styles.sideTop}>
        {!collapsed && (
          <span className={styles.brand}>
            <Logo />
            Brivel
          </span>
        )}
        <button
          type="button"
          className={styles.iconButton}
          title={collapsed ? "Agrandir" : "Reduire"}
          aria-label={collapsed ? "Agrandir" : "Reduire"}
          onClick={() => setCollapsed(!collapsed)}
        >
          {collapsed ? <PanelLeftOpen aria-hidden size={18} /> : <PanelLeftClose aria-hidden size={18} />}
        </button>
      </div>
      <ul className={styles.entries}>
        {SIDE_ENTRIES.map(({ label, path }) => {
          const Icon = ROUTE_ICONS[path];
          const withBadge = path === "/messages" && badge;
          return (
            <li key={path}>
              <NavLink
                to={path}
                className={({ isActive }) => `${styles.entry} ${isActive ? styles.entryActive : ""}`}
                title={collapsed ? label : undefined}
                aria-label={collapsed ? label : undefined}
              >
                <span className={styles.entryIcon}>
                  <Icon aria-hidden size={20} />
                  {withBadge && collapsed && <span className={styles.badgeOnIcon}>{badge}</span>}
                </span>
                {!collapsed && <span className={styles.entryLabel}>{label}</span>}
                {withBadge && !collapsed && <span className={styles.badge}>{badge}</span>}
              </NavLink>
            </li>
          );
        })}
      </ul>
      <div className={styles.sideFoot}>
        <ProfileSwitcher collapsed={collapsed} />
        <button type="button" className={styles.entry} title="Se deconnecter" onClick={signOut}>
          <LogOut aria-hidden size={20} />
          {collapsed ? <span className="visually-hidden">Deconnexion</span> : <span>Deconnexion</span>}
        </button>
      </div>
    </nav>
  );
}

function PageHeader() {
  const { pathname } = useLocation();
  const { isOpen, toggle } = useAssistantPanel();
  const { title, parent } = pageTitle(pathname);
  const Icon = ROUTE_ICONS[pathname];
  return (
    <header className={styles.header}>
      <div className={styles.headerTitle}>
        {Icon && <Icon aria-hidden size={18} />}
        {parent ? (
          <>
            <Link to={parent}>{pageTitle(parent).title}</Link>
            <ChevronRight aria-hidden size={16} />
            <span>{title}</span>
          </>
        ) : (
          <span>{title}</span>
        )}
      </div>
      <button
        type="button"
        className={`${styles.assistantToggle} ${isOpen ? styles.assistantOpen : ""}`}
        title={isOpen ? "Fermer le chatbot" : "Ouvrir le chatbot"}
        aria-expanded={isOpen}
        onClick={toggle}
      >
        <Bot aria-hidden size={18} />
        <span className={styles.assistantLabel}>Assistant</span>
      </button>
    </header>
  );
}

// The floating assistant panel's place; the panel itself comes with the chat.
function AssistantPanelSlot() {
  const { close } = useAssistantPanel();
  return (
    <aside className={styles.assistantPanel} aria-label="Assistant">
      <div className={styles.assistantPanelHead}>
        <Bot aria-hidden size={18} />
        <span>Assistant</span>
        <button type="button" className={styles.iconButton} aria-label="Fermer" onClick={close}>
          <X aria-hidden size={16} />
        </button>
      </div>
    </aside>
  );
}
