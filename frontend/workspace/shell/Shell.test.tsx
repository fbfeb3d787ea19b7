import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, useLocation, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import { AppRoutes } from "../../app/routes";
import { UnreadTestProvider } from "../../app/unread";
import { ConversationProvider } from "../../assistant/conversation";
import { ShellHostsProvider } from "./hosts";

vi.mock("../../host/commands", () => ({
  fetchTimetable: vi.fn(async () => ({ classes: [] })),
  fetchDiscussionsList: vi.fn(async () => ({ items: [] })),
  fetchPendingTasks: vi.fn(async () => ({ pendingCahier: [] })),
  // The pages behind the links answer with empty lists: these tests only look at the frame.
  fetchClasses: vi.fn(async () => []),
  fetchPeriods: vi.fn(async () => []),
  fetchServices: vi.fn(async () => []),
  fetchStudents: vi.fn(async () => []),
  fetchGrades: vi.fn(async () => null),
  fetchRecipients: vi.fn(async () => []),
  savedRollCalls: vi.fn(async () => ({})),
  fetchAttendanceSheet: vi.fn(async () => null),
  schoolNow: vi.fn(async () => ({ now: "2026-03-12T09:00:00", zone: "Europe/Paris" })),
  signinDemo: vi.fn(),
  signinCredentials: vi.fn(),
  onSigninProgress: vi.fn(() => () => undefined),
  notifyReady: vi.fn(async () => undefined),
  onSessionExpired: vi.fn(() => () => undefined),
}));

function auth(overrides: Partial<Auth> = {}): Auth {
  return {
    isAuthenticated: true,
    isLoading: false,
    user: { name: "Claire Dupont", establishment: "" },
    profiles: [
      { id: "p1", name: "Collège A", userName: "Mme Claire Dupont" },
      { id: "p2", name: "Lycée B", userName: "Claire Dupont" },
    ],
    activeProfileId: "p1",
    profileStatuses: { p1: "connected" },
    switchProfile: vi.fn(async () => undefined),
    reconnectProfile: vi.fn(async () => undefined),
    logoutAction: vi.fn(async () => undefined),
    logoutAllAction: vi.fn(async () => undefined),
    adopt: vi.fn(),
    ...overrides,
  };
}

let location = "";
let navigate: (to: string) => void = () => undefined;
function Spy() {
  const l = useLocation();
  location = l.pathname + l.search;
  navigate = useNavigate();
  return null;
}

function shell(path: string, value: Auth = auth(), unread = 0, extra?: ReactNode) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AuthTestProvider value={value}>
        <ConversationProvider>
          <UnreadTestProvider count={unread}>
            <ShellHostsProvider>
              <AppRoutes />
              <Spy />
              {extra}
            </ShellHostsProvider>
          </UnreadTestProvider>
        </ConversationProvider>
      </AuthTestProvider>
    </MemoryRouter>,
  );
}

// Screens load with their route; their first import is compiled on demand, slowly on a busy machine.
const LAZY = { timeout: 10000 };

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("routes and guards", () => {
  it.each([
    ["/", true, "/apercu"],
    ["/?add=1", true, "/?add=1"],
    ["/grades", false, "/"],
    ["/chatbot", true, "/apercu"],
    ["/nulle-part", true, "/apercu"], // unknown → "/" → signed in → overview
    ["/nulle-part", false, "/"],
  ])("%s (signed in: %s) ends on %s", async (path, signedIn, expected) => {
    shell(path, auth({ isAuthenticated: signedIn }));
    await waitFor(() => expect(location).toBe(expected));
  });

  it("shows nothing while the authentication state loads", () => {
    const { container } = shell("/grades", auth({ isLoading: true, isAuthenticated: false }));
    expect(container.textContent).toBe("");
    expect(location).toBe("/grades");
  });

  it.each([true, false])("the blind profile goes to /blind from / (signed in: %s)", async (signedIn) => {
    localStorage.setItem("quorvane_settings", JSON.stringify({ accessibilityProfile: 2 }));
    shell("/", auth({ isAuthenticated: signedIn }));
    await waitFor(() => expect(location).toBe("/blind"));
  });

  it("opens the accessibility page signed out, without the frame, with the way back to sign-in", async () => {
    shell("/accessibility", auth({ isAuthenticated: false }));
    fireEvent.click(await screen.findByRole("radio", { name: /Mal-voyant/ }, LAZY));
    expect(JSON.parse(localStorage.getItem("quorvane_settings")!).accessibilityProfile).toBe(1);
    expect(screen.queryByRole("navigation", { name: "Navigation latérale" })).toBeNull();
    expect(location).toBe("/accessibility");
    fireEvent.click(screen.getByRole("link", { name: "Retour" }));
    expect(await screen.findByRole("button", { name: "Demo" }, LAZY)).toBeTruthy();
    expect(location).toBe("/");
  });

  it("shows the sign-in screen for /?add=1 while signed in", async () => {
    shell("/?add=1");
    expect(await screen.findByRole("button", { name: "Se connecter" }, LAZY)).toBeTruthy();
  });
});

describe("announcements and focus", () => {
  it("announces a page, but not the settings page", async () => {
    shell("/grades");
    const announcer = screen.getByTestId("route-announcer");
    expect(announcer.textContent).toBe("Page Notes");
    act(() => navigate("/settings"));
    await screen.findByText("Profil visuel, contrastes et navigation vocale", undefined, LAZY);
    expect(announcer.textContent).toBe("Page Notes");
  });

  it("moves focus to the first heading 80 ms after a change, cancelled by a quicker one", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    shell("/apercu");
    await act(async () => vi.advanceTimersByTime(100));
    expect(document.activeElement?.textContent).toBe("Aperçu");
    act(() => navigate("/settings"));
    await act(async () => vi.advanceTimersByTime(50));
    act(() => navigate("/apercu"));
    await act(async () => vi.advanceTimersByTime(50));
    // The move planned for /settings was cancelled; the one for /apercu is not due yet.
    expect(document.activeElement?.tagName).not.toBe("MAIN");
    await act(async () => vi.advanceTimersByTime(30));
    expect(document.activeElement?.textContent).toBe("Aperçu");
    act(() => navigate("/settings"));
    await act(async () => {
      vi.advanceTimersByTime(79);
    });
    expect(document.activeElement?.tagName).not.toBe("MAIN");
    await act(async () => vi.advanceTimersByTime(1));
    // The settings page has no heading: the main area takes the focus.
    expect(document.activeElement?.tagName).toBe("MAIN");
  });
});

describe("side navigation and narrow bar", () => {
  it("writes an unread total of 120 as 99+ everywhere", async () => {
    shell("/apercu", auth(), 120);
    const side = screen.getByRole("navigation", { name: "Navigation latérale" });
    expect(within(side).getByRole("link", { name: /Messages/ }).textContent).toContain("99+");
    const bar = screen.getByRole("navigation", { name: "Navigation principale" });
    const infos = within(bar).getByRole("button", { name: /Infos/ });
    expect(infos.textContent).toContain("99+");
    fireEvent.click(infos);
    const sheet = screen.getByRole("dialog", { name: "Menu informations" });
    expect(within(sheet).getByRole("link", { name: /Messages/ }).textContent).toContain("99+");
  });

  it("shows no badge at 0", () => {
    shell("/apercu", auth(), 0);
    const side = screen.getByRole("navigation", { name: "Navigation latérale" });
    expect(within(side).getByRole("link", { name: "Messages" }).textContent).toBe("Messages");
  });

  it("opens, switches and closes the sheets", async () => {
    shell("/apercu");
    const bar = screen.getByRole("navigation", { name: "Navigation principale" });
    const infos = within(bar).getByRole("button", { name: /Infos/ });
    const settings = within(bar).getByRole("button", { name: /Réglages/ });
    fireEvent.click(infos);
    expect(screen.getByRole("dialog", { name: "Menu informations" })).toBeTruthy();
    fireEvent.click(settings);
    expect(screen.queryByRole("dialog", { name: "Menu informations" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Menu paramètres" })).toBeTruthy();
    fireEvent.click(settings);
    expect(screen.queryByRole("dialog", { name: "Menu paramètres" })).toBeNull();
    fireEvent.click(infos);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Menu informations" })).toBeNull();
    fireEvent.click(infos);
    fireEvent.click(within(screen.getByRole("dialog", { name: "Menu informations" })).getByRole("link", { name: "Notes" }));
    await waitFor(() => expect(location).toBe("/grades"));
    expect(screen.queryByRole("dialog", { name: "Menu informations" })).toBeNull();
  });
});

describe("profile switcher", () => {
  const open = () => fireEvent.click(screen.getByRole("button", { name: /Claire Dupont/ }));

  it("switches to another account", async () => {
    const value = auth();
    shell("/apercu", value);
    open();
    fireEvent.click(screen.getByRole("menuitem", { name: /Lycée B/ }));
    await waitFor(() => expect(value.switchProfile).toHaveBeenCalledWith("p2"));
    expect(value.reconnectProfile).not.toHaveBeenCalled();
  });

  it("reconnects once after a failed switch, then stays put with a toast", async () => {
    const value = auth({
      switchProfile: vi.fn(async () => Promise.reject({ name: "Error", message: "RECONNECTION_FAILED" })),
    });
    shell("/apercu", value);
    open();
    fireEvent.click(screen.getByRole("menuitem", { name: /Lycée B/ }));
    expect(await screen.findByText("Impossible de basculer vers Lycée B")).toBeTruthy();
    expect(value.reconnectProfile).toHaveBeenCalledWith("p2");
    expect(value.switchProfile).toHaveBeenCalledTimes(2);
    expect(location).toBe("/apercu");
  });

  it("adds an account through /?add=1", async () => {
    shell("/apercu");
    open();
    fireEvent.click(screen.getByRole("menuitem", { name: "Ajouter un compte" }));
    await waitFor(() => expect(location).toBe("/?add=1"));
  });
});
