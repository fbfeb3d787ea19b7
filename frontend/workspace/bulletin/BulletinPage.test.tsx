import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, expect, it, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import * as commands from "../../host/commands";
import { ShellHostsProvider } from "../shell/hosts";
import BulletinPage from "./BulletinPage";

const STUDENTS = ["Alice", "Bruno", "Chloé", "David", "Emma", "Farid", "Gaëlle"].map((name, i) => ({ id: `e${i}`, name }));

vi.mock("../../host/commands", () => ({
  fetchClasses: vi.fn(async () => [
    { id: "g1", name: "Groupe latin", kind: 2 },
    { id: "c1", name: "4B", kind: 1 },
  ]),
  fetchPeriods: vi.fn(async () => [{ name: "Trimestre 1", start: "", end: "" }]),
  fetchStudents: vi.fn(async () => [...STUDENTS].reverse()),
  fetchBulletin: vi.fn(
    (student: { name: string }) =>
      new Promise((resolve) =>
        setTimeout(() => resolve({ subjects: [{ subject: { name: `Bulletin de ${student.name}` }, averages: {} }] }), 50),
      ),
  ),
}));

const auth = { isAuthenticated: true, activeProfileId: "p1", profiles: [] } as unknown as Auth;

afterEach(cleanup);

it("asks for one report card when the teacher presses next five times quickly, and never shows it under another name", async () => {
  render(
    <MemoryRouter initialEntries={["/bulletin?classId=g1&class=4B"]}>
      <AuthTestProvider value={auth}>
        <ShellHostsProvider>
          <BulletinPage />
        </ShellHostsProvider>
      </AuthTestProvider>
    </MemoryRouter>,
  );
  // A group id in the address is not offered; the class named in it is.
  const next = await screen.findByRole("button", { name: "Élève suivant" });
  await waitFor(() => expect((next as HTMLButtonElement).disabled).toBe(false));
  expect((screen.getByRole("combobox", { name: "Classe" }) as HTMLSelectElement).value).toBe("c1");
  for (let i = 0; i < 5; i++) fireEvent.click(screen.getByRole("button", { name: "Élève suivant" }));
  screen.getByRole("button", { name: /Farid/ });
  expect(screen.queryByText(/Bulletin de/)).toBeNull();
  await screen.findByText("Bulletin de Farid", {}, { timeout: 2000 });
  await new Promise((r) => setTimeout(r, 500));
  expect(commands.fetchBulletin).toHaveBeenCalledTimes(1);
  expect(commands.fetchBulletin).toHaveBeenCalledWith(STUDENTS[5], "c1", "Trimestre 1");
});
