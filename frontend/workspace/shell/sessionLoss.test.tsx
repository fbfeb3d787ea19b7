import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { AuthProvider } from "../../app/auth";
import { AppRoutes } from "../../app/routes";
import { UnreadTestProvider } from "../../app/unread";
import { ConversationProvider } from "../../assistant/conversation";
import * as ipc from "../../host/ipc";
import { ShellHostsProvider } from "./hosts";

// The host as the people screens meet it when the school's session has expired and the one
// renewal with the stored token failed: every data command fails with the session error.
const SIGNED_IN = {
  isAuthenticated: true,
  isLoading: false,
  user: { name: "Claire Dupont", establishment: "Collège A" },
  profiles: [{ id: "p1", name: "Collège A", hasToken: true }],
  activeProfileId: "p1",
  profileStatuses: { p1: "disconnected" },
};
const SIGNED_OUT = { ...SIGNED_IN, isAuthenticated: false, user: null, activeProfileId: null };
const EXPIRED = { name: "SessionExpiredError", message: "The session has expired" };

vi.mock("../../host/ipc", () => ({
  invoke: vi.fn(),
  listen: vi.fn(() => () => undefined),
  signalReady: vi.fn(async () => undefined),
}));

const calls = () => vi.mocked(ipc.invoke).mock.calls.map(([command]) => command);

beforeEach(() => {
  localStorage.clear();
  vi.mocked(ipc.invoke).mockImplementation(async (command: string) => {
    if (command === "auth_state") return SIGNED_IN;
    if (command === "auth_logout") return SIGNED_OUT;
    if (command === "school_now") return { now: "2026-12-15T10:30:00", zone: "Europe/Paris" };
    throw EXPIRED;
  });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

// The whole program's routes under the real authentication state, read through the fake host.
const app = (path: string) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <AuthProvider>
        <ConversationProvider>
          <UnreadTestProvider count={0}>
            <ShellHostsProvider>
              <AppRoutes />
              <Where />
            </ShellHostsProvider>
          </UnreadTestProvider>
        </ConversationProvider>
      </AuthProvider>
    </MemoryRouter>,
  );

it.each(["/grades?class=4B", "/bulletin?class=4B", "/messages"])(
  "on %s, a session that cannot be renewed leads once to sign-in with the session error",
  async (path) => {
    app(path);
    await screen.findByText("Votre session a expire. Veuillez vous reconnecter.", {}, { timeout: 5000 });
    expect(screen.getByTestId("where").textContent).toBe("/");
    // The stored account stays offered for a new sign-in.
    screen.getByText("Collège A");
    expect(calls().filter((c) => c === "auth_logout")).toHaveLength(1);
  },
);

it("a failure that is not the session's keeps the teacher on the screen", async () => {
  vi.mocked(ipc.invoke).mockImplementation(async (command: string) => {
    if (command === "auth_state") return SIGNED_IN;
    if (command === "fetch_discussions") throw { name: "Error", message: "Pronote ne répond pas" };
    return null;
  });
  app("/messages");
  await screen.findByText("Pronote ne répond pas", {}, { timeout: 5000 });
  await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/messages"));
  expect(calls()).not.toContain("auth_logout");
});
