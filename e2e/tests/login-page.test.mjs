// The ENT login-page script in Debian's Chromium, on small pages served from loopback. The script
// runs here in the page's world with a stand-in for the program's channel (the desktop window runs
// it in a world of its own); the page clock is faked so the delays are checked to the millisecond.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startBrowser } from "./brivel.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SCRIPT = readFileSync(path.join(root, "src/signin/login_page.js"), "utf8");
const START_HOOK = readFileSync(path.join(root, "src/signin/start_hook.js"), "utf8");

const LOGIN_FORM = `<form id="f" method="post" action="/done">
  <input type="hidden" name="lt" value="LT-1">
  <input name="username" id="u">
  <input type="password" name="password" id="p">
  <input type="checkbox" name="remember" id="remember">
  <input type="checkbox" name="cgu" id="cgu" checked>
  <input type="radio" name="role" value="eleve" id="eleve">
  <input type="radio" name="role" value="prof" id="prof">
  <select name="etab" id="etab"><option value="a">A</option><option value="b">B</option></select>
  <textarea name="note" id="note"></textarea>
  <input id="unnamed">
  <button type="submit">Se connecter</button>
</form>`;

// An input whose value is tracked on the element itself, as React does: a plain assignment
// updates the tracker and the following input event looks like no change.
const TRACKED = `<script>
  const el = document.getElementById("u");
  const native = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
  let tracked = "";
  Object.defineProperty(el, "value", {
    get() { return native.get.call(this); },
    set(v) { tracked = v; native.set.call(this, v); },
  });
  el.addEventListener("input", () => {
    const now = native.get.call(el);
    if (now !== tracked) { tracked = now; window.trackerSaw = now; }
  });
  window.changes = [];
  document.addEventListener("change", (e) => window.changes.push(e.target.name));
</script>`;

const PAGES = {
  "/login": `<html><head><title>ENT</title></head><body>${LOGIN_FORM}</body></html>`,
  "/tracked": `<html><body>${LOGIN_FORM}${TRACKED}</body></html>`,
  "/done": `<html><body>ok</body></html>`,
  "/choice": `<html><body>
    <form method="post" action="/done"><input type="hidden" name="idp" value="a"></form>
    <form method="post" action="/done"><input type="hidden" name="idp" value="b"></form>
    <a href="/done" onclick="this.closest('body').dataset.clicked='prof'; return false;">Enseignant</a>
    <a href="/done" onclick="return false;">Élève</a></body></html>`,
  "/relay": `<html><body><form method="post" action="/done">
    <input type="hidden" name="SAMLResponse" value="xyz"><noscript><button>Continuer</button></noscript>
    </form></body></html>`,
  "/relay-inline": `<html><body><form id="r" method="post" action="/done">
    <input type="hidden" name="SAMLResponse" value="xyz"></form>
    <script>setTimeout(function(){ document.getElementById('r').submit(); }, 200);</script></body></html>`,
  "/relay-late": `<html><body><p>Patientez...</p><script>
    setTimeout(function(){
      document.body.insertAdjacentHTML('beforeend',
        '<form method="post" action="/done"><input type="hidden" name="SAMLResponse" value="late"></form>');
    }, 500);</script></body></html>`,
  "/pronote/professeur.html": (query) => `<html><body><div id="etat">...</div>
    <script>window.Start = function(d){ window.pageStarted = d; };</script>
    <script>try{Start({h:'1',a:8,${query.includes("cas") ? "g:3,e:'abcdefghijkl',f:'secret'" : ""}})}catch(e){}</script>
    <footer>PRONOTE 2025.1.3</footer></body></html>`,
};

let server;
let origin;
const posts = [];
let browser;

before(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (req.method === "POST") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        posts.push({ path: url.pathname, body: new URLSearchParams(body) });
        res.writeHead(200, { "Content-Type": "text/html" }).end(PAGES["/done"]);
      });
      return;
    }
    const page = PAGES[url.pathname];
    if (!page) return res.writeHead(404).end("no");
    res
      .writeHead(200, { "Content-Type": "text/html; charset=utf-8" })
      .end(typeof page === "function" ? page(url.search) : page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  server?.close();
});

// A page running the script; `answers` gives the program's replies by command.
async function open(pathname, answers = {}, { replay = false } = {}) {
  const page = await browser.context.newPage();
  const calls = [];
  await page.exposeFunction("__brivelTestCall", (command, args) => {
    calls.push({ command, args, at: Date.now() });
    const answer = answers[command];
    return typeof answer === "function" ? answer(args) : (answer ?? null);
  });
  // The page's clock moves only when a test moves it.
  const start = new Date("2026-01-05T08:00:00Z");
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
  await page.addInitScript(START_HOOK);
  const params = { pronoteUrl: `${origin}/pronote/`, pronoteDomain: "index-education.net", replay };
  await page.addInitScript(
    `(${SCRIPT})(${JSON.stringify(params)}, { call: (c, a) => window.__brivelTestCall(c, a) });`,
  );
  posts.length = 0;
  await page.goto(origin + pathname);
  const named = (command) => calls.filter((c) => c.command === command);
  const logs = () => named("cas_webview_log").map((c) => c.args.message);
  // Lets the page's promises (the program's answers) settle: no new call for 200 ms.
  const settle = async () => {
    let seen = -1;
    while (seen !== calls.length) {
      seen = calls.length;
      await page.waitForTimeout(200);
    }
  };
  return { page, calls, named, logs, settle };
}

function formStep(fields, url = `${origin}/tracked`) {
  return { type: "form", url, formAction: "/done", signature: "x", fields };
}

describe("login-page script", () => {
  test("captures a submitted form with its signature and shows the window after 1500 ms", async () => {
    const { page, named, logs, settle } = await open("/login");
    await settle();
    await page.clock.runFor(1499);
    assert.equal(named("show_cas_webview").length, 0);
    await page.clock.runFor(1);
    await settle();
    assert.equal(named("show_cas_webview").length, 1);
    assert.ok(logs().includes("Attaching recording to 1 form(s)"));

    await page.fill("#u", "prof.dupont");
    await page.fill("#p", "s3cret");
    await page.check("#remember");
    await page.uncheck("#cgu");
    await page.check("#prof");
    await page.selectOption("#etab", "b");
    await page.fill("#note", "bonjour");
    await page.click("button[type=submit]");
    await page.waitForURL(`${origin}/done`);
    const [captured] = named("cas_form_captured");
    const step = captured.args.step;
    assert.equal(step.type, "form");
    assert.equal(step.url, `${origin}/login`);
    assert.equal(step.formAction, "/done");
    assert.equal(step.signature, "cgu|etab|note|password|remember|role|username");
    assert.deepEqual(step.fields, [
      { name: "username", tagName: "INPUT", index: 1, type: "text", value: "prof.dupont" },
      { name: "password", tagName: "INPUT", index: 2, type: "password", value: "s3cret" },
      { name: "remember", tagName: "INPUT", index: 3, type: "checkbox", value: "true", checked: true },
      { name: "cgu", tagName: "INPUT", index: 4, type: "checkbox", value: "false", checked: false },
      { name: "role", tagName: "INPUT", index: 6, type: "radio", value: "prof", checked: true },
      { name: "etab", tagName: "SELECT", index: 7, type: "select", value: "b" },
      { name: "note", tagName: "TEXTAREA", index: 8, type: "text", value: "bonjour" },
    ]);
    // No log line carries what was typed.
    assert.ok(!logs().some((line) => line.includes("s3cret")));
    await page.close();
  });

  test("replays a recorded form through setters a tracking page notices, then submits by click", async () => {
    const fields = [
      { name: "username", type: "text", value: "prof.dupont" },
      { name: "password", type: "password", value: "s3cret" },
      { name: "remember", type: "checkbox", value: "false" },
      { name: "cgu", type: "checkbox", value: "true" },
      { name: "role", type: "radio", value: "prof", checked: true },
      { name: "etab", type: "select", value: "b" },
    ];
    const { page, named, logs, settle } = await open(
      "/tracked",
      { cas_replay_step: (args) => ({ step: formStep(fields, args.url) }) },
      { replay: true },
    );
    await settle();
    const asked = named("cas_replay_step")[0].args;
    assert.equal(asked.url, `${origin}/tracked`);
    // No radio button is checked yet, so the group is not part of the form's signature.
    assert.equal(asked.signature, "cgu|etab|note|password|remember|username");
    assert.equal(await page.evaluate(() => window.trackerSaw), "prof.dupont");
    // Checkboxes already in the recorded state are left alone.
    assert.deepEqual(await page.evaluate(() => window.changes), ["username", "password", "role", "etab"]);
    assert.equal(posts.length, 0);
    await page.clock.runFor(99);
    await settle();
    assert.equal(posts.length, 0);
    await page.clock.runFor(1);
    await page.waitForURL(`${origin}/done`);
    assert.ok(logs().includes("Auto-submitting form via click"));
    assert.equal(posts.length, 1);
    assert.equal(posts[0].body.get("password"), "s3cret");
    assert.equal(posts[0].body.get("role"), "prof");
    assert.equal(named("show_cas_webview").length, 0);
    await page.close();
  });

  test("a form that comes back after its replay, or lacks a field, is left to the teacher", async () => {
    const cases = [
      { answer: { repeated: true }, failed: [] },
      {
        answer: { step: formStep([{ name: "username", value: "x" }, { name: "otp", value: "1" }]) },
        failed: ["Missing fields for sig: cgu|etab|note|password|remember|username"],
      },
    ];
    for (const c of cases) {
      const { page, named, logs, settle } = await open(
        "/tracked",
        { cas_replay_step: c.answer },
        { replay: true },
      );
      await settle();
      assert.deepEqual(
        named("cas_replay_failed").map((call) => call.args.reason),
        c.failed,
      );
      assert.ok(logs().includes("Attaching recording to 1 form(s)"));
      await page.clock.runFor(1500);
      await settle();
      assert.equal(named("show_cas_webview").length, 1);
      assert.equal(posts.length, 0);
      await page.close();
    }
  });

  test("a choice page is not auto-submitted; a recorded click is replayed and keeps the window hidden", async () => {
    {
      const { page, named, logs, settle } = await open("/choice");
      await settle();
      assert.ok(logs().some((l) => l.startsWith("Multiple hidden-only forms (2)")));
      await page.clock.runFor(1500);
      await settle();
      assert.equal(named("show_cas_webview").length, 1);
      await page.click("text=Enseignant");
      await settle();
      const click = named("cas_form_captured")[0].args.step;
      assert.deepEqual(click, {
        type: "click",
        url: `${origin}/choice`,
        signature: "click:Enseignant",
        clickText: "Enseignant",
        clickTag: "A",
        clickHref: "/done",
      });
      await page.close();
    }
    {
      const clicks = [{ type: "click", clickText: "Enseignant", url: `${origin}/choice` }];
      const { page, named, logs, settle } = await open(
        "/choice",
        { cas_replay_clicks: clicks },
        { replay: true },
      );
      await settle();
      assert.ok(logs().includes('Replaying click: "Enseignant"'));
      assert.equal(await page.evaluate(() => document.body.dataset.clicked), "prof");
      await page.clock.runFor(7999);
      await settle();
      assert.equal(named("show_cas_webview").length, 0);
      await page.clock.runFor(1);
      await settle();
      assert.equal(named("show_cas_webview").length, 1);
      await page.close();
    }
  });

  test("relay pages are posted exactly once, by the page or by the fallback after 3000 ms", async () => {
    for (const pathname of ["/relay", "/relay-inline", "/relay-late"]) {
      const { page, logs, settle } = await open(pathname);
      await settle();
      await page.clock.runFor(600);
      await settle();
      if (pathname !== "/relay-inline") assert.equal(posts.length, 0, pathname);
      await page.clock.runFor(3000);
      await page.waitForURL(`${origin}/done`);
      await page.waitForTimeout(300);
      assert.equal(posts.length, 1, pathname);
      if (pathname === "/relay-late") {
        assert.ok(logs().includes("Late SAML form detected via MutationObserver — submitted"));
      }
      await page.close();
    }
  });

  test("the Pronote page of an ENT session is captured and never started here", async () => {
    for (const [query, captured] of [
      ["?cas=1", true],
      ["", false],
    ]) {
      const { page, named, logs, settle } = await open(`/pronote/professeur.html${query}`);
      await settle();
      assert.equal(named("cas_session_captured").length, captured ? 1 : 0);
      assert.equal(await page.evaluate(() => Boolean(window.pageStarted)), !captured);
      const start = logs().find((l) => l.startsWith("Start() called: "));
      assert.ok(start);
      assert.ok(!start.includes("secret") && !start.includes("abcdefghijkl"));
      await page.close();
    }
  });
});
