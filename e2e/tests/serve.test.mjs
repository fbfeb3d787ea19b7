// The interface served by `brivel --serve`, driven by a real browser, and the loopback bridge's
// access rules as other programs see them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { openEventStream, startBrowser, startServe } from "./brivel.mjs";

let serve;
let browser;

before(async () => {
  serve = await startServe();
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await serve?.stop();
});

async function openPage() {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(e.message));
  await page.goto(serve.url);
  return { page, problems };
}

describe("the interface in a browser", () => {
  test("opens on the sign-in screen in French", async () => {
    const { page, problems } = await openPage();
    await page.locator("h1").waitFor();
    assert.equal(await page.locator("h1").textContent(), "Brivel");
    assert.equal(await page.getAttribute("html", "lang"), "fr");
    // Nothing blocked by the content security policy, no script failure.
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a loaded page reports ready, which every listener receives as an event", async () => {
    const stream = await openEventStream(serve.origin, serve.token);
    try {
      const { page } = await openPage();
      const event = await stream.waitFor((e) => e.name === "window-ready");
      assert.deepEqual(event, { name: "window-ready", payload: { window: "main" } });
      await page.close();
    } finally {
      stream.close();
    }
  });

  test("the page's own calls without the token are refused", async () => {
    const { page } = await openPage();
    const status = await page.evaluate(async () => {
      const r = await fetch("/__ipc/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ cmd: "host_info", args: {} }),
      });
      return r.status;
    });
    assert.equal(status, 403);
    await page.close();
  });
});

describe("the loopback bridge", () => {
  const invoke = (headers, body = { cmd: "host_info", args: {} }) =>
    fetch(`${serve.origin}/__ipc/invoke`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(body),
    });

  test("round-trips host_info with the token", async () => {
    const response = await invoke({ Authorization: `Bearer ${serve.token}` });
    assert.equal(response.status, 200);
    assert.deepEqual(await response.json(), {
      ok: true,
      result: { productName: "Brivel", version: "0.1.0", platform: "linux" },
    });
  });

  test("fails an unknown command with a text", async () => {
    const response = await invoke({ Authorization: `Bearer ${serve.token}` }, { cmd: "no_such_command" });
    const body = await response.json();
    assert.equal(body.ok, false);
    assert.equal(typeof body.error, "string");
  });

  for (const [name, headers] of [
    ["no token", {}],
    ["a wrong token", { Authorization: `Bearer ${"f".repeat(64)}` }],
  ]) {
    test(`answers 403 and nothing else to ${name}`, async () => {
      for (const request of [
        invoke(headers),
        fetch(`${serve.origin}/__ipc/events`, { headers }),
      ]) {
        const response = await request;
        assert.equal(response.status, 403);
        assert.equal(await response.text(), "");
      }
    });
  }
});
