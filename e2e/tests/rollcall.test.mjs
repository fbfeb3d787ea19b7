// The roll call in Chromium against `brivel --serve`, signed in to the demo on a school day at
// 10:30: marks saved to Pronote and read back in a fresh sheet, a roll call made with the keyboard
// alone, and axe on the screen and its popups at both widths.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { NARROW, WIDE, axeViolations, goTo, invokeCommand, screenshot, signedInForTheseTests } from "./brivel.mjs";

// The served program reads the school's clock from here (each test file runs in its own process).
process.env.BRIVEL_NOW ??= "2026-12-15T10:30";
const DAY = process.env.BRIVEL_NOW.slice(0, 10);
const NOW = process.env.BRIVEL_NOW.slice(11, 16);

let serve;
let page;

const invoke = (cmd, args) => invokeCommand(serve, cmd, args);

const shot = (name) => screenshot(page, name);

signedInForTheseTests((run) => ({ serve, page } = run));

const hhmm = (text) => text.slice(11, 16);
const subjectOf = (l) => (typeof l.subject === "string" ? l.subject : (l.subject?.name ?? ""));

// The day's lessons that have started, in start order.
async function startedLessons() {
  const week = await invoke("fetch_timetable", { date: DAY });
  const [y, m, d] = DAY.split("-");
  return (week.classes ?? week)
    .filter((l) => (l.is ?? "lesson") === "lesson" && !l.canceled && !l.exempted)
    .filter((l) => l.startDate.startsWith(`${d}/${m}/${y}`) && hhmm(l.startDate) <= NOW)
    .sort((a, b) => a.startDate.localeCompare(b.startDate));
}

// Opens the roll call of `lesson` as the timetable's link does.
async function openRollCall(lesson, size) {
  await page.setViewportSize(size);
  await goTo(page, "/apercu");
  const params = new URLSearchParams({
    date: DAY,
    subject: subjectOf(lesson),
    class: (lesson.groupNames ?? []).join(", "),
    time: `${hhmm(lesson.startDate)} - ${hhmm(lesson.endDate)}`,
  });
  await goTo(page, `/appel?${params}`);
  await page.locator("main table tbody tr").first().waitFor();
}

const sheetOf = (lesson) => invoke("fetch_attendance_sheet", { courseId: lesson.id, date: DAY });
const row = (student) => page.locator(`main tr[data-student="${student.id}"]`);
const unmarked = (sheet) => sheet.students.filter((s) => Object.values(s.flags).every((v) => !v));
const appelFait = () => page.getByRole("switch", { name: "Appel fait" });

describe("roll call", () => {
  test("an absence and a 12-minute lateness are saved and read back in a fresh sheet", async () => {
    const lessons = await startedLessons();
    assert.ok(lessons.length > 0, "no lesson has started on the demo day");
    const lesson = lessons[lessons.length - 1];
    const [absent, late] = unmarked(await sheetOf(lesson));
    assert.ok(late, "the demo sheet has fewer than two unmarked students");

    await openRollCall(lesson, WIDE);
    // Nothing says the roll call was taken yet: the switch starts off.
    assert.equal(await appelFait().getAttribute("aria-checked"), "false");
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-wide");

    await row(absent).getByRole("button", { name: "Marquer absent" }).click();
    await row(absent).getByRole("button", { name: "Marquer present" }).waitFor();
    await row(late).getByRole("button", { name: "Ajouter un signalement" }).click();
    const popover = page.getByRole("dialog");
    await popover.getByRole("switch", { name: "Retard" }).click();
    await popover.getByRole("spinbutton", { name: "Minutes de retard" }).fill("12");
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-popover-wide");
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    await page.getByText("2 eleves modifies").waitFor();

    await page.getByRole("button", { name: "Valider" }).click();
    await page.getByText("2 eleves modifies").waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector('[role=switch][aria-checked="true"]') !== null);

    const saved = await sheetOf(lesson);
    const read = (s) => saved.students.find((x) => x.id === s.id);
    assert.equal(read(absent).flags.absence, true);
    assert.equal(read(late).flags.retard, true);
    assert.equal(read(late).events.find((e) => e.type === 14)?.retardMinutes, 12);
    assert.equal(saved.appelDone, true);
    assert.equal((await invoke("saved_roll_calls", { date: DAY }))[lesson.id], true);

    // A fresh page: the sheet is read from Pronote again.
    await openRollCall(lesson, WIDE);
    await row(absent).getByRole("button", { name: "Marquer present" }).waitFor();
    assert.equal(await row(late).getByRole("button", { name: "Signalements : 1" }).count(), 1);
    assert.equal(await appelFait().getAttribute("aria-checked"), "true");
  });

  test("at 400 px the course list, the sheet and the popover pass axe", async () => {
    const lessons = await startedLessons();
    await openRollCall(lessons[0], NARROW);
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-narrow");

    await page.locator("main button[aria-expanded]").filter({ hasText: hhmm(lessons[0].startDate) }).first().click();
    await page.getByRole("list", { name: "Cours du jour" }).waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-narrow-list");
    await page.keyboard.press("Escape");
    await page.getByRole("list", { name: "Cours du jour" }).waitFor({ state: "detached" });

    const [student] = unmarked(await sheetOf(lessons[0]));
    await row(student).getByRole("button", { name: "Ajouter un signalement" }).click();
    await page.getByRole("dialog").waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-narrow-popover");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
  });

  test("a lesson not started yet shows when the roll call opens and offers nothing to mark", async () => {
    const week = await invoke("fetch_timetable", { date: DAY });
    const [y, m, d] = DAY.split("-");
    const later = (week.classes ?? week).find(
      (l) => (l.is ?? "lesson") === "lesson" && !l.canceled && l.startDate.startsWith(`${d}/${m}/${y}`) && hhmm(l.startDate) > NOW,
    );
    assert.ok(later, "the demo day has no lesson after 10:30");
    await openRollCall(later, WIDE);
    await page.getByText("Cours pas encore commencé", { exact: true }).waitFor();
    await page.getByText(`L'appel sera disponible à partir de ${hhmm(later.startDate)}`).waitFor();
    assert.equal(await page.locator("main tbody button:not([disabled])[title]").count(), 0);
    assert.equal(await appelFait().count(), 0);
    assert.deepEqual(await axeViolations(page), []);
    await shot("rollcall-not-started");
  });

  test("keyboard only: a lateness of 7 minutes and Valider", async () => {
    const lessons = await startedLessons();
    const lesson = lessons[0];
    const [student] = unmarked(await sheetOf(lesson));
    await openRollCall(lesson, WIDE);
    await page.locator("main h2").focus();

    // Tab until the focus is on `selector` (with `text`, when given).
    const focusReached = (selector, text) =>
      page.evaluate(
        ([s, t]) => (document.activeElement?.matches(s) ?? false) && (!t || document.activeElement.textContent.trim() === t),
        [selector, text],
      );
    const tabTo = async (selector, text) => {
      for (let i = 0; i < 300; i++) {
        if (await focusReached(selector, text)) return;
        await page.keyboard.press("Tab");
      }
      assert.fail(`the keyboard never reached ${selector} ${text ?? ""}`);
    };
    await tabTo(`tr[data-student="${student.id}"] button[aria-label="Ajouter un signalement"]`);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    const lateness = page.getByRole("dialog").getByRole("switch", { name: "Retard" });
    await tabTo('[role=dialog] [role=switch][aria-labelledby$="COL-RET"]');
    await page.keyboard.press("Space");
    assert.equal(await lateness.getAttribute("aria-checked"), "true");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("7");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await tabTo("button", "Valider");
    await page.keyboard.press("Enter");
    await page.getByText("1 eleve modifie").waitFor({ state: "detached" });

    const saved = await sheetOf(lesson);
    const read = saved.students.find((x) => x.id === student.id);
    assert.equal(read.events.find((e) => e.type === 14)?.retardMinutes, 7);
  });

  test("unsaved marks: another day first asks, the question passes axe at both widths, and Annuler keeps the marks", async () => {
    const lessons = await startedLessons();
    const lesson = lessons[0];
    for (const [size, name] of [[WIDE, "wide"], [NARROW, "narrow"]]) {
      const [student] = unmarked(await sheetOf(lesson));
      await openRollCall(lesson, size);
      await row(student).getByRole("button", { name: "Marquer absent" }).click();
      await row(student).getByRole("button", { name: "Marquer present" }).waitFor();

      const day = page.locator('main button[aria-label^="Jour "]:not([disabled])').first();
      await day.click();
      const question = page.getByRole("dialog", { name: "Modifications non enregistrées" });
      await question.waitFor();
      assert.match(await question.textContent(), /L'appel a des modifications non enregistrées/);
      assert.deepEqual(await axeViolations(page), []);
      await shot(`rollcall-leave-${name}`);

      await question.getByRole("button", { name: "Annuler" }).click();
      await question.waitFor({ state: "detached" });
      await row(student).getByRole("button", { name: "Marquer present" }).waitFor();
      assert.equal(new URL(page.url()).pathname, "/appel");
    }
  });
});
