import { beforeEach, describe, expect, test } from "vitest";
import { installLogFeed } from "./logFeed";
import { logStore } from "./logStore";
import { TERMINAL_BUFFER_LIMIT, terminalReplayBuffer } from "./terminalBuffer";

type Handler = (event: { payload: unknown }) => void;

function feed(tail: Promise<string[]> = Promise.resolve([])) {
  const handlers = new Map<string, Handler>();
  const teardown = installLogFeed({
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    getLogs: () => tail,
  });
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ payload });
  return { emit, teardown, handlers };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const stored = () => logStore.getAll().map((entry) => `${entry.source}/${entry.module}|${entry.message}`);

beforeEach(() => {
  logStore.clear();
  terminalReplayBuffer.replace("");
});

describe("log feed", () => {
  test("the log tail is sorted into modules by its words", async () => {
    feed(Promise.resolve(["[安装] 开始处理 Node.js Runtime", "[服务] started", "listening on gateway", "plain", ""]));
    await settle();
    expect(stored()).toEqual([
      "runtime/Installer|[安装] 开始处理 Node.js Runtime",
      "runtime/Service|[服务] started",
      "runtime/Service|listening on gateway",
      "runtime/Runtime|plain",
    ]);
  });

  test("log events take lines from the list when there is one, else the single line", async () => {
    const { emit } = feed();
    await settle();
    emit("installer:log", { line: "ignored", lines: ["one", "", 3, "two"] });
    emit("service:log", { line: "three", lines: null });
    emit("service:log", { line: "", lines: null });
    expect(stored()).toEqual(["installer/Installer|one", "installer/Installer|two", "service/Service|three"]);
  });

  test("terminal output becomes lines only at a line end or at the session's exit", async () => {
    const { emit } = feed();
    await settle();
    emit("terminal:data", { session_id: "s1", data: "par", chunks: null });
    expect(stored()).toEqual([]);
    emit("terminal:data", { session_id: "s1", data: null, chunks: ["tial\r\nnext"] });
    emit("terminal:data", { session_id: "s2", data: "a\r\nb\rc\n" });
    expect(stored()).toEqual([
      "terminal/Terminal|partial",
      "terminal/Terminal|a",
      "terminal/Terminal|b",
      "terminal/Terminal|c",
    ]);
    emit("terminal:exit", { session_id: "s1", exit_code: 0 });
    expect(stored().at(-1)).toBe("terminal/Terminal|next");
    expect(terminalReplayBuffer.read()).toBe("partial\r\nnexta\r\nb\rc\n");
  });

  test("payloads without a session or without chunks are ignored", async () => {
    const { emit } = feed();
    await settle();
    emit("terminal:data", { data: "x\n" });
    emit("terminal:data", { session_id: "s", chunks: [] });
    expect(stored()).toEqual([]);
    expect(terminalReplayBuffer.read()).toBe("");
  });

  test("teardown flushes pending lines and ends every subscription", async () => {
    const { emit, teardown, handlers } = feed();
    await settle();
    emit("terminal:data", { session_id: "s", data: "unfinished" });
    teardown();
    expect(stored()).toEqual(["terminal/Terminal|unfinished"]);
    expect(handlers.size).toBe(0);
  });
});

test("the replay buffer keeps only its last 4 MiB and stores every change", () => {
  terminalReplayBuffer.append("x".repeat(TERMINAL_BUFFER_LIMIT - 2));
  terminalReplayBuffer.append("abcd");
  expect(terminalReplayBuffer.read()).toHaveLength(TERMINAL_BUFFER_LIMIT);
  expect(terminalReplayBuffer.read().endsWith("xxabcd")).toBe(true);
  expect(sessionStorage.getItem("QUENLOW_TERMINAL_BUFFER_V2")).toBe(terminalReplayBuffer.read());
});
