import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { AuthTestProvider, type Auth } from "../app/auth";
import type { AuthSnapshot, ProfileSummary } from "../host/commands";
import * as host from "../host/commands";
import { SignInRoute } from "../workspace/shell/guards";
import SignInPage from "./SignInPage";

vi.mock("../host/commands", () => ({
  signinDemo: vi.fn(),
  signinCredentials: vi.fn(),
  signinCompleteSecurity: vi.fn(),
  detectEnt: vi.fn(),
  signinEnt: vi.fn(),
  signinCheckCode: vi.fn(),
  codeLock: vi.fn(),
  onSigninProgress: vi.fn(),
  automationSave: vi.fn(),
  automationSkip: vi.fn(),
  automationRemove: vi.fn(),
  removeProfile: vi.fn(),
  renameProfile: vi.fn(),
  resetProfiles: vi.fn(),
  notifyReady: vi.fn(async () => undefined),
}));

const mocked = vi.mocked(host);
const URL = "https://0123456A.index-education.net/pronote/";

const OUT: AuthSnapshot = {
  isAuthenticated: false,
  isLoading: false,
  user: null,
  profiles: [],
  activeProfileId: null,
  profileStatuses: {},
};
const IN: AuthSnapshot = { ...OUT, isAuthenticated: true, user: { name: "Claire Dupont", establishment: "" } };

const failure = (message: string, extra: Record<string, unknown> = {}) => ({ name: "Error", message, ...extra });
const securityDemand = (shouldEnterPIN: boolean) => ({
  name: "NativeSecurityError",
  message: "Pronote demande un PIN de sécurité",
  pendingId: "pend-1",
  shouldEnterPIN,
});

let auth: Auth;

function Harness({ first }: { first: AuthSnapshot }) {
  const [state, setState] = useState(first);
  auth = {
    ...state,
    adopt: setState,
    switchProfile: vi.fn(async () => undefined),
    reconnectProfile: vi.fn(async () => undefined),
    logoutAction: vi.fn(),
    logoutAllAction: vi.fn(),
  };
  return (
    <AuthTestProvider value={auth}>
      <Routes>
        <Route
          path="/"
          element={
            <SignInRoute>
              <SignInPage />
            </SignInRoute>
          }
        />
        <Route path="/apercu" element={<p>Aperçu ouvert</p>} />
      </Routes>
    </AuthTestProvider>
  );
}

function start(first: AuthSnapshot = OUT, path = "/") {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Harness first={first} />
    </MemoryRouter>,
  );
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const typeCode = (code: string) => [...code].forEach((d) => press(d));
const arrived = () => screen.findByText("Aperçu ouvert");
const alert = async (text: string) => expect((await screen.findByRole("alert")).textContent).toBe(text);

async function toCredentials() {
  mocked.detectEnt.mockResolvedValue({ casActif: false });
  type("URL Pronote", "0123456A");
  press("Se connecter");
  await screen.findByRole("heading", { name: "Identifiants" });
}

beforeEach(() => {
  localStorage.clear();
  mocked.codeLock.mockResolvedValue({ locked: false, remainingMs: 0 });
  mocked.onSigninProgress.mockReturnValue(() => undefined);
  mocked.automationSkip.mockResolvedValue(null);
});
afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

describe("address and password", () => {
  it("normalises the address, remembers it and signs in with the password", async () => {
    start();
    await toCredentials();
    expect(mocked.detectEnt).toHaveBeenCalledWith(URL);
    expect(localStorage.getItem("quorvane_pronote_url")).toBe(URL);
    mocked.signinCredentials.mockResolvedValue(IN);
    type("Identifiant", "demo");
    type("Mot de passe", "demo");
    press("Se connecter");
    await arrived();
    expect(mocked.signinCredentials).toHaveBeenCalledWith(URL, "demo", "demo");
  });

  it.each([
    ["an empty address", "   ", "Entrez l'URL de votre Pronote"],
  ])("refuses %s", async (_, typed, text) => {
    start();
    type("URL Pronote", typed);
    press("Se connecter");
    await alert(text);
    expect(mocked.detectEnt).not.toHaveBeenCalled();
  });

  it.each([
    ["missing password", "demo", "", undefined, "Identifiant et mot de passe requis"],
    ["refused account", "x", "y", failure("Vous avez dépassé le nombre de tentatives"), "Vous avez dépassé le nombre de tentatives"],
    ["details", "x", "y", failure("Connexion refusée", { details: "HTTP 500" }), "Connexion refusée — HTTP 500"],
    ["no message", "x", "y", failure(""), "Erreur de connexion"],
  ])("credentials failure: %s", async (_, user, pass, refusal, text) => {
    start();
    await toCredentials();
    if (refusal) mocked.signinCredentials.mockRejectedValue(refusal);
    type("Identifiant", user);
    type("Mot de passe", pass);
    press("Se connecter");
    await alert(text);
    expect(screen.getByRole("button", { name: "Se connecter" })).toBeTruthy();
  });

  it("an ENT establishment goes to the automation choice", async () => {
    mocked.detectEnt.mockResolvedValue({ casActif: true });
    start();
    type("URL Pronote", "https://lycee.fr/pronote/eleve.html");
    press("Se connecter");
    expect(await screen.findByRole("heading", { name: /Connexion automatique/ })).toBeTruthy();
  });

  it("detection that fails counts as no ENT", async () => {
    mocked.detectEnt.mockRejectedValue(failure("unknown command"));
    start();
    type("URL Pronote", "0123456A");
    press("Se connecter");
    expect(await screen.findByRole("heading", { name: "Identifiants" })).toBeTruthy();
  });
});

describe("device security", () => {
  it("asks for the PIN, sends it on the fourth digit and goes on", async () => {
    start();
    await toCredentials();
    mocked.signinCredentials.mockRejectedValue(securityDemand(true));
    mocked.signinCompleteSecurity.mockResolvedValue(IN);
    type("Identifiant", "demo.pin");
    type("Mot de passe", "demo");
    press("Se connecter");
    await screen.findByRole("heading", { name: "Validation Pronote" });
    type("PIN Pronote", "12a34");
    await arrived();
    expect(mocked.signinCompleteSecurity).toHaveBeenCalledWith("pend-1", "1234");
  });

  it("a refused PIN says so and clears the field", async () => {
    start();
    await toCredentials();
    mocked.signinCredentials.mockRejectedValue(securityDemand(true));
    mocked.signinCompleteSecurity.mockRejectedValue(failure(""));
    type("Identifiant", "demo.pin");
    type("Mot de passe", "demo");
    press("Se connecter");
    await screen.findByRole("heading", { name: "Validation Pronote" });
    type("PIN Pronote", "9999");
    await alert("Erreur de validation du PIN");
    expect((screen.getByLabelText("PIN Pronote") as HTMLInputElement).value).toBe("");
    press("Valider");
    await alert("Entrez un PIN de 4 chiffres");
    press("Annuler");
    expect(await screen.findByLabelText("URL Pronote")).toBeTruthy();
  });

  it("completes at once when only a device name is asked", async () => {
    start();
    await toCredentials();
    mocked.signinCredentials.mockRejectedValue(securityDemand(false));
    mocked.signinCompleteSecurity.mockResolvedValue(IN);
    type("Identifiant", "demo.appareil");
    type("Mot de passe", "demo");
    press("Se connecter");
    await arrived();
    expect(mocked.signinCompleteSecurity).toHaveBeenCalledWith("pend-1");
  });
});

describe("demo", () => {
  it.each([
    [IN, null],
    [failure(""), "Erreur de connexion au demo"],
  ])("demo answer %#", async (answer, text) => {
    if (text) mocked.signinDemo.mockRejectedValue(answer);
    else mocked.signinDemo.mockResolvedValue(answer as AuthSnapshot);
    start();
    press("Demo");
    if (text) await alert(text);
    else await arrived();
  });
});

describe("ENT sign-in", () => {
  async function toChoice() {
    mocked.detectEnt.mockResolvedValue({ casActif: true });
    start();
    type("URL Pronote", "0123456A");
    press("Se connecter");
    await screen.findByRole("heading", { name: /Connexion automatique/ });
  }

  it("with automation: the code chosen first goes with the sign-in", async () => {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false });
    await toChoice();
    press("Activer l'automatisation");
    await screen.findByRole("heading", { name: "Code secret" });
    typeCode("2468");
    await arrived();
    expect(mocked.signinEnt).toHaveBeenCalledWith({ url: URL, automation: true, code: "2468" });
  });

  it("the overview waits until the ENT sign-in has stored its recording, though the session opened before", async () => {
    let finish: (result: host.EntResult) => void = () => undefined;
    mocked.signinEnt.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    await toChoice();
    press("Activer l'automatisation");
    await screen.findByRole("heading", { name: "Code secret" });
    typeCode("2468");
    await waitFor(() => expect(mocked.signinEnt).toHaveBeenCalled());
    act(() => auth.adopt(IN));
    expect(screen.queryByText("Aperçu ouvert")).toBeNull();
    expect(screen.getByRole("progressbar")).toBeTruthy();
    await act(async () => finish({ attempt: 1, state: IN, needsCode: false, stepsCaptured: 2 }));
    await arrived();
  });

  it("with automation but no step recorded, the teacher is told before going on", async () => {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false, stepsCaptured: 0 });
    await toChoice();
    press("Activer l'automatisation");
    await screen.findByRole("heading", { name: "Code secret" });
    typeCode("2468");
    await alert("Aucune étape ENT capturée");
    press("Passer");
    await arrived();
    expect(mocked.automationSave).not.toHaveBeenCalled();
  });

  it("the progress bar follows the host's milestones while the ENT sign-in runs", async () => {
    let report: (p: host.EntProgress) => void = () => undefined;
    mocked.onSigninProgress.mockImplementation((handler) => {
      report = handler;
      return () => undefined;
    });
    mocked.signinEnt.mockReturnValue(new Promise(() => undefined));
    await toChoice();
    press("Connexion manuelle");
    const bar = await screen.findByRole("progressbar");
    await waitFor(() => expect(bar.getAttribute("aria-valuetext")).toMatch(/Ouverture de l'ENT/));
    act(() => report({ attempt: 1, percent: 40, text: "Authentification..." }));
    // Approaching by 15 % of the gap a tick, then creeping past it.
    await waitFor(() => expect(Number(bar.getAttribute("aria-valuenow"))).toBeGreaterThanOrEqual(40), { timeout: 8000 });
    expect(bar.getAttribute("aria-valuetext")).toMatch(/Authentification\.\.\.$/);
  });

  it.each([
    [failure("Authentification annulée"), "Authentification annulée"],
    [failure(""), "Impossible de se connecter"],
  ])("a failed ENT sign-in returns to the address view: %#", async (refusal, text) => {
    mocked.signinEnt.mockRejectedValue(refusal);
    await toChoice();
    press("Connexion manuelle");
    await alert(text);
    expect(screen.getByLabelText("URL Pronote")).toBeTruthy();
  });

  it("a PIN asked during the ENT sign-in, then the code view", async () => {
    mocked.signinEnt.mockRejectedValue(securityDemand(true));
    mocked.signinCompleteSecurity.mockResolvedValue(IN);
    mocked.automationSave.mockRejectedValueOnce(failure("")).mockResolvedValue(IN);
    await toChoice();
    press("Activer l'automatisation");
    typeCode("1111");
    await screen.findByRole("heading", { name: "Validation Pronote" });
    type("PIN Pronote", "1234");
    // The code chosen first could not be saved: the code view says so and stays.
    await alert("Erreur lors du chiffrement");
    expect(screen.getByRole("heading", { name: "Code secret" })).toBeTruthy();
    typeCode("2222");
    await arrived();
    expect(mocked.automationSave).toHaveBeenLastCalledWith("2222");
  });
});

const automated: ProfileSummary = {
  id: "p1",
  name: "Lycée Hugo",
  userName: "Mme Dupont",
  pronoteUrl: "https://lycee.fr/pronote/",
  hasAutomation: true,
  autoFillENT: true,
};
const plain: ProfileSummary = { id: "p2", name: "Collège Zola", userName: "M. Martin", pronoteUrl: URL, hasToken: true };
const WITH_ACCOUNTS: AuthSnapshot = { ...OUT, profiles: [automated, plain], activeProfileId: "p1" };

describe("stored accounts", () => {
  it.each([
    [{ name: "CodeError", message: "Code incorrect", attemptsLeft: 3, locked: false }, "Code incorrect (3 essais restants)"],
    [{ name: "CodeError", message: "Code incorrect", attemptsLeft: 1, locked: false }, "Code incorrect (1 essai restant)"],
    [{ name: "CodeError", message: "Code incorrect", attemptsLeft: 0, locked: true }, "Trop de tentatives. Réessayez dans 10 min."],
    [{ name: "CodeLockedError", message: "Trop de tentatives" }, "Trop de tentatives"],
  ])("a wrong code reads %#", async (refusal, text) => {
    mocked.signinCheckCode.mockRejectedValue(refusal);
    start(WITH_ACCOUNTS);
    await screen.findByLabelText("Code secret");
    typeCode("0000");
    await alert(text);
    expect(screen.getByLabelText("Code secret")).toHaveProperty("value", "");
  });

  it("a locked account shows the countdown and the manual sign-in", async () => {
    mocked.codeLock.mockResolvedValue({ locked: true, remainingMs: 125400 });
    start(WITH_ACCOUNTS);
    expect((await screen.findByRole("status")).textContent).toBe("Trop de tentatives. Réessayez dans 2 min 06 s.");
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false });
    press("Connexion manuelle");
    await arrived();
    expect(mocked.signinEnt).toHaveBeenCalledWith({ url: "https://lycee.fr/pronote/", profileId: "p1", automation: false });
  });

  it("the right code replays the recorded sign-in", async () => {
    mocked.signinCheckCode.mockResolvedValue({ ok: true });
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false });
    start(WITH_ACCOUNTS);
    await screen.findByLabelText("Code secret");
    typeCode("4321");
    await arrived();
    expect(mocked.signinEnt).toHaveBeenCalledWith({ url: "https://lycee.fr/pronote/", profileId: "p1", code: "4321" });
  });

  it("a failed replay returns to the accounts with its message", async () => {
    mocked.signinCheckCode.mockResolvedValue({ ok: true });
    mocked.signinEnt.mockRejectedValue(failure(""));
    start(WITH_ACCOUNTS);
    await screen.findByLabelText("Code secret");
    typeCode("4321");
    await alert("Impossible de se reconnecter");
    expect(screen.getByRole("heading", { name: "Mes comptes" })).toBeTruthy();
  });

  it("an account without automation reconnects when pressed", async () => {
    start(WITH_ACCOUNTS);
    fireEvent.click(await screen.findByRole("button", { name: /^Collège Zola/ }));
    await arrived();
    expect(auth.switchProfile).toHaveBeenCalledWith("p2");
  });

  it("an account whose reconnection fails goes to the automation choice", async () => {
    start(WITH_ACCOUNTS);
    const row = await screen.findByRole("button", { name: /^Collège Zola/ });
    auth.switchProfile = vi.fn(async () => Promise.reject(failure("Session expirée")));
    auth.reconnectProfile = vi.fn(async () => Promise.reject(failure("Jeton refusé")));
    fireEvent.click(row);
    expect(await screen.findByRole("heading", { name: /Connexion automatique/ })).toBeTruthy();
  });

  it.each([
    ["Ajouter l'automatisation", plain, true],
    ["Se connecter manuellement", automated, false],
  ])("%s signs in through the ENT for that account", async (label, profile, withAutomation) => {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false });
    start(WITH_ACCOUNTS);
    press(`Actions du compte ${profile.name}`);
    fireEvent.click(screen.getByRole("menuitem", { name: label }));
    await arrived();
    expect(mocked.signinEnt).toHaveBeenCalledWith({ url: profile.pronoteUrl, profileId: profile.id, automation: withAutomation });
  });

  it("steps recorded for a new automation wait for a code, kept on screen though signed in", async () => {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: true });
    mocked.automationSave.mockRejectedValueOnce(failure("Aucune étape ENT capturée")).mockResolvedValue(IN);
    start(WITH_ACCOUNTS);
    press("Actions du compte Collège Zola");
    fireEvent.click(screen.getByRole("menuitem", { name: "Ajouter l'automatisation" }));
    await screen.findByRole("heading", { name: "Code secret" });
    typeCode("135");
    press("Effacer");
    typeCode("79");
    await alert("Aucune étape ENT capturée");
    expect(mocked.automationSave).toHaveBeenCalledWith("1379");
    typeCode("2468");
    await arrived();
  });

  it("Passer drops the recorded steps and the route goes on", async () => {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: true });
    start(WITH_ACCOUNTS);
    press("Actions du compte Collège Zola");
    fireEvent.click(screen.getByRole("menuitem", { name: "Ajouter l'automatisation" }));
    await screen.findByRole("heading", { name: "Code secret" });
    press("Passer");
    await arrived();
    expect(mocked.automationSkip).toHaveBeenCalled();
    expect(mocked.automationSave).not.toHaveBeenCalled();
  });

  it("Annuler during the ENT sign-in returns to the accounts; the late result still applies", async () => {
    let finish: (r: host.EntResult) => void = () => undefined;
    mocked.signinEnt.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    start(WITH_ACCOUNTS);
    press("Actions du compte Lycée Hugo");
    fireEvent.click(screen.getByRole("menuitem", { name: "Se connecter manuellement" }));
    await screen.findByRole("heading", { name: "Connexion en cours" });
    press("Annuler");
    expect(await screen.findByRole("heading", { name: "Mes comptes" })).toBeTruthy();
    act(() => finish({ attempt: 1, state: IN, needsCode: false }));
    await arrived();
  });

  it("renames inline, and removes after confirmation", async () => {
    mocked.renameProfile.mockResolvedValue({ ...WITH_ACCOUNTS, profiles: [automated, { ...plain, name: "Zola" }] });
    mocked.removeProfile.mockResolvedValue({ ...WITH_ACCOUNTS, profiles: [automated] });
    start(WITH_ACCOUNTS);
    press("Actions du compte Collège Zola");
    fireEvent.click(screen.getByRole("menuitem", { name: "Renommer" }));
    type("Nom du compte", "  Zola  ");
    fireEvent.keyDown(screen.getByLabelText("Nom du compte"), { key: "Enter" });
    fireEvent.submit(screen.getByLabelText("Nom du compte"));
    await screen.findByRole("button", { name: /^Zola/ });
    expect(mocked.renameProfile).toHaveBeenCalledWith("p2", "Zola");
    press("Actions du compte Zola");
    fireEvent.click(screen.getByRole("menuitem", { name: "Supprimer" }));
    expect(mocked.removeProfile).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByRole("button", { name: "Supprimer" }).at(-1)!);
    await waitFor(() => expect(screen.queryByRole("button", { name: /^Zola/ })).toBeNull());
    expect(mocked.removeProfile).toHaveBeenCalledWith("p2");
  });

  it("an unreadable account list offers to start afresh after confirmation", async () => {
    mocked.resetProfiles.mockResolvedValue(WITH_ACCOUNTS);
    start({ ...WITH_ACCOUNTS, profilesUnreadable: true, profilesUnreadableMessage: "Les comptes enregistrés ne peuvent pas être lus : clé absente." });
    press("Repartir de zéro");
    const buttons = screen.getAllByRole("button", { name: "Repartir de zéro" });
    fireEvent.click(buttons.at(-1)!);
    await waitFor(() => expect(mocked.resetProfiles).toHaveBeenCalled());
  });

  it("adding an account while signed in starts on an empty address", async () => {
    localStorage.setItem("quorvane_pronote_url", URL);
    start({ ...WITH_ACCOUNTS, ...IN, profiles: WITH_ACCOUNTS.profiles }, "/?add=1");
    expect(await screen.findByLabelText("URL Pronote")).toHaveProperty("value", "");
    press("Mes comptes");
    expect(await screen.findByRole("heading", { name: "Mes comptes" })).toBeTruthy();
  });
});

it("the code pad repeats erase while held", async () => {
  vi.useFakeTimers();
  try {
    mocked.signinEnt.mockResolvedValue({ attempt: 1, state: IN, needsCode: false });
    start({ ...WITH_ACCOUNTS, profiles: [automated] });
    await act(async () => undefined);
    typeCode("123");
    const erase = screen.getByRole("button", { name: "Effacer" });
    fireEvent.pointerDown(erase, { button: 0 });
    expect(screen.getByLabelText("Code secret")).toHaveProperty("value", "●●");
    act(() => vi.advanceTimersByTime(399));
    expect(screen.getByLabelText("Code secret")).toHaveProperty("value", "●●");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByLabelText("Code secret")).toHaveProperty("value", "●");
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByLabelText("Code secret")).toHaveProperty("value", "");
    fireEvent.pointerUp(erase);
  } finally {
    vi.useRealTimers();
  }
});
