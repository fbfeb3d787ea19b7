import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { BrowserRouter, MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../../app/auth";
import * as commands from "../../host/commands";
import type { CahierPage as Page, CahierSaveRequest } from "../../host/commands";
import { ShellHostsProvider } from "../shell/hosts";
import { deferred } from "../shared/deferred";
import { ToastProvider } from "../shared/toasts";
import { confirmLeave, hasUnsavedEdits, setLeaveAsker } from "../shared/unsavedGuard";
import CahierPage from "./CahierPage";

vi.mock("../../host/commands", () => ({
  schoolNow: vi.fn(async () => ({ now: "2026-12-15T10:30" })),
  fetchPeriods: vi.fn(async () => []),
  fetchClasses: vi.fn(async () => []),
  fetchResources: vi.fn(),
  fetchResourceById: vi.fn(async () => ({ id: "R1", contents: [] })),
  fetchResourceHomework: vi.fn(async () => []),
  cahierLoad: vi.fn(),
  cahierSave: vi.fn(),
  downloadFile: vi.fn(async () => ({ path: "/tmp/x/fiche.pdf", folder: "x", fileName: "fiche.pdf", opened: true })),
  openExternal: vi.fn(async () => null),
}));

const mocked = vi.mocked(commands);
const auth = { isAuthenticated: true, activeProfileId: "p1", profiles: [] } as unknown as Auth;

const LESSON = {
  id: "R1",
  courseId: "C1",
  weekNumber: 16,
  startDate: "15/12/2026 10:00",
  endDate: "15/12/2026 11:00",
  subject: { name: "Mathématiques" },
  groups: ["4B"],
  teachers: ["M. Martin"],
  classrooms: ["B12"],
  hasResource: true,
};

const entryPage = (over: Partial<Page["entries"][0]> = {}): Page => ({
  defaultHomeworkDate: "2026-12-17",
  entries: [
    {
      id: "E1",
      locked: false,
      noteNextSession: "",
      privateComment: "",
      contents: [
        {
          id: "CT1",
          description: '<div><b>Fractions</b><br>Cours</div>',
          category: { id: "K1", kind: 1 },
          educationalPath: -1,
          themes: [],
          attachments: [{ id: "PJ1", name: "fiche.pdf", kind: 1, url: "https://x/FichiersExternes/k/fiche.pdf?Session=1" }],
        },
      ],
      homework: [
        { id: "H1", description: "<p>Lire p. 12</p>", deadline: "2026-12-17", difficulty: 0, duration: 0, attachments: [], forAllStudents: true },
        { id: "H2", description: "<p>Exercice 4</p>", deadline: "2026-12-18", difficulty: 0, duration: 0, attachments: [], forAllStudents: true },
      ],
      ...over,
    },
  ],
});

function page() {
  return (
    <AuthTestProvider value={auth}>
      <ShellHostsProvider>
        <ToastProvider>
          <CahierPage />
        </ToastProvider>
      </ShellHostsProvider>
    </AuthTestProvider>
  );
}

function renderPage(path = "/cahier-de-textes?date=2026-12-15") {
  return render(<MemoryRouter initialEntries={[path]}>{page()}</MemoryRouter>);
}

async function openEditor() {
  fireEvent.click(await screen.findByRole("button", { name: /Modifier le cahier de textes/ }));
  return screen.findByRole("textbox", { name: "Titre (facultatif)" });
}

const savedRequest = (call = 0) => mocked.cahierSave.mock.calls[call][0] as CahierSaveRequest;

beforeEach(() => {
  vi.clearAllMocks();
  mocked.fetchResources.mockResolvedValue([LESSON]);
  mocked.cahierLoad.mockResolvedValue(entryPage());
  mocked.cahierSave.mockResolvedValue({});
});
afterEach(cleanup);

describe("cahier editor", () => {
  test("adds and deletes homework, then saves them in order when it closes", async () => {
    renderPage();
    expect(await openEditor()).toHaveProperty("value", "Fractions");
    expect(screen.getByText("Pour le jeu. 17/12")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Ajouter un travail a faire" }));
    const dialog = await screen.findByRole("dialog", { name: "Ajouter un travail" });
    const add = within(dialog).getByRole("button", { name: "Ajouter" });
    expect(add).toHaveProperty("disabled", true);
    expect(within(dialog).getByLabelText("Pour le")).toHaveProperty("value", "2026-12-17");
    const description = within(dialog).getByLabelText("Description");
    await waitFor(() => expect(document.activeElement).toBe(description));
    fireEvent.change(description, { target: { value: "  Exercice 3 < 5  " } });
    // Typing re-renders the dialog; the focus stays where the teacher types.
    expect(document.activeElement).toBe(description);
    fireEvent.click(add);
    // The dialog goes, the editor stays.
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Pour le 17/12 (nouveau)")).toBeTruthy();

    fireEvent.click(screen.getAllByRole("button", { name: "Supprimer" })[1]);
    const confirm = await screen.findByRole("dialog", { name: "Supprimer le travail ?" });
    expect(confirm.textContent).toContain("Ce travail a faire sera supprime lors de la sauvegarde. Exercice 4");
    fireEvent.click(within(confirm).getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(screen.queryByText("Exercice 4")).toBeNull());
    expect(hasUnsavedEdits()).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Fermer l'editeur" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Titre (facultatif)" })).toBeNull());
    const request = savedRequest();
    expect(request).toMatchObject({ courseId: "C1", weekNumber: 16 });
    expect(request.entries[0].homework.map((h) => [h.id, h.operation, h.date])).toEqual([
      ["H2", 3, "2026-12-18"],
      ["H1", 2, "2026-12-17"],
      [expect.any(Number), 1, "2026-12-17"],
    ]);
    expect(request.entries[0].homework[2].description).toBe("<div>Exercice 3 &lt; 5</div>");
    expect(request.entries[0].contents[0].attachments).toEqual([{ id: "PJ1", name: "fiche.pdf", kind: 1, operation: 2 }]);
    expect(hasUnsavedEdits()).toBe(false);
  });

  test("a failed save keeps the editor and its edits with the message; a second close waits for the running save", async () => {
    const first = deferred<unknown>();
    mocked.cahierSave.mockReturnValueOnce(first.promise);
    renderPage();
    fireEvent.change(await openEditor(), { target: { value: "a<b & c" } });
    const close = screen.getByRole("button", { name: "Fermer l'editeur" });
    fireEvent.click(close);
    fireEvent.click(close);
    await act(async () => first.reject({ name: "Error", message: "Pronote refuse" }));
    expect(await screen.findByText("Pronote refuse")).toBeTruthy();
    expect(mocked.cahierSave).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("textbox", { name: "Titre (facultatif)" })).toHaveProperty("value", "a<b & c");
    expect(savedRequest().entries[0].contents[0].description).toContain("<b>a&lt;b &amp; c</b>");

    fireEvent.click(close);
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Titre (facultatif)" })).toBeNull());
    expect(mocked.cahierSave).toHaveBeenCalledTimes(2);
  });

  test("moving to another week saves the open editor first", async () => {
    renderPage();
    fireEvent.change(await openEditor(), { target: { value: "Nouveau titre" } });
    fireEvent.click(screen.getByRole("button", { name: "Semaine suivante" }));
    await waitFor(() => expect(mocked.fetchResources).toHaveBeenLastCalledWith("2026-12-21", "2026-12-25"));
    expect(mocked.cahierSave).toHaveBeenCalledTimes(1);
    expect(savedRequest().entries[0].contents[0].description).toContain("<b>Nouveau titre</b>");
  });

  test("an entry loaded empty is written as a new entry", async () => {
    mocked.cahierLoad.mockResolvedValue({ defaultHomeworkDate: "", entries: [] });
    renderPage();
    await openEditor();
    fireEvent.change(screen.getByRole("textbox", { name: "Contenu du cours" }), { target: { value: "Début du chapitre" } });
    fireEvent.click(screen.getByRole("button", { name: "Fermer l'editeur" }));
    await waitFor(() => expect(mocked.cahierSave).toHaveBeenCalled());
    const entry = savedRequest().entries[0];
    expect([entry.id, entry.operation, entry.contents[0].id, entry.contents[0].operation]).toEqual([-9001, 1, -9000, 1]);
  });

  test("a failed load shows its message instead of the fields", async () => {
    mocked.cahierLoad.mockRejectedValue({ name: "Error", message: "Cours introuvable" });
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: /Modifier le cahier de textes/ }));
    expect(await screen.findByText("Cours introuvable")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  test("a locked entry is read-only and offers no file or homework to add", async () => {
    mocked.cahierLoad.mockResolvedValue(entryPage({ locked: true }));
    renderPage();
    expect(await openEditor()).toHaveProperty("disabled", true);
    expect(screen.getByText("Lire p. 12")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Contenu du cours" })).toBeNull();
    expect(screen.queryByRole("button", { name: /Joindre un fichier/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /Ajouter un travail a faire/ })).toBeNull();
    expect(screen.queryByRole("button", { name: "Supprimer" })).toBeNull();
  });

  test("attachments download through the host; attaching a file says it cannot be sent", async () => {
    renderPage();
    await openEditor();
    fireEvent.click(screen.getByRole("button", { name: "fiche.pdf" }));
    expect(mocked.downloadFile).toHaveBeenCalledWith("https://x/FichiersExternes/k/fiche.pdf?Session=1", "fiche.pdf");
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    fireEvent.change(input, { target: { files: [new File(["x"], "plan.pdf")] } });
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Erreur d'upload/);
    expect(mocked.cahierSave).not.toHaveBeenCalled();
  });
});

describe("the page", () => {
  test("a link opens its lesson's editor once the week that holds it is shown", async () => {
    mocked.fetchResources.mockImplementation(async (from: string) =>
      from === "2026-12-21" ? [{ ...LESSON, id: "R2", courseId: "C9", startDate: "22/12/2026 09:00", endDate: "22/12/2026 10:00" }] : [LESSON],
    );
    renderPage("/cahier-de-textes?date=2026-12-15&courseId=C9&edit=true");
    await screen.findByText("Mardi 15 décembre");
    expect(mocked.cahierLoad).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Semaine suivante" }));
    await screen.findByRole("textbox", { name: "Titre (facultatif)" });
    expect(mocked.cahierLoad).toHaveBeenCalledWith("C9", 16);
  });

  test("a lesson without cahier resource reads 'Aucun contenu' without asking", async () => {
    mocked.fetchResources.mockResolvedValue([{ ...LESSON, hasResource: false }]);
    renderPage();
    expect(await screen.findByText("Aucun contenu")).toBeTruthy();
    expect(mocked.fetchResourceById).not.toHaveBeenCalled();
    expect(screen.getAllByText("Aucune seance")).toHaveLength(4);
  });

  test("leaving with unsaved edits asks, saves, and stays when the save fails", async () => {
    const questions: string[] = [];
    const answers = [true, false];
    const release = setLeaveAsker(async (q) => {
      questions.push(q.title);
      return answers.shift() ?? false;
    });
    mocked.cahierSave.mockRejectedValueOnce({ name: "Error", message: "hors ligne" });
    renderPage();
    fireEvent.change(await openEditor(), { target: { value: "x" } });
    expect(await confirmLeave()).toBe(false);
    expect(questions).toEqual(["Modifications non enregistrées", "Échec de l'enregistrement"]);
    mocked.cahierSave.mockResolvedValueOnce({});
    answers.push(true);
    expect(await confirmLeave()).toBe(true);
    expect(mocked.cahierSave).toHaveBeenCalledTimes(2);

    // A save already running (the editor's own close) is awaited, and leaves nothing to ask.
    const running = deferred<unknown>();
    mocked.cahierSave.mockReturnValueOnce(running.promise);
    fireEvent.change(screen.getByRole("textbox", { name: "Titre (facultatif)" }), { target: { value: "y" } });
    fireEvent.click(screen.getByRole("button", { name: "Fermer l'editeur" }));
    const leaving = confirmLeave();
    await act(async () => running.resolve({}));
    expect(await leaving).toBe(true);
    expect(questions).toHaveLength(3);
    expect(mocked.cahierSave).toHaveBeenCalledTimes(3);
    release();
  });

  // The school's today may answer after the teacher moved on while this page was still drawn:
  // the week is written into the address only while the window is on this page.
  test.each([
    ["stays", "/cahier-de-textes", "/cahier-de-textes?date=2026-12-14"],
    ["left for the grades", "/grades", "/grades"],
  ])("the week goes into the address only while the teacher is on the page (%s)", async (_, then, expected) => {
    const now = deferred<{ now: string }>();
    mocked.schoolNow.mockReturnValueOnce(now.promise);
    window.history.replaceState({}, "", "/cahier-de-textes");
    render(<BrowserRouter>{page()}</BrowserRouter>);
    // The router is not told: the page still believes it is shown, as while the next one loads.
    window.history.pushState({}, "", then);
    await act(async () => now.resolve({ now: "2026-12-15T10:30" }));
    await screen.findByText("Mardi 15 décembre");
    expect(window.location.pathname + window.location.search).toBe(expected);
    window.history.replaceState({}, "", "/");
  });
});
