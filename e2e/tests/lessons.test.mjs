// The lesson screens in Chromium against `brivel --serve`, signed in to the demo: the week grid
// and the narrow day cards, the lesson popover and its quick cahier editor (written back to
// Pronote and read again by the bridge), each passing axe and usable by keyboard alone.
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

async function openTimetable(size) {
  await page.setViewportSize(size);
  await goTo(page, "/apercu");
  await goTo(page, "/timetable");
  await page.getByRole("heading", { name: /^Semaine du / }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll("[data-loading], [role=status]").length === 0);
  // The page moves focus to its heading (the main area itself while the page's code still loads)
  // a moment after the change; a key pressed or a focus given before that move would be taken away.
  await page.waitForFunction(() => {
    const main = document.querySelector("main");
    return main != null && (document.activeElement === main || document.activeElement === main.querySelector("h1, h2"));
  });
}

const popover = () => page.getByRole("dialog");

signedInForTheseTests((run) => ({ serve, page } = run));

describe("timetable", () => {
  test("the week grid, the narrow day cards and the picker pass axe", async () => {
    const week = await invoke("fetch_timetable", {});
    const shown = (week.classes ?? week).filter((l) => {
      const [d, m, y] = l.startDate.slice(0, 10).split("/");
      const day = new Date(+y, +m - 1, +d).getDay();
      return day >= 1 && day <= 5;
    });
    await openTimetable(WIDE);
    assert.equal(await page.locator("main [data-lesson-id]").count(), shown.length);
    assert.deepEqual(await axeViolations(page), []);
    await shot("timetable-wide");

    await page.getByRole("button", { name: "Choisir une semaine" }).click();
    await page.getByRole("group", { name: "Choisir une semaine" }).waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await shot("timetable-picker");
    await page.keyboard.press("Escape");
    await page.getByRole("group", { name: "Choisir une semaine" }).waitFor({ state: "detached" });

    await openTimetable(NARROW);
    assert.equal(await page.locator("main section h2").count(), 5);
    assert.equal(await page.locator("main [data-lesson-id]").count(), shown.length);
    assert.deepEqual(await axeViolations(page), []);
    await shot("timetable-narrow");
  });

  test("next and previous week, and back to this week", async () => {
    await openTimetable(WIDE);
    const title = await page.getByRole("heading", { name: /^Semaine du / }).textContent();
    assert.equal(await page.getByRole("button", { name: "Aujourd'hui" }).count(), 0);
    await page.getByRole("button", { name: "Semaine suivante" }).click();
    await page.waitForFunction((t) => !document.body.textContent.includes(t), title);
    await page.getByRole("button", { name: "Aujourd'hui" }).click();
    await page.getByRole("heading", { name: title }).waitFor();
  });

  for (const size of [WIDE, NARROW]) {
    test(`at ${size.width} px the quick editor writes the lesson's cahier entry on Escape`, async () => {
      const week = await invoke("fetch_timetable", {});
      const lessons = week.classes ?? week;
      await openTimetable(size);
      // The first lesson whose cahier button is enabled.
      let lesson = null;
      for (const id of await page.locator("main [data-lesson-id]").evaluateAll((els) => els.map((e) => e.dataset.lessonId))) {
        await page.locator(`main [data-lesson-id="${id}"]`).first().click();
        const cahier = popover().getByRole("button", { name: "Cahier de textes" });
        if (await cahier.isEnabled()) {
          lesson = lessons.find((l) => l.id === id);
          break;
        }
        await page.keyboard.press("Escape");
        await popover().waitFor({ state: "detached" });
      }
      assert.ok(lesson, "no regular lesson this week");
      assert.deepEqual(await axeViolations(page), []);
      await shot(`popover-${size.width}`);

      await popover().getByRole("button", { name: "Cahier de textes" }).click();
      const content = popover().getByRole("textbox", { name: "Contenu du cours" });
      await content.waitFor();
      await page.waitForFunction(() => !document.querySelector("[role=dialog] textarea")?.disabled);
      const text = `Vu en classe (${size.width}) : a<b & x > y\nExercices 1 à 3`;
      await content.fill(text);
      await popover().getByRole("textbox", { name: "Titre (facultatif)" }).fill("Chapitre <2>");
      assert.deepEqual(await axeViolations(page), []);
      await shot(`quick-editor-${size.width}`);
      await page.keyboard.press("Escape");
      await popover().waitFor({ state: "detached" });

      const saved = await invoke("cahier_load", { courseId: lesson.id, weekNumber: lesson.weekNumber ?? 0 });
      const description = saved.entries[0].contents[0].description;
      assert.ok(description.includes("<b>Chapitre &lt;2&gt;</b><br>"), description);
      assert.ok(description.includes(`Vu en classe (${size.width}) : a&lt;b &amp; x &gt; y<br>Exercices 1 à 3`), description);
    });
  }

  test("keyboard only: a lesson opens with Enter, its popover takes the focus and gives it back", async () => {
    await openTimetable(WIDE);
    const first = page.locator("main [data-lesson-id]").first();
    await first.focus();
    await page.keyboard.press("Enter");
    await popover().waitFor();
    assert.ok(await page.evaluate(() => document.activeElement?.closest("[role=dialog]") != null));
    await page.keyboard.press("Tab");
    assert.ok(await page.evaluate(() => document.activeElement?.closest("[role=dialog]") != null));
    await page.keyboard.press("Escape");
    await popover().waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.lessonId), await first.getAttribute("data-lesson-id"));
  });
});
