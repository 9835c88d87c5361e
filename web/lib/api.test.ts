import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  apiInvoke,
  BackendApi,
  getAppVersion,
  invoke_command,
  listenEvent,
  NOT_IN_DESKTOP_SHELL,
  openWithShell,
  Subscriptions,
} from "./api";
import type { QuenlowBridge } from "./bridge";
import { logStore } from "./logStore";

type Handler = (payload: unknown) => void;

function fakeBridge(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> | undefined }> = [];
  const listeners = new Map<string, Set<Handler>>();
  const bridge: QuenlowBridge = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd, args ?? {});
    },
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  window.__QUENLOW_BRIDGE__ = bridge;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload));
  return { calls, emit, listeners };
}

beforeEach(() => {
  logStore.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__QUENLOW_BRIDGE__;
  vi.restoreAllMocks();
});

describe("BackendApi arguments", () => {
  test.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["listCronJobs", () => BackendApi.listCronJobs(), "list_cron_jobs", { includeDisabled: true }],
    ["getAIConfig", () => BackendApi.getAIConfig(), "get_ai_config", {}],
    ["getCronJobRuns", () => BackendApi.getCronJobRuns("job-1"), "get_cron_job_runs", { id: "job-1", limit: 20 }],
    [
      "getMemoryStatus",
      () => BackendApi.getMemoryStatus("main"),
      "get_memory_status",
      { agentId: "main", deep: true, autoIndex: false, fix: false },
    ],
    ["runCronJob", () => BackendApi.runCronJob("j"), "run_cron_job", { id: "j", dueOnly: false }],
    ["promoteMemory", () => BackendApi.promoteMemory(), "promote_memory", { apply: false, includePromoted: false }],
    ["indexMemory", () => BackendApi.indexMemory("a"), "index_memory", { agentId: "a", force: false }],
    [
      "createTerminalSession",
      () => BackendApi.createTerminalSession({ sessionId: "s", cols: 80, rows: 24 }),
      "terminal_create_session",
      { sessionId: "s", cols: 80, rows: 24 },
    ],
    ["getLogFilePage", () => BackendApi.getLogFilePage("gateway"), "get_log_file_page", { fileId: "gateway" }],
    ["getDashboardUrl", () => BackendApi.getDashboardUrl(), "get_dashboard_url", {}],
    [
      "updateCronJob",
      () =>
        BackendApi.updateCronJob("j", { name: "n", scheduleKind: "cron", scheduleValue: "* * * * *", message: "m" }),
      "update_cron_job",
      {
        id: "j",
        name: "n",
        scheduleKind: "cron",
        scheduleValue: "* * * * *",
        message: "m",
        noDeliver: false,
        announce: false,
        bestEffortDeliver: false,
        lightContext: false,
      },
    ],
  ])("%s sends its keys with their defaults and leaves out what was not given", async (_name, call, command, args) => {
    const { calls } = fakeBridge();
    await call();
    expect(calls).toEqual([{ cmd: command, args }]);
  });

  test("every method sends one command, and no two methods send the same", async () => {
    const { calls } = fakeBridge();
    const senders = new Map<string, string[]>();
    for (const [method, call] of Object.entries(BackendApi)) {
      const before = calls.length;
      await (call as (...args: unknown[]) => Promise<unknown>)({ sessionId: "s" }, "", "", "", "", "");
      expect(calls.length - before, method).toBe(1);
      const command = calls.at(-1)!.cmd;
      senders.set(command, [...(senders.get(command) ?? []), method]);
    }
    expect([...senders].filter(([, methods]) => methods.length > 1)).toEqual([]);
  });
});

describe("logged calls", () => {
  test("answers come back unchanged while the log shows them masked", async () => {
    const config = { providers: [{ name: "openai", api_key: "sk-secret" }] };
    fakeBridge(() => config);
    expect(await BackendApi.getAIConfig("main")).toBe(config);
    const logged = logStore.getAll().map((entry) => ({ message: entry.message, args: JSON.stringify(entry.args) }));
    expect(logged).toEqual([
      { message: "📡 调用 API: get_ai_config", args: '[{"agentId":"main"}]' },
      { message: "✅ API 响应: get_ai_config", args: '[{"providers":[{"name":"openai","api_key":"***"}]}]' },
    ]);
  });

  test("arguments are logged masked and sent in the clear", async () => {
    const { calls } = fakeBridge(() => "ok");
    await BackendApi.saveProvider("openai", "https://api.example", "sk-1", "openai", [], undefined);
    expect(calls[0].args).toMatchObject({ apiKey: "sk-1" });
    expect(JSON.stringify(logStore.getAll()[0].args)).toContain('"apiKey":"***"');
  });

  test("a refusal rejects with the bridge's text unchanged and is logged as an API error", async () => {
    fakeBridge(() => Promise.reject("Command get_logs not found"));
    await expect(BackendApi.getLogs(200)).rejects.toBe("Command get_logs not found");
    const error = logStore.getAll().find((entry) => entry.level === "error");
    expect(error).toMatchObject({
      module: "API",
      message: "❌ API 错误: get_logs",
      args: ["Command get_logs not found"],
    });
  });

  test("outside the desktop shell nothing is sent and the caller is told why", async () => {
    await expect(apiInvoke("get_config")).rejects.toBe(NOT_IN_DESKTOP_SHELL);
    await expect(invoke_command("get_config")).rejects.toBe(NOT_IN_DESKTOP_SHELL);
    await expect(listenEvent("service:log", () => undefined)).rejects.toBe(NOT_IN_DESKTOP_SHELL);
    expect(logStore.getAll()).toEqual([]);
  });
});

describe("events and plug-ins", () => {
  test("an unlisten function that arrives after its owner has gone is called at once", async () => {
    const { emit, listeners } = fakeBridge();
    const heard: unknown[] = [];
    const owner = new Subscriptions();
    owner.add(listenEvent("terminal:exit", ({ payload }) => heard.push(payload)));
    owner.dispose();
    await new Promise((resolve) => setTimeout(resolve, 0));
    emit("terminal:exit", { session_id: "s" });
    expect(heard).toEqual([]);
    expect(listeners.get("terminal:exit")?.size).toBe(0);
  });

  test("listening resolves only once the native side has the subscription", async () => {
    let confirm = () => undefined as void;
    window.__QUENLOW_BRIDGE__ = {
      invoke: async () => null,
      listen: (_event, _handler) =>
        new Promise((resolve) => {
          confirm = () => resolve(() => undefined);
        }),
    };
    let resolved = false;
    const pending = listenEvent("installer:log", () => undefined).then(() => (resolved = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(resolved).toBe(false);
    confirm();
    await pending;
    expect(resolved).toBe(true);
  });

  test("plug-in operations go through the bridge under their plug-in names", async () => {
    const { calls } = fakeBridge((cmd) => (cmd === "plugin:app|version" ? "0.0.19" : null));
    await openWithShell("http://127.0.0.1:18789");
    expect(await getAppVersion()).toBe("0.0.19");
    expect(calls).toEqual([
      { cmd: "plugin:shell|open", args: { path: "http://127.0.0.1:18789" } },
      { cmd: "plugin:app|version", args: {} },
    ]);
  });
});
