// The cahier de textes page in Chromium against `brivel --serve`, signed in to the demo: the
// week's lessons, the editor adding and deleting homework (read back by a fresh `cahier_load`),
// its dialogs, keyboard-only use, and axe at both widths.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  axeViolations,
  goTo,
  invokeCommand,
  NARROW,
  screenshot,
  signedInForTheseTests,
  WIDE,
} from "./brivel.mjs";

let serve;
let page;

const invoke = (cmd, args) => invokeCommand(serve, cmd, args);

const shot = (name) => screenshot(page, name);

async function settled() {
  await page.waitForFunction(() => document.querySelectorAll("[data-loading], [role=status]").length === 0);
}

async function openCahier(size) {
  await page.setViewportSize(size);
  await goTo(page, "/apercu");
  await goTo(page, "/cahier-de-textes");
  await page.getByRole("heading", { name: /^Semaine du / }).waitFor();
  await settled();
}

// A lesson of the shown week whose entry can be edited (loaded, not locked).
async function editableLesson() {
  const monday = new URL(page.url()).searchParams.get("date");
  const [y, m, d] = monday.split("-").map(Number);
  const friday = new Date(Date.UTC(y, m - 1, d + 4)).toISOString().slice(0, 10);
  for (const lesson of await invoke("fetch_resources", { from: monday, to: friday })) {
    if (!lesson.courseId) continue;
    const loaded = await invoke("cahier_load", { courseId: lesson.courseId, weekNumber: lesson.weekNumber });
    if (loaded.entries.length > 0 && !loaded.entries[0].locked) return lesson;
  }
  assert.fail("no editable lesson this week");
}

const card = (lesson) => page.locator(`[data-cahier-card="${lesson.courseId}"]`);
const homeworkOf = async (lesson) =>
  (await invoke("cahier_load", { courseId: lesson.courseId, weekNumber: lesson.weekNumber })).entries[0].homework;

signedInForTheseTests((run) => ({ serve, page } = run));

describe("cahier de textes", () => {
  for (const size of [WIDE, NARROW]) {
    test(`at ${size.width} px the editor adds and deletes homework, read back from Pronote`, async () => {
      await openCahier(size);
      assert.deepEqual(await axeViolations(page), []);
      await shot(`cahier-${size.width}`);

      const lesson = await editableLesson();
      const text = `Exercice ${size.width} <1> & 2`;
      await card(lesson).getByRole("button", { name: /^Modifier le cahier de textes/ }).click();
      await card(lesson).getByRole("textbox", { name: "Titre (facultatif)" }).waitFor();
      await card(lesson).scrollIntoViewIfNeeded();
      assert.deepEqual(await axeViolations(page), []);
      await shot(`cahier-editor-${size.width}`);

      await card(lesson).getByRole("button", { name: "Ajouter un travail a faire" }).click();
      const adding = page.getByRole("dialog", { name: "Ajouter un travail" });
      await adding.getByLabel("Description").fill(text);
      assert.deepEqual(await axeViolations(page), []);
      await shot(`cahier-add-${size.width}`);
      await adding.getByRole("button", { name: "Ajouter" }).click();
      await adding.waitFor({ state: "detached" });
      await card(lesson).getByText(text).waitFor();
      await card(lesson).getByRole("button", { name: "Fermer l'editeur" }).click();
      await card(lesson).getByRole("textbox").first().waitFor({ state: "detached" });

      const added = (await homeworkOf(lesson)).find((h) => h.description.includes("Exercice"));
      assert.ok(added, "the new homework is not in Pronote");
      assert.equal(added.description, `<div>Exercice ${size.width} &lt;1&gt; &amp; 2</div>`);

      await card(lesson).getByRole("button", { name: /^Modifier le cahier de textes/ }).click();
      const item = card(lesson).getByRole("listitem").filter({ hasText: text });
      await item.getByRole("button", { name: "Supprimer" }).click();
      const confirm = page.getByRole("dialog", { name: "Supprimer le travail ?" });
      await confirm.waitFor();
      assert.deepEqual(await axeViolations(page), []);
      await shot(`cahier-delete-${size.width}`);
      await confirm.getByRole("button", { name: "Supprimer" }).click();
      await item.waitFor({ state: "detached" });
      await card(lesson).getByRole("button", { name: "Fermer l'editeur" }).click();
      await card(lesson).getByRole("textbox").first().waitFor({ state: "detached" });

      assert.equal((await homeworkOf(lesson)).some((h) => h.id === added.id), false);
    });
  }

  test("keyboard only: open an editor, add homework and close it", async () => {
    await openCahier(WIDE);
    const lesson = await editableLesson();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim());
    // Tab until the named control has the focus, as a keyboard user would.
    async function tabTo(name) {
      for (let i = 0; i < 80; i++) {
        const now = await focused();
        if (now && name.test(now)) return;
        await page.keyboard.press("Tab");
      }
      assert.fail(`${name} is not reachable with Tab`);
    }
    await card(lesson).getByRole("button", { name: /^Modifier le cahier de textes/ }).focus();
    await page.keyboard.press("Enter");
    await card(lesson).getByRole("textbox", { name: "Titre (facultatif)" }).waitFor();
    await tabTo(/^Titre \(facultatif\)$/);
    await page.keyboard.type("Clavier");
    await tabTo(/Ajouter un travail a faire/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Ajouter un travail" }).waitFor();
    await page.waitForFunction(() => document.activeElement?.tagName === "TEXTAREA");
    await page.keyboard.type("Réviser au clavier");
    await tabTo(/^Ajouter$/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await tabTo(/^Fermer l'editeur$/);
    await page.keyboard.press("Enter");
    await card(lesson).getByRole("textbox").first().waitFor({ state: "detached" });

    const entry = (await invoke("cahier_load", { courseId: lesson.courseId, weekNumber: lesson.weekNumber })).entries[0];
    assert.ok(entry.contents[0].description.includes("<b>Clavier</b>"), entry.contents[0].description);
    assert.ok(entry.homework.some((h) => h.description === "<div>Réviser au clavier</div>"), JSON.stringify(entry.homework));
  });

  test("leaving for another screen with unsaved edits asks first, then saves", async () => {
    await openCahier(WIDE);
    const lesson = await editableLesson();
    await card(lesson).getByRole("button", { name: /^Modifier le cahier de textes/ }).click();
    await card(lesson).getByRole("textbox", { name: "Titre (facultatif)" }).fill("Avant de partir");
    // By keyboard, so that no press outside the card has saved and closed the editor already.
    await page.getByRole("navigation", { name: "Navigation latérale" }).getByRole("link", { name: "EDT" }).focus();
    await page.keyboard.press("Enter");
    const ask = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await ask.waitFor();
    assert.equal(new URL(page.url()).pathname, "/cahier-de-textes");
    assert.deepEqual(await axeViolations(page), []);
    await shot("cahier-leave-1280");
    await ask.getByRole("button", { name: "Enregistrer" }).click();
    await page.waitForURL(/\/timetable/);

    const entry = (await invoke("cahier_load", { courseId: lesson.courseId, weekNumber: lesson.weekNumber })).entries[0];
    assert.ok(entry.contents[0].description.includes("<b>Avant de partir</b>"), entry.contents[0].description);
  });
});
