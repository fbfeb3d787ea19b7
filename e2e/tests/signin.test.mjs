// The sign-in screen in Chromium against `brivel --serve` and its demo instance: an account added
// by address and password (by keyboard alone), the PIN account, the device-name account, every
// refused account with its own message, the stored accounts list, "/?add=1" while signed in and
// the Demo button; axe over every view reached, at a wide and a narrow size. Screenshots of each
// view go to BRIVEL_SHOTS (default: a folder under the system's temporary folder).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { axeViolations, freePort, goTo, invokeBridge, startBrowser, startServe } from "./brivel.mjs";
const SHOTS = process.env.BRIVEL_SHOTS ?? path.join(tmpdir(), "brivel-signin-shots");
const SIZES = [
  { width: 1280, height: 800 },
  { width: 400, height: 700 },
];
// The demo server's instances, on a port of this run's own (the usual one may be serving another
// copy's demo); an account is stored per instance address.
const PORT = await freePort();
const DEMO = `http://127.0.0.1:${PORT}/pronote/`;
const CLEAR = `http://127.0.0.1:${PORT}/clair/pronote/`;
const UNCOMPRESSED = `http://127.0.0.1:${PORT}/sans-compression/pronote/`;

let serve;
let browser;
let page;

const invoke = (cmd, args) => invokeBridge(serve, cmd, args);

const go = (target) => goTo(page, target);

// The view shown: the card carries its name.
const view = (name) => page.waitForSelector(`main[data-view="${name}"]`);

// axe (WCAG A and AA) and a screenshot at both sizes; returns the violations found.
async function check(name) {
  const problems = [];
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${size.width}.png`), fullPage: true });
    const found = await axeViolations(page);
    problems.push(...found.map((f) => `${size.width}: ${f}`));
  }
  await page.setViewportSize(SIZES[0]);
  assert.deepEqual(problems, [], `${name} view`);
}

async function signOut() {
  await invoke("auth_logout_all");
  await go("/");
}

// From the address view: the demo instance's address, then the credentials.
async function addAccount(user, password = "demo", address = DEMO) {
  await view("url");
  await page.getByLabel("URL Pronote").fill(address);
  await page.getByRole("button", { name: "Se connecter" }).click();
  await view("credentials");
  await page.getByLabel("Identifiant").fill(user);
  await page.getByLabel("Mot de passe", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Se connecter" }).click();
}

const signedIn = () => page.waitForFunction(() => location.pathname === "/apercu");

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  serve = await startServe({ demo_url: DEMO });
  browser = await startBrowser();
  page = await browser.context.newPage();
  await page.goto(serve.url);
});

after(async () => {
  await browser?.stop();
  await serve?.stop();
});

describe("a new teacher", () => {
  test("the address view, its help and the credentials view", async () => {
    await view("url");
    await page.getByRole("button", { name: "Se connecter" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Entrez l'URL de votre Pronote");
    await check("url");
    await page.getByRole("button", { name: "Besoin d'aide ?" }).click();
    await page.getByRole("heading", { name: "Trouver mon URL" }).waitFor();
    await check("url-help");
    await page.getByRole("button", { name: "Retour" }).click();
    await page.getByLabel("URL Pronote").fill(DEMO);
    await page.getByRole("button", { name: "Se connecter" }).click();
    await view("credentials");
    await page.getByRole("button", { name: "Se connecter" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Identifiant et mot de passe requis");
    await check("credentials");
    await page.getByRole("button", { name: "Retour" }).click();
    await view("url");
  });

  test("every refused account says in French what happened", async () => {
    for (const [user, password, text] of [
      ["demo.limite", "demo", "Trop de tentatives de connexion : Pronote demande de patienter avant de réessayer"],
      ["demo.refuse", "demo", "Ce compte n'a pas accès à l'espace professeurs de Pronote"],
      ["demo.desactive", "demo", "Ce compte Pronote est désactivé"],
      ["demo.message", "demo", "Connexion impossible L'etablissement a ferme l'acces des professeurs."],
      ["demo", "mauvais", "Identifiant ou mot de passe incorrect"],
    ]) {
      await addAccount(user, password);
      assert.equal(await page.getByRole("alert").textContent(), text, user);
      await page.getByRole("button", { name: "Retour" }).click();
    }
  });

  test("signs in by address and password with the keyboard alone", async () => {
    await view("url");
    await page.getByLabel("URL Pronote").fill("");
    await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "UAI ou URL complète");
    await page.keyboard.type(DEMO);
    await page.keyboard.press("Enter");
    await view("credentials");
    await page.waitForFunction(() => document.activeElement?.getAttribute("autocomplete") === "username");
    await page.keyboard.type("demo");
    await page.keyboard.press("Tab");
    await page.keyboard.type("demo");
    await page.keyboard.press("Enter");
    await signedIn();
  });
});

describe("more accounts while signed in", () => {
  test("/?add=1 shows an empty address, then the PIN account asks for its PIN", async () => {
    await signedIn();
    await go("/?add=1");
    await view("url");
    assert.equal(await page.getByLabel("URL Pronote").inputValue(), "");
    await addAccount("demo.pin", "demo", CLEAR);
    await view("security-pin");
    await check("security-pin");
    await page.getByLabel("PIN Pronote").fill("1234");
    await signedIn();
  });

  test("the device-name account signs in without a PIN", async () => {
    await go("/?add=1");
    await addAccount("demo.appareil", "demo", UNCOMPRESSED);
    await signedIn();
  });
});

describe("stored accounts", () => {
  test("listed after sign-out; rename, remove after confirmation, reconnect", async () => {
    await signOut();
    await view("profiles");
    const rows = page.getByRole("list").getByRole("listitem");
    assert.equal(await rows.count(), 3);
    await check("profiles");

    const menuOf = async (index) => {
      await rows.nth(index).getByRole("button", { name: /^Actions du compte/ }).click();
      return page.getByRole("menu");
    };
    await (await menuOf(0)).getByRole("menuitem", { name: "Renommer" }).click();
    await page.getByLabel("Nom du compte").fill("  Collège renommé  ");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: /^Collège renommé/ }).waitFor();

    const menu = await menuOf(2);
    await check("profiles-menu");
    await menu.getByRole("menuitem", { name: "Supprimer" }).click();
    const dialog = page.getByRole("dialog", { name: "Supprimer le compte" });
    await check("profiles-remove");
    await dialog.getByRole("button", { name: "Annuler" }).click();
    assert.equal(await rows.count(), 3);
    await (await menuOf(2)).getByRole("menuitem", { name: "Supprimer" }).click();
    await dialog.getByRole("button", { name: "Supprimer" }).click();
    await page.waitForFunction(() => document.querySelectorAll("main li").length === 2);

    await page.getByRole("button", { name: /^Collège renommé/ }).click();
    await signedIn();
    const state = (await invoke("auth_state")).result;
    assert.equal(state.profiles.find((p) => p.id === state.activeProfileId)?.name, "Collège renommé");
  });

  test("Mes comptes from the address view, and the Demo button", async () => {
    await go("/apercu");
    await go("/?add=1");
    await view("url");
    await page.getByRole("button", { name: "Mes comptes" }).click();
    await view("profiles");
    await signOut();
    await page.getByRole("button", { name: "Demo" }).click();
    await signedIn();
    assert.equal((await invoke("auth_state")).result.isAuthenticated, true);
  });
});

describe("an establishment that signs in through an ENT", () => {
  test("offers automation, takes a secret code by keyboard, and says the ENT window is desktop-only", async () => {
    await signOut();
    await view("profiles");
    await page.getByRole("button", { name: "Ajouter un compte" }).click();
    await page.getByLabel("URL Pronote").fill(`http://127.0.0.1:${PORT}/ent/pronote/`);
    await page.getByRole("button", { name: "Se connecter" }).click();
    await view("automation-choice");
    await check("automation-choice");
    await page.getByRole("button", { name: "Activer l'automatisation" }).click();
    await page.getByRole("heading", { name: "Code secret" }).waitFor();
    await page.getByLabel("Code secret").focus();
    await page.keyboard.type("135");
    assert.equal(await page.getByLabel("Code secret").inputValue(), "●●●");
    await check("automation-code");
    await page.keyboard.type("7");
    await view("profiles");
    assert.equal(
      await page.getByRole("alert").textContent(),
      "La connexion par l'ENT n'est possible que dans l'application de bureau",
    );
  });
});
