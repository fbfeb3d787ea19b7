import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, expect, it, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import * as commands from "../../host/commands";
import { ToastProvider } from "../shared/toasts";
import { ShellHostsProvider } from "../shell/hosts";
import BulletinPage from "./BulletinPage";

const STUDENTS = ["Alice", "Bruno", "Chloé", "David", "Emma", "Farid", "Gaëlle"].map((name, i) => ({ id: `e${i}`, name }));

vi.mock("../../host/commands", () => ({
  fetchClasses: vi.fn(async () => [
    { id: "g1", name: "Groupe latin", kind: 2 },
    { id: "c1", name: "4B", kind: 1 },
  ]),
  fetchPeriods: vi.fn(async () => [
    { name: "Trimestre 1", start: "", end: "" },
    { name: "Trimestre 2", start: "", end: "" },
  ]),
  fetchStudents: vi.fn(async () => [...STUDENTS].reverse()),
  fetchBulletin: vi.fn(
    (student: { name: string }) =>
      new Promise((resolve) =>
        setTimeout(
          () =>
            resolve({
              subjects: [{ subject: { name: `Bulletin de ${student.name}` }, averages: {} }],
              url: `https://pronote.test/FichiersExternes/${student.name}.pdf`,
            }),
          50,
        ),
      ),
  ),
  downloadFile: vi.fn(async () => ({
    path: "/home/prof/Téléchargements/b.pdf",
    folder: "Téléchargements",
    fileName: "b.pdf",
    opened: true,
  })),
}));

const auth = { isAuthenticated: true, activeProfileId: "p1", profiles: [] } as unknown as Auth;

afterEach(cleanup);

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AuthTestProvider value={auth}>
        <ShellHostsProvider>
          <ToastProvider>
            <BulletinPage />
          </ToastProvider>
        </ShellHostsProvider>
      </AuthTestProvider>
    </MemoryRouter>,
  );
}

it("asks for one report card when the teacher presses next five times quickly, and never shows it under another name", async () => {
  renderAt("/bulletin?classId=g1&class=4B");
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

it("opens the card's PDF through the download command; a refusal and a file nothing opened show as toasts", async () => {
  renderAt("/bulletin?classId=c1&student=Chlo%C3%A9&period=Trimestre%201");
  const pdf = await screen.findByRole("button", { name: "Bulletin PDF" }, { timeout: 2000 });
  fireEvent.click(pdf);
  expect(commands.downloadFile).toHaveBeenCalledWith(
    "https://pronote.test/FichiersExternes/Chloé.pdf",
    "Bulletin Chloé - Trimestre 1.pdf",
  );
  await waitFor(() => expect((pdf as HTMLButtonElement).disabled).toBe(false));
  expect(screen.queryByRole("alert")).toBeNull();

  vi.mocked(commands.downloadFile).mockRejectedValueOnce({ name: "Error", message: "Téléchargement refusé (HTTP 404)" });
  fireEvent.click(pdf);
  await screen.findByText("Téléchargement refusé (HTTP 404)");

  vi.mocked(commands.downloadFile).mockResolvedValueOnce({
    path: "/home/prof/Téléchargements/Bulletin Chloé - Trimestre 1 (2).pdf",
    folder: "Téléchargements",
    fileName: "Bulletin Chloé - Trimestre 1 (2).pdf",
    opened: false,
  });
  fireEvent.click(pdf);
  await screen.findByText(
    "Fichier enregistré dans Téléchargements : Bulletin Chloé - Trimestre 1 (2).pdf, aucune application ne l'a ouvert",
  );
});

it("on a touch screen, a swipe to the left shows the next student and one to the right the previous", async () => {
  const coarse = vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: query === "(pointer: coarse)", media: query }) as MediaQueryList,
  );
  renderAt("/bulletin?classId=c1&student=Chlo%C3%A9");
  const card = await screen.findByRole("article", { name: "Bulletin de Chloé" }, { timeout: 2000 });
  const swipe = (on: HTMLElement, from: number, to: number) => {
    fireEvent.touchStart(on, { touches: [{ clientX: from, clientY: 200 }] });
    fireEvent.touchMove(on, { touches: [{ clientX: (from + to) / 2, clientY: 201 }] });
    fireEvent.touchMove(on, { touches: [{ clientX: to, clientY: 202 }] });
    fireEvent.touchEnd(on, { touches: [] });
  };
  swipe(card, 300, 200);
  expect(screen.queryByRole("article")).toBeNull();
  const next = await screen.findByRole("article", { name: "Bulletin de David" }, { timeout: 2000 });
  // A vertical gesture is the page's scroll and changes nothing.
  fireEvent.touchStart(next, { touches: [{ clientX: 100, clientY: 100 }] });
  fireEvent.touchMove(next, { touches: [{ clientX: 70, clientY: 300 }] });
  fireEvent.touchEnd(next, { touches: [] });
  screen.getByRole("article", { name: "Bulletin de David" });
  swipe(next, 100, 180);
  await screen.findByRole("article", { name: "Bulletin de Chloé" }, { timeout: 2000 });
  coarse.mockRestore();
});

it("a card reached by the next-student button slides in from the right; a change of period does not slide", async () => {
  renderAt("/bulletin?classId=c1&student=Chlo%C3%A9&period=Trimestre%201");
  await screen.findByRole("article", { name: "Bulletin de Chloé" }, { timeout: 2000 });
  const slide = (article: HTMLElement) => article.closest(".enterFromRight, .enterFromLeft")?.className.match(/enterFrom\w+/)?.[0] ?? null;

  fireEvent.click(screen.getByRole("button", { name: "Élève suivant" }));
  expect(slide(await screen.findByRole("article", { name: "Bulletin de David" }, { timeout: 2000 }))).toBe("enterFromRight");

  fireEvent.change(screen.getByRole("combobox", { name: "Période" }), { target: { value: "Trimestre 2" } });
  await waitFor(() => expect(commands.fetchBulletin).toHaveBeenLastCalledWith(STUDENTS[3], "c1", "Trimestre 2"), { timeout: 2000 });
  expect(slide(await screen.findByRole("article", { name: "Bulletin de David" }, { timeout: 2000 }))).toBeNull();
});
