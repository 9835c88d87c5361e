import { describe, expect, test } from "vitest";
import { formatJsonLogLine, groupRawLogEntries, rawLineTone, searchEntries, showTimeStamps } from "./rawEntries";

const localStamp = (iso: string) => {
  const date = new Date(iso);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
};

describe("grouping a page's lines into entries", () => {
  test("continuation lines join the entry above, blank lines inside stay, blank lines before are dropped", () => {
    const lines = [
      "",
      "   at orphan (x.js:1:1)",
      "2025-06-01T08:00:00Z boom",
      "    at f (a.js:1:2)",
      "",
      "    at g (b.js:3:4)",
      "\u001b[90m2025-06-01T08:00:01Z\u001b[39m \u001b[36m[gateway]\u001b[39m ready",
      "[2025-06-01 08:00:02] [服务] 启动成功",
      "[gateway]: listening",
      "[ws] connected",
    ];
    expect(groupRawLogEntries(lines, "gateway").map(({ id, text }) => [id, text])).toEqual([
      ["gateway-1", "at orphan (x.js:1:1)"],
      ["gateway-2", "2025-06-01T08:00:00Z boom\n    at f (a.js:1:2)\n\n    at g (b.js:3:4)"],
      ["gateway-6", "2025-06-01T08:00:01Z [gateway] ready"],
      ["gateway-7", "[2025-06-01 08:00:02] [服务] 启动成功"],
      ["gateway-8", "[gateway]: listening"],
      ["gateway-9", "[ws] connected"],
    ]);
  });

  test("a JSON log line is an entry of its own, closing the one above", () => {
    const json = JSON.stringify({ time: "2025-06-01T08:00:00.000Z", _meta: { logLevelName: "WARN" }, message: "slow" });
    const entries = groupRawLogEntries(["2025-06-01T07:00:00Z start", "  detail", json, "  after"], "gateway_runtime");
    expect(entries.map((entry) => entry.id)).toEqual(["gateway_runtime-0", "gateway_runtime-2", "gateway_runtime-3"]);
    expect(entries[1]).toEqual({
      id: "gateway_runtime-2",
      text: `[${localStamp("2025-06-01T08:00:00.000Z")}] [WARN] slow`,
      tone: "warn",
    });
  });
});

describe("OpenClaw's JSON log lines", () => {
  test("a telegram line shows time, level, tag and the whole message", () => {
    const line = JSON.stringify({
      time: "2025-06-01T08:00:00.000Z",
      _meta: { logLevelName: "info" },
      message: "[telegram] [main] starting provider (@bot)",
    });
    expect(formatJsonLogLine(line)).toEqual({
      text: `[${localStamp("2025-06-01T08:00:00.000Z")}] [INFO] [telegram] [telegram] [main] starting provider (@bot)`,
      tone: "info",
    });
  });

  test.each([
    [
      "subsystem of member 0",
      { "0": '{"subsystem":"gateway"}', "1": "loading…", time: "2025-06-01T08:00:00Z" },
      "[gateway] loading…",
    ],
    [
      "module of _meta.name",
      { _meta: { name: '{"module":"cron"}', date: "2025-06-01T08:00:00Z" }, "2": "tick" },
      "[cron] tick",
    ],
    ["a non-text member 1 appended", { "0": "x", "1": { id: 7 }, message: "job" }, 'job {"id":7}'],
  ])("%s", (_case, object, tail) => {
    expect(formatJsonLogLine(JSON.stringify(object))?.text.endsWith(tail)).toBe(true);
  });

  test.each([
    ["no time and no message", JSON.stringify({ _meta: { logLevelName: "INFO" }, level: 3 })],
    ["an invalid time and no message", JSON.stringify({ time: "yesterday" })],
    ["an array", "[1,2]"],
    ["plain text", "{not json"],
  ])("%s is plain text", (_case, line) => {
    expect(formatJsonLogLine(line)).toBeUndefined();
  });
});

test.each([
  ["[gateway] request failed", "neutral"],
  ["2025 ERROR in handler", "error"],
  ["x error y", "error"],
  ["Unhandled Exception", "error"],
  ["启动失败", "error"],
  ["[warn] disk", "warn"],
  ["deprecated warning", "warn"],
  ["[debug] tick", "debug"],
  ["[telegram] hello", "info"],
  ["error:timeout", "error"],
  ["plain line", "neutral"],
])("tone of %j is %s", (text, tone) => {
  expect(rawLineTone(text)).toBe(tone);
});

test("search entries are rendered like page entries and keep their tone as received", () => {
  const entries = searchEntries(["\u001b[31m2025-06-01T08:00:00Z x error y\u001b[39m"], "gateway");
  expect(entries).toEqual([{ id: "raw-search:gateway:0", text: "2025-06-01T08:00:00Z x error y", tone: "error" }]);
});

test("leading ISO time stamps are shown bracketed as written, on every line", () => {
  expect(showTimeStamps("2025-06-01T08:00:00.123+08:00  ready\n2025-06-01T08:00:01Z\nnot 2025-06-01T08:00:02Z")).toBe(
    "[2025-06-01 08:00:00]  ready\n[2025-06-01 08:00:01]\nnot 2025-06-01T08:00:02Z",
  );
});
