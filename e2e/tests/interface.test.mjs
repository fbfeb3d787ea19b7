// The interface frame in Chromium against `brivel --serve`, signed in to the demo: every route in
// each display profile at a wide and a narrow size passes axe, the routes are reachable by
// keyboard alone, the overview shows the account's real day, and the settings pages save.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { axeViolations as axeOf, goTo, invokeCommand, signedInForTheseTests } from "./brivel.mjs";

const ROUTES = [
  "/apercu", "/appel", "/timetable", "/cahier-de-textes", "/grades", "/bulletin", "/messages",
  "/settings", "/accessibility",
];
const PROFILES = { 0: null, 1: "lowvision", 3: "dyslexia" };
const SIZES = [
  { width: 1280, height: 800 },
  { width: 400, height: 700 },
];

let serve;
let page;

const invoke = (cmd, args) => invokeCommand(serve, cmd, args);

const go = (path) => goTo(page, path);

// A change of page moves focus into the main area a moment later; a key pressed before that
// move would land on whatever the move then leaves behind, so wait for it.
async function goAndWaitForFocus(path) {
  const changes = await page.evaluate((p) => location.pathname !== p, path);
  await go(path);
  if (changes) await page.waitForFunction(() => document.activeElement?.closest("main") != null);
}

// Until the page's loads have answered, it shows placeholders, not what the teacher reads.
async function settle() {
  await page.waitForFunction(() => document.querySelectorAll("[data-loading]").length === 0);
}

const axeViolations = () => axeOf(page);

signedInForTheseTests((run) => ({ serve, page } = run));

describe("accessibility of every route", () => {
  for (const [profile, attribute] of Object.entries(PROFILES)) {
    for (const size of SIZES) {
      test(`profile ${profile} at ${size.width}x${size.height}`, async () => {
        await page.setViewportSize(size);
        await page.evaluate((p) => {
          localStorage.setItem("quorvane_settings", JSON.stringify({ accessibilityProfile: Number(p) }));
          dispatchEvent(new Event("a11y-sync"));
        }, profile);
        assert.equal(await page.getAttribute("html", "data-a11y"), attribute);
        const problems = {};
        for (const route of ROUTES) {
          await go(route);
          await settle();
          const violations = await axeViolations();
          if (violations.length) problems[route] = violations;
        }
        assert.deepEqual(problems, {});
      });
    }
  }
});

describe("keyboard", () => {
  test("every entry of the side navigation is reached with Tab and opened with Enter", async () => {
    await page.setViewportSize(SIZES[0]);
    await go("/apercu");
    for (const target of ["/appel", "/timetable", "/cahier-de-textes", "/grades", "/bulletin", "/messages", "/apercu"]) {
      // After the page's own focus move (80 ms after a change), start again from the top: the skip
      // link is the first stop (a blur alone leaves Tab going on from inside the page, and the
      // roll-call sheet alone holds more stops than the loop tries).
      await page.waitForTimeout(200);
      await page.evaluate(() => document.querySelector('a[href="#contenu-principal"]')?.focus());
      let reached = false;
      for (let i = 0; i < 60 && !reached; i++) {
        await page.keyboard.press("Tab");
        reached = await page.evaluate(
          (t) => document.activeElement?.closest("nav")?.getAttribute("aria-label") === "Navigation latérale" &&
            document.activeElement.getAttribute("href") === t,
          target,
        );
      }
      assert.ok(reached, `${target} not reachable by Tab`);
      await page.keyboard.press("Enter");
      await page.waitForFunction((t) => location.pathname === t, target);
    }
  });

  test("settings and accessibility are reached through the account menu and the narrow bar", async () => {
    await page.setViewportSize(SIZES[0]);
    await goAndWaitForFocus("/apercu");
    await page.getByRole("button", { name: /Demo Pronote/ }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Paramètres" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/settings");

    await page.setViewportSize(SIZES[1]);
    await goAndWaitForFocus("/apercu");
    const bar = page.getByRole("navigation", { name: "Navigation principale" });
    await bar.getByRole("button", { name: "Réglages" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Menu paramètres" }).getByRole("link", { name: "Accessibilité" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/accessibility");
  });
});

describe("focus rings", () => {
  test("the heading a change of page focuses shows none, the next control reached by Tab does, in every profile", async () => {
    await page.setViewportSize(SIZES[0]);
    const ring = () => page.evaluate(() => [document.activeElement?.tagName, getComputedStyle(document.activeElement).outlineStyle]);
    try {
      for (const [profile, target] of [["0", "/bulletin"], ["1", "/grades"], ["3", "/messages"]]) {
        await page.evaluate((p) => {
          localStorage.setItem("quorvane_settings", JSON.stringify({ accessibilityProfile: Number(p) }));
          dispatchEvent(new Event("a11y-sync"));
        }, profile);
        // Seen once, the page draws its heading before the focus moves (a first visit may still be
        // loading the page's code then, and the main area takes the focus instead).
        await goAndWaitForFocus(target);
        await goAndWaitForFocus("/apercu");
        // Opened from the keyboard, so the browser would draw rings on what the page focuses next.
        await page.getByRole("navigation", { name: "Navigation latérale" }).locator(`a[href="${target}"]`).focus();
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => /^H[1-3]$/.test(document.activeElement?.tagName ?? "") && document.activeElement.closest("main"));
        assert.equal((await ring())[1], "none", `profile ${profile}: ring on the heading of ${target}`);
        await page.keyboard.press("Tab");
        const [tag, style] = await ring();
        assert.notEqual(style, "none", `profile ${profile}: no ring on the ${tag} after the heading of ${target}`);
      }
    } finally {
      await page.evaluate(() => {
        localStorage.setItem("quorvane_settings", JSON.stringify({ accessibilityProfile: 0 }));
        dispatchEvent(new Event("a11y-sync"));
      });
    }
  });
});

describe("the overview", () => {
  test("shows the demo account's day, pending entries and newest discussions", async () => {
    await page.setViewportSize(SIZES[0]);
    // Today is the school's, as the host tells it, whatever the browser's zone.
    const [school, timetable, pending, discussions] = await Promise.all([
      invoke("school_now"),
      invoke("fetch_timetable", {}),
      invoke("fetch_pending_tasks"),
      invoke("fetch_discussions"),
    ]);
    await go("/settings");
    await go("/apercu");
    await settle();
    const [, y, m, d] = /^(\d{4})-(\d\d)-(\d\d)T/.exec(school.now);
    const key = `${d}/${m}/${y}`;
    const lessons = (timetable.classes ?? timetable).filter((l) => (l.is ?? "lesson") === "lesson" && l.startDate.startsWith(key));

    const timeline = page.getByRole("region", { name: "Emploi du temps" });
    if (lessons.length === 0) await timeline.getByText("Aucun cours aujourd'hui").waitFor();
    else assert.equal(await timeline.getByRole("listitem").count(), lessons.length);

    const cahier = page.getByRole("region", { name: /Cahiers non saisis/ });
    const count = pending.pendingCahier.length;
    if (count === 0) await cahier.getByText("Tous les cahiers sont remplis").waitFor();
    else {
      assert.equal(await cahier.getByRole("heading").textContent(), `Cahiers non saisis (${count})`);
      assert.equal(await cahier.getByRole("listitem").count(), Math.min(3, count));
    }

    const items = [...discussions.items];
    const stamp = (d) => {
      const m = /^(\d\d)\/(\d\d)\/(\d{4}) (\d\d):(\d\d)/.exec(d.date ?? "");
      return m ? `${m[3]}${m[2]}${m[1]}${m[4]}${m[5]}` : "";
    };
    items.sort((a, b) => stamp(b).localeCompare(stamp(a)));
    const tiles = page.getByRole("region", { name: "Discussions" }).getByRole("listitem");
    assert.deepEqual(
      await tiles.evaluateAll((els) => els.map((e) => e.querySelector("span").textContent)),
      items.slice(0, 3).map((d) => d.subject),
    );
  });
});

describe("settings", () => {
  test("a profile chosen on the accessibility page is saved and applied again after a reload", async () => {
    await page.setViewportSize(SIZES[0]);
    await go("/accessibility");
    await page.getByRole("radio", { name: /Troubles dys/ }).click();
    assert.equal(await page.getAttribute("html", "data-a11y"), "dyslexia");
    await page.getByRole("button", { name: "Enregistrer" }).click();
    await page.getByText("Paramètres enregistrés avec succès !").waitFor();
    await page.getByRole("radio", { name: /Troubles dys/ }).focus();
    await page.keyboard.press("ArrowDown"); // the last card wraps round to the first
    assert.equal(await page.getAttribute("html", "data-a11y"), null);
    await page.getByRole("radio", { name: /Mal-voyant/ }).click();
    await page.goto(serve.url);
    await page.waitForURL(/\/apercu/);
    assert.equal(await page.getAttribute("html", "data-a11y"), "lowvision");
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("quorvane_settings")).accessibilityProfile), 1);
    await page.evaluate(() => localStorage.removeItem("quorvane_settings"));
  });

  test("the settings page lists its sections and Données does nothing", async () => {
    await go("/settings");
    await page.getByText("Données").click();
    assert.equal(await page.evaluate(() => location.pathname), "/settings");
    await page.getByRole("link", { name: /Accessibilité/ }).click();
    await page.waitForFunction(() => location.pathname === "/accessibility");
  });
});
