// Starts `brivel --serve` and Debian's Chromium (never a downloaded browser) for the tests.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { createRequire } from "node:module";
import { after, before } from "node:test";

import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const BINARY = process.env.BRIVEL_BINARY ?? path.join(root, "build", "brivel");
export const CHROMIUM = process.env.BRIVEL_CHROMIUM ?? "/usr/bin/chromium";

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Runs the program in serve mode with throw-away per-user folders; resolves once its first line
// (the page address with the token) is out. `settings` go to the user's config.json (for example
// a demo_url of its own, so that another program's demo on the usual port is not used).
export async function startServe(settings = null) {
  const home = mkdtempSync(path.join(tmpdir(), "brivel-e2e-"));
  if (settings) {
    const store = path.join(home, "config", "com.brivel.app");
    mkdirSync(store, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(store, "config.json"), JSON.stringify(settings));
  }
  const downloads = path.join(home, "downloads");
  const opened = path.join(home, "opened.txt");
  keepFilesInside(home, downloads, opened);
  const child = spawn(BINARY, ["--serve"], {
    env: {
      ...process.env,
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_DATA_HOME: path.join(home, "data"),
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`brivel --serve exited with ${code}`)));
    child.once("error", reject);
  });
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})$/.exec(firstLine);
  if (!match) throw new Error(`unexpected first line: ${firstLine}`);
  return {
    url: firstLine,
    origin: `http://127.0.0.1:${match[1]}`,
    token: match[2],
    // Where download_file saves, and the paths the desktop's viewer was asked to open, one a line.
    downloads,
    opened,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Files the program downloads land in the run's own folder, and "opening" one with the desktop's
// default application only writes its path down: a test never fills the tester's home or starts
// a document viewer.
function keepFilesInside(home, downloads, opened) {
  const config = path.join(home, "config");
  const apps = path.join(home, "data", "applications");
  mkdirSync(config, { recursive: true, mode: 0o700 });
  mkdirSync(apps, { recursive: true });
  mkdirSync(downloads);
  writeFileSync(path.join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  writeFileSync(
    path.join(apps, "brivel-test-viewer.desktop"),
    ["[Desktop Entry]", "Type=Application", "Name=Test viewer", `Exec=sh -c 'echo "$1" >> ${opened}' viewer %f`,
      "MimeType=application/pdf;application/octet-stream;", ""].join("\n"),
  );
  writeFileSync(
    path.join(config, "mimeapps.list"),
    "[Default Applications]\napplication/pdf=brivel-test-viewer.desktop\napplication/octet-stream=brivel-test-viewer.desktop\n",
  );
}

export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "brivel-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", ...CHROMIUM_FLAGS],
    viewport: { width: 1024, height: 768 },
  });
  return {
    context,
    async stop() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Collects `data:` events of the loopback event stream, read from Node.
export async function openEventStream(origin, token) {
  const controller = new AbortController();
  const response = await fetch(`${origin}/__ipc/events`, {
    headers: { Authorization: `Bearer ${token}` },
    signal: controller.signal,
  });
  if (response.status !== 200) throw new Error(`event stream: HTTP ${response.status}`);
  const events = [];
  const waiters = [];
  (async () => {
    const decoder = new TextDecoder();
    let buffer = "";
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          if (block.startsWith("data: ")) events.push(JSON.parse(block.slice(6)));
          for (const w of [...waiters]) w();
        }
      }
    } catch {
      // aborted by close()
    }
  })();
  return {
    events,
    // Resolves with the first event matching `predicate`, within `ms`.
    waitFor(predicate, ms = 10000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("no such event in time")), ms);
        const check = () => {
          const found = events.find(predicate);
          if (!found) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(found);
        };
        waiters.push(check);
        check();
      });
    },
    close: () => controller.abort(),
  };
}

// One command over the loopback bridge, answered as the page would see it ({ok, result|error}).
export async function invokeBridge(serve, cmd, args = {}) {
  const response = await fetch(`${serve.origin}/__ipc/invoke`, {
    method: "POST",
    headers: { Authorization: `Bearer ${serve.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  return response.json();
}

// A command's result, or a thrown failure with its error.
export async function invokeCommand(serve, cmd, args = {}) {
  const body = await invokeBridge(serve, cmd, args);
  if (!body.ok) throw new Error(JSON.stringify(body.error));
  return body.result;
}

// The two window sizes every screen is checked at.
export const WIDE = { width: 1280, height: 800 };
export const NARROW = { width: 400, height: 700 };
const SHOTS = process.env.BRIVEL_SCREENSHOTS ?? path.join(tmpdir(), "brivel-screens");

// A screenshot for a person to look at, in $BRIVEL_SCREENSHOTS (a temporary folder by default).
export async function screenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// axe's WCAG A and AA rules over the page; best-practice advice such as one h1 per page is not
// among them. One line per violation.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] },
    });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

// A loopback port nothing listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// In-page navigation: the page keeps its bridge token, as when the teacher follows a link.
export async function goTo(page, path) {
  await page.evaluate((p) => {
    history.pushState({}, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
  try {
    await page.waitForFunction((p) => location.pathname === p.split("?")[0], path);
  } catch (failure) {
    // Say where the page went instead (a redirect, a sign-out, a page pulling the window back).
    const at = await page.evaluate(() => location.pathname + location.search).catch(() => "?");
    throw new Error(`${path} not reached: the page is at ${at}`, { cause: failure });
  }
}

// Before the file's tests: a served program whose demo has a port of its own (another copy of the
// program on the machine keeps the usual one) and a page signed in to the demo account, on the
// overview; both stop after the tests. `ready` receives {serve, page}.
export function signedInForTheseTests(ready) {
  let serve;
  let browser;
  before(async () => {
    serve = await startServe({ demo_url: `http://127.0.0.1:${await freePort()}/pronote/` });
    browser = await startBrowser();
    const page = await browser.context.newPage();
    await page.goto(serve.url);
    await page.getByRole("button", { name: "Demo" }).click();
    await page.waitForURL(/\/apercu/);
    ready({ serve, page });
  });
  after(async () => {
    await browser?.stop();
    await serve?.stop();
  });
}
