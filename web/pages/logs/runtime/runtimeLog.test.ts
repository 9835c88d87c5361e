import { expect, test } from "vitest";
import type { LogEntry } from "../../../lib/logStore";
import { copyText, exportText, filterEntries, levelLabel, moduleOptions, serializeArgs } from "./runtimeLog";

const at = new Date(2026, 11, 14, 9, 5, 7);
let nextId = 0;
function entry(fields: Partial<LogEntry>): LogEntry {
  nextId += 1;
  return {
    id: nextId,
    timestamp: at,
    level: "info",
    source: "frontend",
    module: "App",
    message: "",
    args: [],
    ...fields,
  };
}

const store = [
  entry({ module: "API", message: "📡 调用 API: get_logs", args: [{ lines: 200 }], level: "debug" }),
  entry({ module: "Service", source: "service", message: "[服务] 网关已启动" }),
  entry({ module: "App", message: "环境检查失败", level: "error", args: ["timeout"] }),
  entry({ module: "Runtime", source: "runtime", message: "HTTP gateway listening" }),
];

test.each([
  [{ level: "all", module: "all", keyword: "" }, [1, 2, 3, 4]],
  [{ level: "error", module: "all", keyword: "" }, [3]],
  [{ level: "all", module: "Service", keyword: "" }, [2]],
  [{ level: "all", module: "all", keyword: "  LINES " }, [1]], // in the arguments
  [{ level: "all", module: "all", keyword: "service" }, [2]], // in the module
  [{ level: "warn", module: "all", keyword: "" }, []],
] as const)("filter %j keeps entries %j", (filter, ids) => {
  const first = store[0].id - 1;
  expect(filterEntries(store, filter).map((item) => item.id - first)).toEqual(ids);
});

test("modules in the order they first appear", () => {
  expect(moduleOptions([...store, entry({ module: "API" })])).toEqual(["API", "Service", "App", "Runtime"]);
});

test("an info line about the HTTP gateway shows OK", () => {
  expect(store.map(levelLabel)).toEqual(["DEBUG", "INFO", "ERROR", "OK"]);
});

test("arguments print as indented JSON, or a fixed text when they cannot", () => {
  expect(serializeArgs([{ a: 1 }, null, "x", 2])).toBe('{\n  "a": 1\n} null x 2');
  const loop: Record<string, unknown> = {};
  loop.self = loop;
  expect(serializeArgs([loop])).toBe("无法序列化的参数");
});

test("copy and export texts", () => {
  expect(copyText(store[2])).toBe("[09:05:07] [ERROR] [前端] [App] 环境检查失败 timeout");
  expect(exportText(store)).toBe(
    [
      '[09:05:07] [DEBUG] [API] 📡 调用 API: get_logs [{"lines":200}]',
      "[09:05:07] [INFO] [Service] [服务] 网关已启动",
      '[09:05:07] [ERROR] [App] 环境检查失败 ["timeout"]',
      "[09:05:07] [INFO] [Runtime] HTTP gateway listening",
    ].join("\n"),
  );
});
