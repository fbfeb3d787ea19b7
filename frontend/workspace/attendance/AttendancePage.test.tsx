import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Link, MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import * as commands from "../../host/commands";
import { LeaveGuard } from "../shell/LeaveGuard";
import { ShellHostsProvider } from "../shell/hosts";
import { answerClose } from "../shell/windowClose";
import { ToastProvider } from "../shared/toasts";
import { confirmLeave, hasUnsavedEdits } from "../shared/unsavedGuard";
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
  saveAttendanceSheet: vi.fn(),
}));

const mocked = vi.mocked(commands);
const auth = { isAuthenticated: true, activeProfileId: "p1", profiles: [] } as unknown as Auth;

afterEach(cleanup);

function renderPage() {
  return render(
    <MemoryRouter initialEntries={["/appel?date=2026-12-15"]}>
      <AuthTestProvider value={auth}>
        <ShellHostsProvider>
          <ToastProvider>
            <LeaveGuard />
            <Routes>
              <Route
                path="/appel"
                element={
                  <>
                    <Link to="/notes">Notes</Link>
                    <AttendancePage />
                  </>
                }
              />
              <Route path="/notes" element={<p>Page des notes</p>} />
            </Routes>
          </ToastProvider>
        </ShellHostsProvider>
      </AuthTestProvider>
    </MemoryRouter>,
  );
}

it("a sheet that cannot be read gives way to the class list, without the Appel fait switch", async () => {
  renderPage();
  await screen.findByText("Feuille d'appel indisponible");
  // By name in French order: the accented É sorts with E, before Z.
  const names = screen.getAllByRole("rowheader").map((cell) => cell.textContent);
  expect(names).toEqual(["Élodie Bernard", "Zoé Martin"]);
  expect(screen.getAllByRole("columnheader").map((c) => c.textContent)).toEqual(["Eleve", "Absence", "Retard"]);
  expect(screen.queryByRole("switch", { name: "Appel fait" })).toBeNull();
});

describe("marks not yet saved", () => {
  const noFlags = {
    absence: false, retard: false, infirmerie: false, punition: false, exclusion: false, dispense: false,
    observations: false, encouragements: false, defautsCarnet: false, leconNonApprise: false,
    oubliMateriel: false, travailNonFait: false,
  };
  const sheet = {
    students: [{ id: "S1", name: "ARNAUD Alice", flags: noFlags, events: [] }],
    presentCount: 1,
    totalCount: 1,
    saveMetadata: { placeSaisieDebut: 4, placeSaisieFin: 5, columns: [{ id: "c13", type: 13, label: "Absence", active: true }] },
  };

  beforeEach(() => {
    mocked.fetchTimetable.mockResolvedValue({
      classes: [
        { is: "lesson", id: "L0", startDate: "14/12/2026 09:00", endDate: "14/12/2026 10:00", subject: "Anglais", groupNames: ["4B"] },
        { is: "lesson", id: "L1", startDate: "15/12/2026 08:00", endDate: "15/12/2026 09:00", subject: "Anglais", groupNames: ["4B"] },
        { is: "lesson", id: "L2", startDate: "15/12/2026 09:00", endDate: "15/12/2026 10:00", subject: "Maths", groupNames: ["4C"] },
      ],
    } as never);
    mocked.fetchAttendanceSheet.mockResolvedValue(structuredClone(sheet) as never);
    mocked.saveAttendanceSheet.mockReset();
  });

  const closed: boolean[] = [];
  // Each way off the sheet, and what shows that the teacher did leave.
  const leavePaths: [string, () => void, () => Promise<unknown>][] = [
    ["another screen", () => fireEvent.click(screen.getByRole("link", { name: "Notes" })), () => screen.findByText("Page des notes")],
    [
      "another lesson",
      () => fireEvent.click(screen.getByRole("tab", { name: /09:00 - 10:00/ })),
      () => waitFor(() => expect(screen.getByRole("tab", { name: /09:00 - 10:00/ }).getAttribute("aria-selected")).toBe("true")),
    ],
    [
      "another day",
      () => fireEvent.click(screen.getByRole("button", { name: "Jour précédent" })),
      () => screen.findByRole("heading", { name: /Lundi 14/ }),
    ],
    [
      "closing the window",
      () => void answerClose({ hasUnsavedEdits, confirmLeave }, (close) => closed.push(close)),
      () => waitFor(() => expect(closed).toContain(true)),
    ],
  ];

  const question = async (title: string) => within(await screen.findByRole("dialog", { name: title }));
  const stillOnTheSheet = async () => {
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("1 eleve modifie")).toBeTruthy();
    expect(screen.getByRole("tab", { name: /08:00 - 09:00/ }).getAttribute("aria-selected")).toBe("true");
    expect(closed).not.toContain(true);
  };

  test.each(leavePaths)("leaving for %s asks first, and only a save lets the teacher go", async (_, leave, left) => {
    closed.length = 0;
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: "Marquer absent" }));
    await screen.findByText("1 eleve modifie");

    // Refused: nothing is written and the marks stay.
    leave();
    const asked = await question("Modifications non enregistrées");
    expect(asked.getByText("L'appel a des modifications non enregistrées. Les enregistrer avant de quitter ?")).toBeTruthy();
    fireEvent.click(asked.getByRole("button", { name: "Annuler" }));
    await stillOnTheSheet();
    expect(mocked.saveAttendanceSheet).not.toHaveBeenCalled();

    // A save that fails says why and keeps the teacher on the sheet unless they choose to go.
    mocked.saveAttendanceSheet.mockRejectedValueOnce({ name: "Error", message: "hors ligne" });
    leave();
    fireEvent.click((await question("Modifications non enregistrées")).getByRole("button", { name: "Enregistrer" }));
    fireEvent.click((await question("Échec de l'enregistrement")).getByRole("button", { name: "Annuler" }));
    expect(await screen.findByRole("alert")).toBeTruthy();
    await stillOnTheSheet();

    // "Enregistrer" writes the marks, then the teacher goes.
    mocked.saveAttendanceSheet.mockResolvedValueOnce({} as never);
    leave();
    fireEvent.click((await question("Modifications non enregistrées")).getByRole("button", { name: "Enregistrer" }));
    await left();
    expect(mocked.saveAttendanceSheet).toHaveBeenCalledTimes(2);
    expect(mocked.saveAttendanceSheet.mock.calls[1][0]).toMatchObject({ courseId: "L1", appelFait: true });
    await act(async () => {});
    expect(hasUnsavedEdits()).toBe(false);
  });
});
