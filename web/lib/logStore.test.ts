import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { addRuntimeLog, FrontendLog, guessLogLevel, logStore, stripAnsiCodes } from "./logStore";

const ESC = "\u001b";

beforeEach(() => {
  logStore.clear();
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("log store", () => {
  test("keeps the newest 500 entries and never reuses an id, not even after a clear", () => {
    const start = logStore.idCounter;
    for (let i = 0; i < 501; i++) addRuntimeLog("Runtime", `line ${i}`);
    const all = logStore.getAll();
    expect(all).toHaveLength(500);
    expect(all[0].id).toBe(start + 2);
    expect(all[0].message).toBe("line 1");
    expect(all.at(-1)!.id).toBe(start + 501);

    logStore.clear();
    addRuntimeLog("Runtime", "after clear");
    expect(logStore.getAll().map((entry) => entry.id)).toEqual([start + 502]);
  });

  test("getAll hands out a copy and listeners hear every add and clear", () => {
    const heard = vi.fn();
    const unsubscribe = logStore.subscribe(heard);
    addRuntimeLog("Runtime", "one");
    logStore.getAll().pop();
    expect(logStore.getAll()).toHaveLength(1);
    logStore.clear();
    unsubscribe();
    addRuntimeLog("Runtime", "two");
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe("module loggers", () => {
  test.each([
    ["warn", 0, 1],
    ["verbose", 1, 1],
    [null, 1, 1],
  ])(
    "threshold %s: info from a logger stored %i times, outside info line %i times",
    (threshold, fromLogger, outside) => {
      if (threshold) localStorage.setItem("LOG_LEVEL", threshold);
      new FrontendLog("App").info("hello");
      addRuntimeLog("Runtime", "plain outside line");
      const entries = logStore.getAll();
      expect(entries.filter((entry) => entry.source === "frontend")).toHaveLength(fromLogger);
      expect(entries.filter((entry) => entry.source === "runtime")).toHaveLength(outside);
    },
  );

  test("prints with time, module colour and level style and stores the values", () => {
    new FrontendLog("API").apiError("get_config", "boom");
    expect(console.error).toHaveBeenCalledWith(
      expect.stringMatching(/^%c\d{2}:\d{2}:\d{2}\.\d{3} %c\[API\]%c %c❌ API 错误: get_config$/),
      "color: #666",
      "color: #fbbf24; font-weight: bold",
      "",
      "color: #f87171; font-weight: bold",
      "boom",
    );
    const [entry] = logStore.getAll();
    expect(entry).toMatchObject({ level: "error", source: "frontend", module: "API", args: ["boom"] });
  });
});

describe("outside lines", () => {
  test.each([
    ["安装失败：磁盘已满", "error"],
    ["Gateway WARNING: slow", "warn"],
    ["Debugger attached", "debug"],
    ["3 errors found", "error"],
    ["ready", "info"],
  ])("%s is guessed as %s", (line, level) => {
    expect(guessLogLevel(line)).toBe(level);
  });

  test("colour codes are removed and a line of only codes and blanks adds nothing", () => {
    addRuntimeLog("Service", `${ESC}[32m  ${ESC}[0m  `);
    addRuntimeLog("Service", `  ${ESC}[1;31mred${ESC}[0m  `);
    expect(logStore.getAll().map((entry) => entry.message)).toEqual(["red"]);
  });

  test("only CSI sequences are stripped", () => {
    expect(stripAnsiCodes(`a${ESC}[?25lb`)).toBe("ab");
    expect(stripAnsiCodes(`a${ESC}]0;title`)).toBe(`a${ESC}]0;title`);
    expect(stripAnsiCodes(`${ESC}x`)).toBe(`${ESC}x`);
  });
});
