import { describe, expect, it, vi } from "vitest";

import { chooseTransport, DesktopTransport, HttpTransport, NO_HOST, tokenFromHash } from "./ipc";

const TOKEN = "0a1b2c3d".repeat(8);

function desktop() {
  const sent: Record<string, unknown>[] = [];
  const transport = new DesktopTransport({ postMessage: (m: string) => sent.push(JSON.parse(m)) });
  return { transport, sent };
}

describe("transport choice", () => {
  const port = { postMessage: vi.fn() };
  it.each([
    ["desktop handler", { hash: `#token=${TOKEN}`, webkit: true }, DesktopTransport],
    ["token in the address", { hash: `#token=${TOKEN}`, webkit: false }, HttpTransport],
    ["token among other keys", { hash: `#x=1&token=${TOKEN}`, webkit: false }, HttpTransport],
    ["no token", { hash: "", webkit: false }, null],
    ["token that is not hex", { hash: "#token=abc%22;x", webkit: false }, null],
  ])("%s", async (_name, setup, expected) => {
    const win: Parameters<typeof chooseTransport>[0] = {
      location: { hash: setup.hash },
      webkit: setup.webkit ? { messageHandlers: { brivel: port } } : undefined,
    };
    const transport = chooseTransport(win);
    if (expected) {
      expect(transport).toBeInstanceOf(expected);
    } else {
      await expect(transport.invoke("host_info", {})).rejects.toBe(NO_HOST);
    }
    // Only the desktop transport is reachable by the host's scripts.
    expect((win.__brivel as unknown) === transport).toBe(expected === DesktopTransport);
  });

  it("reads the token from the fragment", () => {
    expect(tokenFromHash(`#token=${TOKEN}`)).toBe(TOKEN);
    expect(tokenFromHash("#token=")).toBeNull();
  });
});

describe("desktop transport", () => {
  it("posts each call with its own id and settles the matching promise", async () => {
    const { transport, sent } = desktop();
    const first = transport.invoke("host_info", {});
    const second = transport.invoke("raw_fetch", { url: "https://x" });
    expect(sent).toEqual([
      { kind: "invoke", id: 1, cmd: "host_info", args: {} },
      { kind: "invoke", id: 2, cmd: "raw_fetch", args: { url: "https://x" } },
    ]);
    // Answers may come back in any order.
    transport.reject(2, { name: "ApiError", message: "boom" });
    transport.resolve(1, { version: "0.1.0" });
    await expect(first).resolves.toEqual({ version: "0.1.0" });
    await expect(second).rejects.toEqual({ name: "ApiError", message: "boom" });
  });

  it("ignores answers for unknown or already settled calls", async () => {
    const { transport } = desktop();
    const call = transport.invoke("host_info", {});
    transport.resolve(99, "stray");
    transport.resolve(1, "first");
    transport.reject(1, "late");
    await expect(call).resolves.toBe("first");
  });

  it("fails the call when the message cannot be posted", async () => {
    const transport = new DesktopTransport({
      postMessage: () => {
        throw new Error("handler gone");
      },
    });
    await expect(transport.invoke("host_info", {})).rejects.toBe("handler gone");
  });

  it("reports readiness as its own message", async () => {
    const { transport, sent } = desktop();
    await transport.ready();
    expect(sent).toEqual([{ kind: "ready" }]);
  });
});

describe("listen and unlisten", () => {
  it("delivers events by name, in order, until unlistened", () => {
    const { transport } = desktop();
    const got: unknown[] = [];
    const handler = (p: unknown) => got.push(p);
    const stopA = transport.listen("cas-auth-result", handler);
    const stopB = transport.listen("cas-auth-result", handler);
    transport.listen("other", () => got.push("wrong"));

    transport.emit("cas-auth-result", 1);
    stopA();
    transport.emit("cas-auth-result", 2);
    stopB();
    transport.emit("cas-auth-result", 3);
    expect(got).toEqual([1, 1, 2]);
  });

  it("keeps delivering when one listener throws", () => {
    const { transport } = desktop();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const got: unknown[] = [];
    transport.listen("e", () => {
      throw new Error("bad listener");
    });
    transport.listen("e", (p) => got.push(p));
    transport.emit("e", "x");
    expect(got).toEqual(["x"]);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});

function jsonResponse(status: number, body: unknown) {
  return new Response(body === undefined ? null : JSON.stringify(body), { status });
}

// A fetch double: invoke/ready answers from `answer`, the event stream from `chunks`.
function fakeServer(
  answer: (url: string, init: RequestInit) => Response,
  chunks: string[] = [],
  endStreams = false,
) {
  const calls: { url: string; init: RequestInit }[] = [];
  let streamSignal: AbortSignal | undefined;
  const fetchFn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    calls.push({ url, init });
    if (url === "/__ipc/events") {
      streamSignal = init.signal ?? undefined;
      const encoder = new TextEncoder();
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          for (const c of chunks) controller.enqueue(encoder.encode(c));
          if (endStreams) return controller.close();
          // Stays open like the real stream until aborted.
          streamSignal?.addEventListener("abort", () => controller.error(new Error("aborted")));
        },
      });
      return new Response(body, { status: 200 });
    }
    return answer(url, init);
  }) as unknown as typeof fetch;
  return { fetchFn, calls, aborted: () => streamSignal?.aborted ?? false };
}

describe("loopback transport", () => {
  it.each([
    ["result", jsonResponse(200, { ok: true, result: { version: "0.1.0" } }), { resolves: { version: "0.1.0" } }],
    ["null result", jsonResponse(200, { ok: true, result: null }), { resolves: null }],
    ["host failure text", jsonResponse(200, { ok: false, error: "raw_fetch: missing argument url" }), { rejects: "raw_fetch: missing argument url" }],
    ["domain failure object", jsonResponse(200, { ok: false, error: { name: "SessionExpiredError", message: "m" } }), { rejects: { name: "SessionExpiredError", message: "m" } }],
    ["refused request", jsonResponse(403, undefined), { rejects: `${NO_HOST} (HTTP 403)` }],
  ])("%s", async (_name, response, outcome) => {
    const server = fakeServer(() => response);
    const call = new HttpTransport(TOKEN, server.fetchFn).invoke("host_info", { a: 1 });
    if ("resolves" in outcome) await expect(call).resolves.toEqual(outcome.resolves);
    else await expect(call).rejects.toEqual(outcome.rejects);
    const { url, init } = server.calls[0];
    expect(url).toBe("/__ipc/invoke");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>).Authorization).toBe(`Bearer ${TOKEN}`);
    expect(JSON.parse(String(init.body))).toEqual({ cmd: "host_info", args: { a: 1 } });
  });

  it("delivers streamed events, split anywhere, and skips comments", async () => {
    const server = fakeServer(() => jsonResponse(204, undefined), [
      ": connected\n\n",
      'data: {"name":"a","payload":1}\n\ndata: {"na',
      'me":"b","payload":{"x":"y\\nz"}}\n\n: keep-alive\n\n',
      'data: {"name":"a","payload":2}\n\n',
    ]);
    const transport = new HttpTransport(TOKEN, server.fetchFn);
    const got: unknown[] = [];
    transport.listen("a", (p) => got.push(["a", p]));
    const stopB = transport.listen("b", (p) => got.push(["b", p]));
    await vi.waitFor(() => expect(got).toHaveLength(3));
    expect(got).toEqual([["a", 1], ["b", { x: "y\nz" }], ["a", 2]]);
    // One stream serves every listener.
    expect(server.calls.filter((c) => c.url === "/__ipc/events")).toHaveLength(1);
    stopB();
    expect(server.aborted()).toBe(false);
  });

  it("closes the stream when the last listener leaves", async () => {
    const server = fakeServer(() => jsonResponse(204, undefined));
    const transport = new HttpTransport(TOKEN, server.fetchFn);
    const stop = transport.listen("a", () => undefined);
    await vi.waitFor(() => expect(server.calls).toHaveLength(1));
    stop();
    expect(server.aborted()).toBe(true);
  });

  it("reopens the stream when the server ends it", async () => {
    const server = fakeServer(() => jsonResponse(204, undefined), ['data: {"name":"a","payload":0}\n\n'], true);
    const transport = new HttpTransport(TOKEN, server.fetchFn, 0);
    const got: unknown[] = [];
    const stop = transport.listen("a", (p) => got.push(p));
    await vi.waitFor(() => expect(got.length).toBeGreaterThanOrEqual(2));
    stop();
  });

  it("reports readiness after the event stream is open", async () => {
    const server = fakeServer(() => jsonResponse(204, undefined));
    const transport = new HttpTransport(TOKEN, server.fetchFn);
    transport.listen("window-ready", () => undefined);
    await transport.ready();
    expect(server.calls.map((c) => c.url)).toEqual(["/__ipc/events", "/__ipc/ready"]);
    const ready = server.calls[1].init;
    expect(ready.method).toBe("POST");
    expect((ready.headers as Record<string, string>).Authorization).toBe(`Bearer ${TOKEN}`);
  });
});
