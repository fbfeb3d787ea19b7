// The grade books, report cards and discussions in Chromium against `brivel --serve`, signed in
// to the demo: what the teacher reads matches the account's data, dialogs open and close, messages
// land in the right discussion, and every screen and dialog passes axe at both widths.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { axeViolations, goTo, invokeCommand, signedInForTheseTests } from "./brivel.mjs";

const SIZES = [
  { width: 1280, height: 800 },
  { width: 400, height: 700 },
];
// Screenshots for a person to look at, when asked for.
const SHOTS = process.env.BRIVEL_SHOTS;

let serve;
let page;

const invoke = (cmd, args) => invokeCommand(serve, cmd, args);

// Opens a screen afresh, leaving it first when it is already shown.
async function open(path) {
  if (await page.evaluate((p) => location.pathname === p.split("?")[0], path)) await goTo(page, "/settings");
  await goTo(page, path);
  await page.waitForFunction(() => document.querySelectorAll("[data-loading]").length === 0);
}

// axe over the page as it stands, at both widths, with a screenshot of each when asked for.
async function checkBothWidths(name) {
  const problems = {};
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(100);
    const violations = await axeViolations(page);
    if (violations.length) problems[`${name} ${size.width}`] = violations;
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}-${size.width}.png` });
  }
  await page.setViewportSize(SIZES[0]);
  assert.deepEqual(problems, {});
}

if (SHOTS) mkdirSync(SHOTS, { recursive: true });
signedInForTheseTests((ready) => ({ serve, page } = ready));

describe("grade books", () => {
  test("a class with several services shows the current period's grade book of the chosen service", async () => {
    const classes = await invoke("fetch_classes");
    const cls = classes.find((c) => c.name === "3C");
    const periods = await invoke("fetch_periods");
    const services = await invoke("fetch_services", { class: cls.id, period: periods[0].name });
    assert.ok(services.length > 1);
    await open(`/grades?class=3C`);
    await page.getByRole("region", { name: "Tableau des notes (défilement horizontal)" }).waitFor();
    const url = new URL(page.url());
    assert.equal(url.searchParams.get("classId"), cls.id);
    assert.equal(url.searchParams.get("service"), services[0].name);

    const second = services[1].name;
    const book = await invoke("fetch_grades", { class: cls.id, service: second, period: url.searchParams.get("period") });
    await page.getByRole("combobox", { name: "Service" }).selectOption(second);
    await page.waitForFunction((s) => new URL(location.href).searchParams.get("service") === s, second);
    await page.waitForFunction(
      (n) => document.querySelectorAll("table thead th").length === n + 1,
      book.assignments.length,
    );
    const rows = page.locator("table tbody tr");
    assert.equal(await rows.count(), book.students.length);
    await checkBothWidths("grades");
  });

  test("the statistics of an assignment and the evolution of a student", async () => {
    await open(`/grades?class=4A`);
    await page.getByRole("region", { name: "Tableau des notes (défilement horizontal)" }).waitFor();
    await page.getByRole("button", { name: /^Stats / }).first().click();
    const stats = page.getByRole("dialog", { name: "Statistiques" });
    await stats.getByText("Moyenne").waitFor();
    await stats.getByText(/\d+ notés/).waitFor();
    await checkBothWidths("assignment-stats");
    await page.keyboard.press("Escape");
    await stats.waitFor({ state: "detached" });

    const name = await page.locator("table tbody tr th button").first().textContent();
    await page.locator("table tbody tr th button").first().click();
    await page.getByRole("menuitem", { name: "Voir l'évolution" }).click();
    const evolution = page.getByRole("dialog", { name: "Évolution des notes" });
    await evolution.getByText(name).first().waitFor();
    await evolution.getByText(/notes? sur la période|Aucune note numérique/).waitFor();
    await evolution.getByRole("checkbox", { name: "Moy. classe" }).check();
    await checkBothWidths("evolution");
    await page.keyboard.press("Escape");
    await evolution.waitFor({ state: "detached" });
  });
});

describe("report cards", () => {
  test("a student's report card, then the next and previous students", async () => {
    await open("/bulletin?class=4B");
    const card = page.getByRole("article", { name: /^Bulletin de / });
    await card.waitFor();
    const first = await page.getByRole("button", { name: /^Élève suivant$/ }).evaluate((b) => b.previousElementSibling.textContent);
    assert.equal(await card.getAttribute("aria-label"), `Bulletin de ${first}`);
    await card.getByRole("columnheader", { name: "Moy. Élève" }).waitFor();
    await checkBothWidths("bulletin");

    await page.getByRole("button", { name: "Élève suivant" }).click();
    await page.waitForFunction((f) => new URL(location.href).searchParams.get("student") !== f, first);
    const second = new URL(page.url()).searchParams.get("student");
    await page.getByRole("article", { name: `Bulletin de ${second}` }).waitFor();
    await page.getByRole("button", { name: "Élève précédent" }).click();
    await page.getByRole("article", { name: `Bulletin de ${first}` }).waitFor();

    await page.getByRole("button", { name: first, exact: true }).first().click();
    await page.getByPlaceholder("Rechercher...").fill(second.slice(0, 4));
    await checkBothWidths("bulletin-picker");
    await page.getByRole("list", { name: "Élèves" }).getByRole("button", { name: second }).click();
    await page.getByRole("article", { name: `Bulletin de ${second}` }).waitFor();
  });

  test("the report card's PDF is saved in the download folder and handed to the desktop's viewer", async () => {
    await open("/bulletin?class=4B");
    const card = page.getByRole("article", { name: /^Bulletin de / });
    await card.waitFor();
    const student = new URL(page.url()).searchParams.get("student");
    const period = new URL(page.url()).searchParams.get("period");
    await card.getByRole("button", { name: "Bulletin PDF" }).click();
    const opened = await waitForLine(serve.opened);
    assert.equal(path.dirname(opened), serve.downloads);
    assert.equal(path.basename(opened), `Bulletin ${student} - ${period}.pdf`);
    assert.equal(readFileSync(opened).subarray(0, 5).toString(), "%PDF-");
    await page.waitForFunction(() => !document.querySelector("[aria-busy=true]"));
    assert.equal(await page.getByRole("alert").count(), 0);

    // The command's own answer names the copy it wrote, beside the first one.
    const classes = await invoke("fetch_classes");
    const students = await invoke("fetch_students", { class: classes.find((c) => c.name === "4B").id, period });
    const { url } = await invoke("fetch_bulletin", {
      studentId: students.find((s) => s.name === student).id,
      class: classes.find((c) => c.name === "4B").id,
      period,
    });
    const answer = await invoke("download_file", { url, fileName: "bulletin.pdf" });
    assert.equal(answer.path, path.join(serve.downloads, "bulletin.pdf"));
    await assert.rejects(invoke("download_file", { url: "https://example.org/FichiersExternes/x.pdf", fileName: "x.pdf" }));
  });
});

// The first line of a file another process appends to, once it is there.
async function waitForLine(file, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100)))
    if (existsSync(file)) {
      const line = readFileSync(file, "utf8").split("\n")[0];
      if (line) return line;
    }
  throw new Error(`nothing written to ${file}`);
}

describe("messages", () => {
  const badge = () =>
    page
      .getByRole("navigation", { name: "Navigation latérale" })
      .getByRole("link", { name: /Messages/ })
      .evaluate((a) => Number(a.textContent.replace(/\D/g, "") || 0));

  test("reading a discussion marks it read and lowers the unread badge at once", async () => {
    await open("/messages");
    const list = await invoke("fetch_discussions");
    const unread = list.items.find((d) => d.numberOfMessagesUnread > 0);
    const before = list.items.reduce((n, d) => n + d.numberOfMessagesUnread, 0);
    await page.waitForFunction((n) => {
      const link = [...document.querySelectorAll("nav a")].find((a) => a.getAttribute("href") === "/messages");
      return Number(link.textContent.replace(/\D/g, "") || 0) === n;
    }, before);
    await checkBothWidths("messages");
    await page.getByRole("button", { name: new RegExp(unread.subject) }).click();
    assert.equal(await badge(), before - unread.numberOfMessagesUnread);
    await page.getByRole("list", { name: "Messages de la discussion" }).waitFor();
    await checkBothWidths("thread");
    const after = await invoke("fetch_discussions");
    const same = after.items.find((d) => d.participantsMessageID === unread.participantsMessageID);
    assert.equal(same.numberOfMessagesUnread, 0);
    await page.getByRole("button", { name: "Retour aux discussions" }).click();
  });

  test("a reply typed with the keyboard alone is read back in its discussion", async () => {
    await open("/messages");
    const subject = "Question sur le devoir maison";
    const card = page.getByRole("button", { name: new RegExp(subject) });
    await card.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("list", { name: "Messages de la discussion" }).waitFor();
    const box = page.getByRole("textbox", { name: "Répondre" });
    for (let i = 0; i < 10 && !(await box.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press("Tab");
    const text = "Oui, chaque étape doit être justifiée.";
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
    await page.getByRole("list", { name: "Messages de la discussion" }).getByText(text).waitFor();
    await page.waitForFunction(() => !document.querySelector("textarea")?.value);
    // The reply shows at once, before the host has sent it: read the discussion until it is there.
    let found = false;
    for (let attempt = 0; attempt < 50 && !found; attempt++) {
      if (attempt) await page.waitForTimeout(200);
      const list = await invoke("fetch_discussions");
      const discussion = list.items.find((d) => d.subject === subject);
      const thread = await invoke("fetch_discussion_messages", { id: discussion.participantsMessageID, markAsRead: false });
      found = thread.sents.some((m) => String(m.content).includes(text));
    }
    assert.ok(found, "the reply is in the discussion");
    await page.getByRole("button", { name: "Retour aux discussions" }).click();
  });

  test("a closed discussion shows its messages and no reply box", async () => {
    await open("/messages");
    await page.getByRole("button", { name: /Réunion parents-professeurs/ }).click();
    await page.getByRole("list", { name: "Messages de la discussion" }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Répondre" }).count(), 0);
    await page.getByRole("button", { name: "Retour aux discussions" }).click();
  });

  test("the composer lists recipients by kind and filters them", async () => {
    await open("/messages");
    await page.getByRole("button", { name: "Nouveau" }).click();
    const dialog = page.getByRole("dialog", { name: "Nouvelle discussion" });
    await dialog.getByRole("button", { name: "Professeurs" }).waitFor();
    await dialog.getByRole("checkbox", { name: /DUCLOS Bertrand/ }).waitFor();
    await dialog.getByRole("button", { name: "Détails DUCLOS Bertrand" }).click();
    await dialog.getByText(/FRANCAIS, LATIN/).waitFor();
    await checkBothWidths("composer");
    await dialog.getByRole("button", { name: "Élèves" }).click();
    await dialog.getByRole("combobox", { name: "Classe" }).selectOption("4B");
    await dialog.getByRole("button", { name: "Annuler" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("a new discussion to a student found from the grades page", async () => {
    await open("/grades?class=4A");
    const name = page.locator("table tbody tr th button").nth(2);
    const student = await name.textContent();
    await name.click();
    await page.getByRole("menuitem", { name: "Envoyer un message" }).click();
    const dialog = page.getByRole("dialog", { name: "Nouvelle discussion" });
    await dialog.getByText(`À : ${student}`).waitFor();
    const subject = `Devoir de ${student}`;
    await dialog.getByRole("textbox", { name: "Objet" }).fill(subject);
    await dialog.getByRole("textbox", { name: "Votre message" }).fill("Pensez à rendre le devoir lundi.");
    await checkBothWidths("composer-direct");
    await dialog.getByRole("button", { name: "Envoyer" }).click();
    await dialog.waitFor({ state: "detached" });
    const list = await invoke("fetch_discussions");
    const created = list.items.find((d) => d.subject === subject);
    assert.ok(created, "the discussion is listed");
    assert.equal(created.recipientName ?? created.creator ?? student, student);
  });
});
