// The bridge between the interface and the host: `invoke` runs a host command, `listen` receives
// host events. Screens use only these two; which transport carries them is decided here once:
//  - desktop window: the web view's script message handler "brivel"; the host answers by calling
//    window.__brivel.resolve/reject/emit, the dispatcher this module installs;
//  - loopback server (`brivel --serve`): HTTP calls on the page's own origin, authorised by the
//    token found in the address fragment "#token=...".

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;
export type Args = Record<string, unknown>;

export interface Transport {
  invoke(command: string, args: Args): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  // Tells the host the interface has loaded (after event delivery is in place).
  ready(): Promise<void>;
  // Answers the window's close request (desktop only: a browser tab closes by itself).
  answerClose?(close: boolean): void;
}

// What the host calls into, on window.__brivel.
export interface Dispatcher {
  resolve(id: number, value: unknown): void;
  reject(id: number, error: unknown): void;
  emit(name: string, payload: unknown): void;
}

// The failure of a call that never reached a command (no transport, refused request).
export const NO_HOST = "Brivel n'est pas joignable depuis cette page";

class Listeners {
  private handlers = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): Unlisten {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    // Each registration is its own entry, so the same function listening twice is removed once
    // per unlisten.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
      if (set.size === 0 && this.handlers.get(event) === set) this.handlers.delete(event);
    };
  }

  get size(): number {
    return this.handlers.size;
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[ipc] listener of "${event}" failed`, error);
      }
    }
  }
}

interface MessagePort {
  postMessage(message: string): void;
}

export class DesktopTransport implements Transport, Dispatcher {
  private nextId = 1;
  private pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  private listeners = new Listeners();

  constructor(private port: MessagePort) {}

  invoke(command: string, args: Args): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        this.port.postMessage(JSON.stringify({ kind: "invoke", id, cmd: command, args }));
      } catch (error) {
        this.pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  listen(event: string, handler: EventHandler): Unlisten {
    return this.listeners.add(event, handler);
  }

  async ready(): Promise<void> {
    this.port.postMessage(JSON.stringify({ kind: "ready" }));
  }

  answerClose(close: boolean): void {
    this.port.postMessage(JSON.stringify({ kind: "close-reply", close }));
  }

  resolve(id: number, value: unknown): void {
    this.settle(id)?.resolve(value);
  }

  reject(id: number, error: unknown): void {
    this.settle(id)?.reject(error);
  }

  emit(name: string, payload: unknown): void {
    this.listeners.emit(name, payload);
  }

  private settle(id: number) {
    const call = this.pending.get(id);
    this.pending.delete(id);
    return call;
  }
}

type Fetch = typeof fetch;

export class HttpTransport implements Transport {
  private listeners = new Listeners();
  private stream: AbortController | null = null;
  private connected: Promise<void> | null = null;

  constructor(
    private token: string,
    private fetchFn: Fetch = (...a) => fetch(...a),
    private retryMs = 1000,
  ) {}

  async invoke(command: string, args: Args): Promise<unknown> {
    const response = await this.fetchFn("/__ipc/invoke", {
      method: "POST",
      headers: { ...this.auth(), "Content-Type": "application/json" },
      body: JSON.stringify({ cmd: command, args }),
    });
    let body: { ok?: boolean; result?: unknown; error?: unknown } | null = null;
    try {
      body = await response.json();
    } catch {
      body = null;
    }
    if (body && typeof body.ok === "boolean") {
      if (body.ok) return body.result ?? null;
      throw body.error;
    }
    throw `${NO_HOST} (HTTP ${response.status})`;
  }

  listen(event: string, handler: EventHandler): Unlisten {
    const unlisten = this.listeners.add(event, handler);
    this.openStream();
    return () => {
      unlisten();
      if (this.listeners.size === 0) this.closeStream();
    };
  }

  async ready(): Promise<void> {
    // Events sent in answer to the ready notice must find the stream open.
    if (this.connected) await this.connected.catch(() => undefined);
    await this.fetchFn("/__ipc/ready", { method: "POST", headers: this.auth() });
  }

  private auth(): Record<string, string> {
    return { Authorization: `Bearer ${this.token}` };
  }

  private openStream(): void {
    if (this.stream) return;
    const controller = new AbortController();
    this.stream = controller;
    let opened!: () => void;
    let failed!: (e: unknown) => void;
    this.connected = new Promise<void>((resolve, reject) => {
      opened = resolve;
      failed = reject;
    });
    this.readStream(controller, opened)
      .catch((error) => failed(error))
      .finally(() => {
        if (this.stream !== controller) return;
        this.stream = null;
        // The server went away or the connection dropped: come back while someone listens.
        if (!controller.signal.aborted && this.listeners.size > 0) {
          setTimeout(() => this.listeners.size > 0 && this.openStream(), this.retryMs);
        }
      });
  }

  private closeStream(): void {
    this.stream?.abort();
    this.stream = null;
    this.connected = null;
  }

  private async readStream(controller: AbortController, opened: () => void): Promise<void> {
    const response = await this.fetchFn("/__ipc/events", {
      headers: this.auth(),
      signal: controller.signal,
    });
    if (!response.ok || !response.body) throw new Error(`HTTP ${response.status}`);
    opened();
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let end: number;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        this.deliver(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
      }
    }
  }

  // One server-sent event block; comment lines (":") keep the connection alive and carry nothing.
  private deliver(block: string): void {
    const data = block
      .split("\n")
      .filter((line) => line.startsWith("data:"))
      .map((line) => line.slice(5).trimStart())
      .join("\n");
    if (!data) return;
    try {
      const event = JSON.parse(data) as { name: string; payload: unknown };
      this.listeners.emit(event.name, event.payload);
    } catch (error) {
      console.error("[ipc] unreadable event", error);
    }
  }
}

class MissingTransport implements Transport {
  async invoke(): Promise<unknown> {
    throw NO_HOST;
  }
  listen(): Unlisten {
    return () => undefined;
  }
  async ready(): Promise<void> {}
}

interface HostWindow {
  location: { hash: string };
  webkit?: { messageHandlers?: { brivel?: MessagePort } };
  __brivel?: Dispatcher;
}

export function tokenFromHash(hash: string): string | null {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  const token = params.get("token");
  return token && /^[0-9a-f]+$/i.test(token) ? token : null;
}

// The desktop handler wins when present; otherwise a token in the address means the loopback
// server. The desktop transport is also installed as window.__brivel so the host can answer.
export function chooseTransport(win: HostWindow, fetchFn?: Fetch): Transport {
  const port = win.webkit?.messageHandlers?.brivel;
  if (port) {
    const desktop = new DesktopTransport(port);
    win.__brivel = desktop;
    return desktop;
  }
  const token = tokenFromHash(win.location.hash);
  if (token) return new HttpTransport(token, fetchFn);
  return new MissingTransport();
}

let current: Transport | null = null;

function transport(): Transport {
  if (!current) current = chooseTransport(window as unknown as HostWindow);
  return current;
}

export function invoke<T>(command: string, args: Args = {}): Promise<T> {
  return transport().invoke(command, args) as Promise<T>;
}

export function listen<T>(event: string, handler: EventHandler<T>): Unlisten {
  return transport().listen(event, handler as EventHandler);
}

// Whether the window may close now, in answer to "window-close-requested".
export function answerWindowClose(close: boolean): void {
  transport().answerClose?.(close);
}

// Called once by the entry point when the first screen is up.
export function signalReady(): Promise<void> {
  return transport().ready();
}

// Install the dispatcher as soon as the page loads, before any answer can arrive.
if (typeof window !== "undefined") transport();
