import { act } from "react";
import { expect, test, vi } from "vitest";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { LogFileInfo, LogPage } from "../../lib/types";
import LogsPage from "./index";

// A back end with one log per id, its lines paged backwards; offsets are line indexes.
let logs: Record<string, string[]> = {};

function info(id: string): LogFileInfo {
  return { id, label: `${id}.log`, path: `/logs/${id}`, exists: true, size_bytes: 0, last_modified_ms: null };
}

function pageOf(id: string, before: number | undefined, count: number): LogPage {
  const lines = logs[id] ?? [];
  const end = Math.min(before ?? lines.length, lines.length);
  const start = Math.max(0, end - count);
  return {
    file: info(id),
    before_offset: before ?? null,
    next_before_offset: start > 0 ? start : null,
    has_more: start > 0,
    truncated: start > 0,
    bytes_read: end - start,
    lines: lines.slice(start, end),
  };
}

const backend = fakeBackendPerTest({
  defaults: () => ({
    list_log_files: () => Object.keys(logs).map(info),
    get_log_file_page: ({ fileId, beforeOffset, lines }) => pageOf(fileId, beforeOffset ?? undefined, lines ?? 0),
    search_log_file: ({ fileId, keyword }) => ({
      file: info(fileId),
      keyword,
      entries: (logs[fileId] ?? []).filter((line) => line.includes(keyword)),
      total_matches: 1,
      truncated: false,
      cut: false,
    }),
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error"],
});
const view = freshRootPerTest();
const pageCalls = () => backend.argsOf("get_log_file_page");
const shownEntries = () =>
  [...view.container.querySelectorAll('[data-testid="raw-log-entry"]')].map((node) => node.textContent);

async function openRaw(): Promise<void> {
  act(() => view.root.render(<LogsPage />));
  act(() => (view.container.querySelector('[role="tab"]:nth-child(2)') as HTMLElement).click());
  await flush();
}

async function choose(id: string): Promise<void> {
  const select = view.container.querySelector('select[aria-label="日志文件"]') as HTMLSelectElement;
  act(() => {
    select.value = id;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await flush();
}

test("a newest page of few entries grows by older pages until eight entries show", async () => {
  // Entries of 100 lines each: a page of 200 lines holds two.
  logs = {
    gateway: Array.from({ length: 1000 }, (_, i) => (i % 100 === 0 ? `[e${i / 100}] start` : `    at line ${i}`)),
  };
  await openRaw();
  expect(pageCalls()).toEqual([
    { fileId: "gateway", lines: 200 },
    { fileId: "gateway", beforeOffset: 800, lines: 200 },
    { fileId: "gateway", beforeOffset: 600, lines: 200 },
    { fileId: "gateway", beforeOffset: 400, lines: 200 },
  ]);
  expect(shownEntries()).toHaveLength(8);
  expect(shownEntries()[0]).toMatch(/^\[e2\] start/);
});

test("the runtime log is read again every 1.5 s while shown and no keyword is applied", async () => {
  logs = { gateway: ["[a] one"], gateway_runtime: ["[r] one"] };
  await openRaw();
  await choose("gateway_runtime");
  const before = pageCalls().length;
  logs.gateway_runtime.push("[r] two");
  await act(async () => vi.advanceTimersByTime(1500));
  await flush();
  expect(pageCalls().length).toBe(before + 1);
  expect(shownEntries()).toEqual(["[r] one", "[r] two"]);

  await choose("gateway");
  const settled = pageCalls().length;
  await act(async () => vi.advanceTimersByTime(6000));
  await flush();
  expect(pageCalls().length).toBe(settled);
});

test("an applied keyword searches the chosen file 250 ms later and shows the found entries", async () => {
  logs = { gateway: ["[a] alpha", "[b] beta", "[c] alphabet"] };
  await openRaw();
  const field = view.container.querySelector('input[placeholder="筛选原始日志关键词"]') as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "  alpha ");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
  await flush();
  expect(backend.count("search_log_file")).toBe(0);
  expect(view.container.textContent).toContain("正在搜索原始日志...");
  await act(async () => vi.advanceTimersByTime(250));
  await flush();
  expect(backend.argsOf("search_log_file")).toEqual([{ fileId: "gateway", keyword: "alpha", limit: 200 }]);
  expect(shownEntries()).toEqual(["[a] alpha", "[c] alphabet"]);
});

test("a search answer cut to its byte caps says so in one line", async () => {
  logs = { gateway: ["[a] alpha", "[b] beta"] };
  backend.handlers.search_log_file = ({ fileId, keyword }) => ({
    file: info(fileId),
    keyword,
    entries: ["[a] alpha"],
    total_matches: 3,
    truncated: true,
    cut: true,
  });
  await openRaw();
  const cutNotice = () => view.container.querySelector('[data-testid="raw-search-cut"]');
  expect(cutNotice()).toBeNull();
  const field = view.container.querySelector('input[placeholder="筛选原始日志关键词"]') as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "alpha");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
  await act(async () => vi.advanceTimersByTime(250));
  await flush();
  expect(shownEntries()).toEqual(["[a] alpha"]);
  expect(cutNotice()?.textContent).toBe("搜索结果过大，已截短：过长的条目只显示开头，较早的匹配未列出。");
});

test("an export is saved by the back end and the page says where, or why it was not", async () => {
  logs = { gateway: ["[a] alpha", "[b] beta"] };
  backend.handlers.save_page_download = ({ fileName }) => `/home/u/下载/${fileName}`;
  await openRaw();
  const exportButton = () =>
    [...view.container.querySelectorAll("button")].find((button) => button.textContent === "导出日志")!;
  const message = () => view.container.querySelector('[data-testid="logs-export-message"]');
  act(() => exportButton().click());
  await flush();
  const [saved] = backend.argsOf("save_page_download");
  expect(saved.fileName).toMatch(/^gateway\.log-\d{4}-\d{2}-\d{2}\.txt$/);
  expect(saved.text).toBe("[a] alpha\n\n[b] beta");
  expect(message()?.textContent).toBe(`日志已导出到 /home/u/下载/${saved.fileName}`);
  expect(message()?.getAttribute("role")).toBe("status");

  backend.handlers.save_page_download = () => {
    throw "保存文件失败（/home/u/下载/x.txt）: No space left on device";
  };
  act(() => exportButton().click());
  await flush();
  expect(message()?.textContent).toBe("导出日志失败: 保存文件失败（/home/u/下载/x.txt）: No space left on device");
  expect(message()?.getAttribute("role")).toBe("alert");
});

test("a failed clear says why beside its button and keeps the lines shown", async () => {
  logs = { gateway: ["[a] alpha"] };
  backend.handlers.clear_logs = () => {
    throw "清空日志失败: Permission denied";
  };
  await openRaw();
  const clearButton = [...view.container.querySelectorAll("button")].find((b) => b.textContent === "清空原始日志")!;
  act(() => clearButton.click());
  await flush();
  const said = view.container.querySelector('[data-testid="raw-clear-message"]');
  expect(said?.textContent).toBe("清空原始日志失败: 清空日志失败: Permission denied");
  expect(said?.getAttribute("role")).toBe("alert");
  expect(shownEntries()).toEqual(["[a] alpha"]);
});
