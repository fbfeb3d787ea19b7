import { cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, expect, it, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import { ShellHostsProvider } from "../shell/hosts";
import { ToastProvider } from "../shared/toasts";
import AttendancePage from "./AttendancePage";

vi.mock("../../host/commands", () => ({
  schoolNow: vi.fn(async () => ({ now: "2026-12-15T10:30:00" })),
  fetchTimetable: vi.fn(async () => ({
    classes: [
      { is: "lesson", id: "L1", startDate: "15/12/2026 09:00", endDate: "15/12/2026 10:00", subject: "Anglais", groupNames: ["4B"] },
    ],
  })),
  savedRollCalls: vi.fn(async () => ({})),
  fetchAttendanceSheet: vi.fn(async () => Promise.reject({ name: "AccessDeniedError", message: "refused" })),
  fetchStudents: vi.fn(async () => [
    { id: "e2", name: "Zoé Martin" },
    { id: "e1", name: "Élodie Bernard" },
  ]),
}));

const auth = { isAuthenticated: true, activeProfileId: "p1", profiles: [] } as unknown as Auth;

afterEach(cleanup);

it("a sheet that cannot be read gives way to the class list, without the Appel fait switch", async () => {
  render(
    <MemoryRouter initialEntries={["/appel?date=2026-12-15"]}>
      <AuthTestProvider value={auth}>
        <ShellHostsProvider>
          <ToastProvider>
            <AttendancePage />
          </ToastProvider>
        </ShellHostsProvider>
      </AuthTestProvider>
    </MemoryRouter>,
  );
  await screen.findByText("Feuille d'appel indisponible");
  // By name in French order: the accented É sorts with E, before Z.
  const names = screen.getAllByRole("rowheader").map((cell) => cell.textContent);
  expect(names).toEqual(["Élodie Bernard", "Zoé Martin"]);
  expect(screen.getAllByRole("columnheader").map((c) => c.textContent)).toEqual(["Eleve", "Absence", "Retard"]);
  expect(screen.queryByRole("switch", { name: "Appel fait" })).toBeNull();
});
