// End-to-end harness: the built front end in headless Chromium, with the shell's
// bridge object provided by an init script that forwards every call to a
// quenlow-test-host child (JSON lines on its stdin/stdout) and pushes the host's
// events into the page's listeners. Assets are served by request routing, so no
// socket listens anywhere.

import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { createInterface } from "node:readline";
import { type BrowserContext, chromium, type Page } from "playwright-core";
import { reservePortBlock } from "./portBlocks.ts";

export const APP_ORIGIN = "http://quenlow.localhost";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

export interface CallRecord {
  cmd: string;
  args: unknown;
  ok?: boolean;
  value?: unknown;
  error?: unknown;
  /** "host" for the test host's answer, "harness" for one the harness gave itself. */
  answeredBy?: "host" | "harness";
}

type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface HarnessOptions {
  /** The built front end (index.html and assets/). */
  distDir: string;
  /** Document served for the page's own paths; "index.html" unless a fixture is used. */
  documentPath?: string;
  /** Answers of plug-in operations that the test host does not know: the harness's own, not the back end's. */
  harnessPluginAnswers?: Record<string, (args: unknown) => unknown>;
  /** Commands whose answer is held back until release() is called. */
  holdCommands?: string[];
  /** localStorage entries set before the page's first script runs. */
  localStorage?: Record<string, string>;
}

export interface Harness {
  page: Page;
  /** The test host's HOME; its state folder is `.openclaw` inside, and the runtime log folder it reads `tmp-openclaw`. */
  home: string;
  /** The gateway port of the home's openclaw.json: a reserved one, never the default 18789. */
  gatewayPort: number;
  context: BrowserContext;
  calls: CallRecord[];
  consoleLines: string[];
  open(path?: string): Promise<void>;
  release(cmd: string): void;
  /**
   * The first call of `cmd` at or after index `from` of `calls` (0 unless
   * given): waits until the page makes it, and with `answered` until it is
   * answered as well (a held answer counts once it is released).
   */
  waitForCall(cmd: string, options?: { from?: number; answered?: boolean; timeout?: number }): Promise<CallRecord>;
  emit(event: string, payload: unknown): Promise<void>;
  close(): Promise<void>;
}

const CHROMIUM_ARGS = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function requiredEnv(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Runs in the page before any of its scripts: the bridge object of the shell.
function bridgeInitScript() {
  type HostInvoke = (cmd: string, args: unknown) => Promise<{ ok: boolean; value?: unknown; error?: unknown }>;
  const w = window as unknown as Record<string, unknown>;
  const hostInvoke = w.__quenlowHostInvoke as HostInvoke;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  w.__QUENLOW_BRIDGE__ = {
    invoke(cmd: string, args?: Record<string, unknown>) {
      return hostInvoke(cmd, args ?? {}).then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error)));
    },
    listen(event: string, handler: (payload: unknown) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const own = (payload: unknown) => handler(payload);
      set.add(own);
      return Promise.resolve(() => {
        set.delete(own);
      });
    },
  };
  Object.defineProperty(window, "__quenlowHarnessEmit", {
    value: (event: string, payload: unknown) => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
  });
}

function storageInitScript(entries: Record<string, string>) {
  if (sessionStorage.getItem("__harness_storage_set")) return;
  sessionStorage.setItem("__harness_storage_set", "1");
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
}

export async function startHarness(options: HarnessOptions): Promise<Harness> {
  const hostPath = requiredEnv("QUENLOW_TEST_HOST");
  const scratch = mkdtempSync(join(tmpdir(), "quenlow-e2e-"));
  const home = join(scratch, "home");
  const calls: CallRecord[] = [];
  const consoleLines: string[] = [];
  const held = new Set(options.holdCommands ?? []);
  // Waiters of waitForCall(): they look again whenever a call is made or answered.
  const callWaiters = new Set<() => void>();
  const callsChanged = () => [...callWaiters].forEach((look) => look());
  const heldReplies = new Map<string, Array<() => void>>();
  // The page polls the status of the configured gateway port; the default,
  // 18789, may be a gateway of the developer's own.
  const ports = await reservePortBlock();
  mkdirSync(join(home, ".openclaw"), { recursive: true });
  writeFileSync(
    join(home, ".openclaw", "openclaw.json"),
    `${JSON.stringify({ gateway: { port: ports.port } }, null, 2)}\n`,
  );

  const host: ChildProcessWithoutNullStreams = spawn(hostPath, [], {
    env: {
      ...process.env,
      HOME: home,
      OPENCLAW_STATE_DIR: join(home, ".openclaw"),
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
      TMPDIR: scratch,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  host.stderr.on("data", () => undefined);
  const pending = new Map<number, (reply: Reply) => void>();
  let nextId = 1;
  // A host that dies must fail the calls in flight and every later one, not
  // leave the page's promises (and with them the suite) waiting forever.
  let hostGone: string | undefined;
  const failAll = (why: string) => {
    hostGone ??= why;
    for (const resolve of pending.values()) resolve({ ok: false, error: hostGone });
    pending.clear();
  };
  host.on("exit", (code, signal) => failAll(`test host exited (${signal ?? code})`));
  host.on("error", (error) => failAll(`test host failed: ${error.message}`));
  host.stdin.on("error", (error) => failAll(`test host input failed: ${error.message}`));

  let context: BrowserContext | undefined;
  const pushEvent = async (event: string, payload: unknown) => {
    for (const page of context?.pages() ?? []) {
      await page
        .evaluate(
          ([name, data]) => {
            const emit = (window as unknown as { __quenlowHarnessEmit?: (e: string, p: unknown) => void })
              .__quenlowHarnessEmit;
            emit?.(name as string, data);
          },
          [event, payload] as const,
        )
        .catch(() => undefined);
    }
  };

  createInterface({ input: host.stdout }).on("line", (line) => {
    let message: { id?: number; ok?: boolean; value?: unknown; error?: unknown; event?: string; payload?: unknown };
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof message.event === "string") {
      void pushEvent(message.event, message.payload);
      return;
    }
    const resolve = typeof message.id === "number" ? pending.get(message.id) : undefined;
    if (!resolve) return;
    pending.delete(message.id as number);
    resolve(message.ok ? { ok: true, value: message.value } : { ok: false, error: message.error });
  });

  const hostCall = (cmd: string, args: unknown): Promise<Reply> =>
    new Promise((resolve) => {
      if (hostGone) return resolve({ ok: false, error: hostGone });
      const id = nextId++;
      pending.set(id, resolve);
      host.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });

  const documentPath = options.documentPath ?? "index.html";
  const distRoot = normalize(options.distDir);
  const serve = (pathname: string): { body: Buffer; contentType: string } => {
    let file = normalize(join(distRoot, decodeURIComponent(pathname)));
    const inside = file.startsWith(distRoot + sep);
    if (!inside || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(distRoot, documentPath);
    return { body: readFileSync(file), contentType: CONTENT_TYPES[extname(file)] ?? "application/octet-stream" };
  };

  const profile = join(scratch, "profile");
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUENLOW_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 800 },
    locale: "zh-CN",
  });

  // Endless animations (spinners, a pulsing dot) stop once started: a shot
  // shows them as drawn, and the browser does not paint them sixty times a
  // second through the minutes a test waits on the real release.
  await context.addInitScript(() => {
    document.addEventListener(
      "animationstart",
      (event) => {
        for (const animation of (event.target as Element).getAnimations())
          if (animation.effect?.getTiming().iterations === Infinity) animation.pause();
      },
      true,
    );
  });
  await context.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== APP_ORIGIN) {
      await route.abort("blockedbyclient");
      return;
    }
    const { body, contentType } = serve(url.pathname);
    await route.fulfill({ status: 200, body, contentType });
  });

  await context.exposeBinding("__quenlowHostInvoke", async (source, cmd: unknown, args: unknown) => {
    const record: CallRecord = { cmd: String(cmd), args };
    calls.push(record);
    callsChanged();
    const finish = (reply: Reply, by: "host" | "harness"): Reply => {
      Object.assign(record, reply, { answeredBy: by });
      callsChanged();
      return reply;
    };
    // Only the app's own main frame may reach the back end.
    if (source.frame !== source.page.mainFrame()) {
      return finish({ ok: false, error: "bridge calls are accepted only from the main frame" }, "harness");
    }
    if (typeof cmd !== "string") return finish({ ok: false, error: "command name must be a string" }, "harness");
    const own = options.harnessPluginAnswers?.[cmd];
    if (own && cmd.startsWith("plugin:")) return finish({ ok: true, value: own(args) ?? null }, "harness");
    const reply = await hostCall(cmd, args ?? {});
    if (held.has(cmd)) {
      await new Promise<void>((resolve) => {
        const waiting = heldReplies.get(cmd) ?? [];
        waiting.push(resolve);
        heldReplies.set(cmd, waiting);
      });
    }
    return finish(reply, "host");
  });

  await context.addInitScript(bridgeInitScript);
  if (options.localStorage) await context.addInitScript(storageInitScript, options.localStorage);

  const page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => consoleLines.push(message.text()));

  return {
    page,
    home,
    gatewayPort: ports.port,
    context,
    calls,
    consoleLines,
    async open(path = "/") {
      await page.goto(APP_ORIGIN + path);
    },
    release(cmd: string) {
      held.delete(cmd);
      for (const resolve of heldReplies.get(cmd) ?? []) resolve();
      heldReplies.delete(cmd);
    },
    waitForCall(cmd, { from = 0, answered = false, timeout = 30_000 } = {}) {
      return new Promise<CallRecord>((resolve, reject) => {
        const look = () => {
          const found = calls.slice(from).find((call) => call.cmd === cmd && (!answered || call.answeredBy));
          if (!found) return;
          callWaiters.delete(look);
          clearTimeout(timer);
          resolve(found);
        };
        const timer = setTimeout(() => {
          callWaiters.delete(look);
          const seen = calls.slice(from).map((call) => call.cmd);
          reject(new Error(`no ${answered ? "answered " : ""}${cmd} call within ${timeout} ms; calls since: ${seen}`));
        }, timeout);
        callWaiters.add(look);
        look();
      });
    },
    emit: pushEvent,
    async close() {
      held.clear();
      for (const waiting of heldReplies.values()) waiting.forEach((resolve) => resolve());
      await context?.close().catch(() => undefined);
      host.stdin.end();
      await new Promise<void>((resolve) => {
        if (host.exitCode !== null) resolve();
        else host.once("exit", () => resolve());
      });
      rmSync(scratch, { recursive: true, force: true });
      ports.release();
    },
  };
}

/**
 * Holds the page's next call of the command until the answered function is
 * called, so that a passing state (a read under way) can be looked at.
 */
export async function holdNext(page: Page, cmd: string): Promise<() => Promise<void>> {
  await page.evaluate((held) => {
    type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
    const w = window as unknown as {
      __QUENLOW_BRIDGE__: { invoke: Invoke };
      __releaseHeld?: Record<string, () => void>;
    };
    const bridge = w.__QUENLOW_BRIDGE__;
    const invoke = bridge.invoke;
    const releases = (w.__releaseHeld ??= {});
    const gate = new Promise<void>((resolve) => (releases[held] = resolve));
    let first = true;
    bridge.invoke = (called, args) => {
      if (called !== held || !first) return invoke.call(bridge, called, args);
      first = false;
      return gate.then(() => invoke.call(bridge, called, args));
    };
  }, cmd);
  return () =>
    page.evaluate(
      (held) => (window as unknown as { __releaseHeld: Record<string, () => void> }).__releaseHeld[held](),
      cmd,
    );
}

/**
 * Waits until nothing on the page moves any more and two frames are drawn: no
 * finite animation runs (a theme switch fades its colours, a page fades in)
 * and the page area has slid into place. Spinners and skeletons pulse without
 * end and are not waited for.
 */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const moving = document
      .getAnimations()
      .some((running) => running.playState === "running" && running.effect?.getComputedTiming().endTime !== Infinity);
    // A page switch slides the old page out, then the new one in: between the two nothing runs for a frame or
    // two, while the page area still stands aside, hidden.
    const area = document.querySelector("main[data-page-id] > div");
    const style = area ? getComputedStyle(area) : undefined;
    const placed = !style || (style.opacity === "1" && ["none", "matrix(1, 0, 0, 1, 0, 0)"].includes(style.transform));
    return !moving && placed;
  });
  await page.evaluate(
    () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
  );
}

/**
 * The page's state in both themes, switched in place so that the state stays
 * (a reload would be a new visit of the page): `<file>-light.png` and
 * `<file>-dark.png`. The light theme is put back afterwards.
 */
export async function shootThemes(page: Page, file: string, options: { fullPage?: boolean } = {}): Promise<void> {
  for (const theme of ["light", "dark"] as const) {
    await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
    await settled(page);
    await page.screenshot({ path: `${file}-${theme}.png`, fullPage: options.fullPage });
  }
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
}
