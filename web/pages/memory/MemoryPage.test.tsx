import { act } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { type Navigation, NavigationContext } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { MemoryFileEntry, OpenClawConfig } from "../../lib/types";
import MemoryPage from "./index";

const MISSING_CORE = "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。";
const REPAIRED =
  "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 `agents.defaults.memorySearch.enabled`。";
const WS = "/home/u/.openclaw/workspace";
const readyStatus = [
  {
    agentId: "main",
    agentName: "主智能体",
    status: { files: 2, chunks: 5, custom: { searchMode: "hybrid" } },
    embeddingProbe: { ok: true },
  },
];
const fileEntry = (name: string, exists: boolean, extra: Partial<MemoryFileEntry> = {}): MemoryFileEntry => ({
  agentId: "main",
  agentName: "主智能体",
  workspacePath: WS,
  path: `${WS}/${name}`,
  name,
  category: "root",
  relativePath: name,
  exists,
  ...extra,
});

let config: OpenClawConfig;
let files: Record<string, string>;
const overview = () => ({
  dreaming: { enabled: false, frequency: "" },
  workspace: {
    configDir: "/home/u/.openclaw",
    workspaceCount: 1,
    files: [
      fileEntry("MEMORY.md", `${WS}/MEMORY.md` in files),
      fileEntry("dreams.md", `${WS}/dreams.md` in files),
      fileEntry("AGENTS.md", true, { category: "memory" }),
    ],
  },
  workspaces: [{ agentId: "main", agentName: "主智能体", workspacePath: WS, memoryDir: `${WS}/memory`, files: [] }],
});

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_config: () => structuredClone(config),
    get_memory_status: () => readyStatus,
    get_memory_workspace_overview: overview,
    get_dashboard_url: () => {
      throw "gateway closed";
    },
    get_or_create_gateway_token: () => "",
    read_memory_workspace_path: ({ path }) => ({
      kind: "workspace",
      path,
      exists: path in files,
      content: files[path] ?? "",
    }),
    write_memory_workspace_path: ({ path, content }) => {
      files[path] = content;
      return { kind: "workspace", path, exists: true, content };
    },
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

const navigation: Navigation = {
  inMainWindow: true,
  currentPage: "memory",
  navigateTo: () => undefined,
  registerBeforeLeave: () => () => undefined,
  showAgentsNav: true,
  setShowAgentsNav: () => undefined,
};

beforeEach(() => {
  config = { agents: { defaults: { memorySearch: { enabled: true } } } };
  files = { [`${WS}/MEMORY.md`]: "# 记忆\n", [`${WS}/AGENTS.md`]: "locked" };
});

async function show() {
  act(() =>
    view.root.render(
      <NavigationContext.Provider value={navigation}>
        <MemoryPage />
      </NavigationContext.Provider>,
    ),
  );
  await flush();
  await flush();
}

const text = () => view.container.textContent ?? "";
// What the user reads of a text: its back-quoted names stand as code, without their backticks.
const shown = (quoted: string) => quoted.replaceAll("`", "");
const byTestId = (id: string) => view.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);

function typeInto(element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const prototype = Object.getPrototypeOf(element) as object;
  Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
  act(() => {
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

test("a missing memory-core holds the tools and offers the repair, which reads everything again", async () => {
  let repaired = false;
  backend.handlers.get_memory_status = () => {
    if (!repaired) throw MISSING_CORE;
    return readyStatus;
  };
  backend.handlers.repair_memory_plugin_config = () => {
    repaired = true;
    return REPAIRED;
  };
  await show();
  expect(byTestId("memory-status-error")?.textContent).toContain(
    shown("当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。"),
  );
  expect(button("强制重建索引").disabled).toBe(true);
  expect(button("搜索").disabled).toBe(true);
  expect(button("预览候选").disabled).toBe(true);

  const before = backend.calls.length;
  click("快速启用 Memory CLI");
  await flush();
  await flush();
  const reads = backend.calls.slice(before).filter((call) => call.cmd !== "read_memory_workspace_path");
  expect(reads.map((call) => call.cmd)).toEqual([
    "repair_memory_plugin_config",
    "get_memory_status",
    "get_config",
    // The deep probe, asked once the plain status is in.
    "get_memory_status",
    "get_memory_workspace_overview",
    "get_config",
    "get_dashboard_url",
    "get_or_create_gateway_token",
  ]);
  expect(byTestId("memory-repair-outcome")?.textContent).toBe(shown(REPAIRED));
  expect(byTestId("memory-status-error")).toBeNull();
  expect(text()).not.toContain("快速启用 Memory CLI");
  expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("2 个");
  expect(button("强制重建索引").disabled).toBe(false);
  // The live read failed on the way to the gateway: the summary says so in the diagnosis' words.
  expect(byTestId("memory-live")?.textContent).toContain("无法连接本地 Gateway。");
});

test("the switch writes the opposite state; switched off, the tools wait for it", async () => {
  backend.handlers.set_memory_search_enabled = ({ enabled }) => {
    config = { agents: { defaults: { memorySearch: { enabled } } } };
    return enabled ? "Memory Search 已开启" : "Memory Search 已关闭";
  };
  await show();
  const toggle = view.container.querySelector<HTMLButtonElement>('[role="switch"]')!;
  expect(toggle.getAttribute("aria-label")).toBe("关闭 Memory Search");
  act(() => toggle.click());
  await flush();
  await flush();
  expect(backend.argsOf("set_memory_search_enabled")).toEqual([{ enabled: false }]);
  expect(byTestId("memory-switch-outcome")?.textContent).toBe("Memory Search 已关闭");
  expect(toggle.getAttribute("aria-label")).toBe("打开 Memory Search");
  expect(byTestId("memory-search-off")).not.toBeNull();
  expect(text()).toContain("Memory Search 已关闭，打开页头右侧开关后才能搜索。");
  expect(button("强制重建索引").disabled).toBe(true);
});

test.each([
  ["2026.9", { memory: { search: { enabled: false } } }],
  ["2026.5", { agents: { defaults: { memorySearch: { enabled: false } } } }],
])(
  "memory search switched off in the %s place reads as off, not as a failure, and switches on from its block",
  async (_release, off) => {
    config = off;
    backend.handlers.get_memory_status = () => {
      if (config === off) throw "Memory search disabled.";
      return readyStatus;
    };
    backend.handlers.set_memory_search_enabled = ({ enabled }) => {
      config = { agents: { defaults: { memorySearch: { enabled } } } };
      return "Memory Search 已开启";
    };
    await show();
    expect(byTestId("memory-status-error")).toBeNull();
    expect(text()).not.toContain("当前无法读取 Memory 状态");
    expect(text()).not.toContain("暂未读取到 Memory 状态");
    expect(byTestId("memory-search-off")?.textContent).toContain("Memory Search 当前已关闭");

    click("打开 Memory Search");
    await flush();
    await flush();
    expect(backend.argsOf("set_memory_search_enabled")).toEqual([{ enabled: true }]);
    expect(byTestId("memory-search-off")).toBeNull();
    expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("2 个");
    expect(button("强制重建索引").disabled).toBe(false);
  },
);

test("a failed status read with memory search on is still told as a failure", async () => {
  backend.handlers.get_memory_status = () => {
    throw "Memory search disabled.";
  };
  await show();
  expect(byTestId("memory-status-error")?.textContent).toContain("当前无法读取 Memory 状态");
  expect(byTestId("memory-search-off")).toBeNull();
});

test("a search lists its results; a candidate is explained by its cut selector", async () => {
  backend.handlers.search_memory = () => ({
    results: [
      { title: "部署记录", score: 0.81234, snippet: "router vlan 10" },
      // A member of another type than the record names comes as OpenClaw printed it.
      { key: 3, text: "第二条" } as never,
    ],
  });
  backend.handlers.promote_memory = () => ({ candidates: [{ snippet: "x".repeat(300), finalScore: 0.5 }] });
  // OpenClaw's members beyond the record come along.
  backend.handlers.explain_memory_promotion = ({ selector }) => ({ selector, matched: true }) as never;
  await show();
  typeInto(view.container.querySelector<HTMLInputElement>('input[aria-label="搜索记忆"]')!, "  router  ");
  act(() => view.container.querySelector("form")!.requestSubmit());
  await flush();
  expect(backend.argsOf("search_memory")).toEqual([{ query: "router", maxResults: 8 }]);
  const items = [...view.container.querySelectorAll('[data-testid="memory-item"]')].map((node) => node.textContent);
  expect(items[0]).toContain("部署记录");
  expect(items[0]).toContain("score 0.812");
  expect(items[1]).toContain("结果 2");

  click("预览候选");
  await flush();
  expect(backend.argsOf("promote_memory")).toEqual([{ apply: false, limit: 8, includePromoted: false }]);
  expect(byTestId("memory-promotion-outcome")?.textContent).toBe("已刷新提升候选");
  click("候选解释");
  await flush();
  expect(backend.argsOf("explain_memory_promotion")).toEqual([{ selector: "x".repeat(120), includePromoted: false }]);
  expect(document.body.textContent).toContain(`${"x".repeat(120)}...`);
  expect(document.body.textContent).toContain('"matched": true');
});

test("a promotion run that takes long keeps the candidates shown until its answer, and says it runs", async () => {
  let release = () => undefined as void;
  let round = 0;
  backend.handlers.promote_memory = async () => {
    round += 1;
    if (round === 2) await new Promise<void>((resolve) => (release = resolve));
    return { candidates: [{ snippet: `候选第 ${round} 轮`, finalScore: 0.5 }] };
  };
  await show();
  click("预览候选");
  await flush();
  const shownCandidates = () =>
    [...view.container.querySelectorAll('[data-testid="memory-item"]')].map((node) => node.textContent).join();
  expect(shownCandidates()).toContain("候选第 1 轮");
  expect(byTestId("memory-promotion-running")).toBeNull();

  click("预览候选");
  await flush();
  expect(byTestId("memory-promotion-running")).not.toBeNull();
  expect(shownCandidates()).toContain("候选第 1 轮");
  act(() => release());
  await flush();
  expect(byTestId("memory-promotion-running")).toBeNull();
  expect(shownCandidates()).toContain("候选第 2 轮");
});

test("a file is read, saved when the editor loses focus, a missing one is created, a locked one stays read-only", async () => {
  config = { ...config, meta: { manager: { fileLocks: { enabled: true, protectedPaths: [] } } } };
  await show();
  const editor = () => view.container.querySelector<HTMLTextAreaElement>('[data-testid="memory-file"] textarea')!;
  expect(editor().value).toBe("# 记忆\n");
  typeInto(editor(), "# 记忆\n新的一条\n");
  expect(byTestId("memory-file-badge")?.textContent).toBe("待保存");
  act(() => editor().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  await flush();
  expect(backend.argsOf("write_memory_workspace_path")).toEqual([
    { path: `${WS}/MEMORY.md`, content: "# 记忆\n新的一条\n" },
  ]);
  expect(byTestId("memory-save-notice")?.textContent).toBe("MEMORY.md 已保存");
  expect(byTestId("memory-file-badge")?.textContent).toBe("已同步");

  const select = view.container.querySelector<HTMLSelectElement>("select")!;
  typeInto(select, `${WS}/dreams.md`);
  await flush();
  expect(text()).toContain("当前 workspace 中还没有 dreams.md");
  click("创建 dreams.md");
  await flush();
  await flush();
  expect(backend.argsOf("write_memory_workspace_path").at(-1)).toEqual({ path: `${WS}/dreams.md`, content: "" });
  expect(byTestId("memory-save-notice")?.textContent).toBe("dreams.md 已保存");
  expect(editor()).not.toBeNull();

  typeInto(select, `${WS}/AGENTS.md`);
  await flush();
  const writes = backend.count("write_memory_workspace_path");
  expect(editor().readOnly).toBe(true);
  expect(text()).toContain("当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。");
  typeInto(editor(), "changed");
  act(() => editor().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  expect(backend.count("write_memory_workspace_path")).toBe(writes);
});

test("a file whose read names its real path is still saved on blur under its listed path", async () => {
  backend.handlers.read_memory_workspace_path = ({ path }) => ({
    kind: "workspace",
    path: `/real${path}`,
    exists: path in files,
    content: files[path] ?? "",
  });
  await show();
  const editor = () => view.container.querySelector<HTMLTextAreaElement>('[data-testid="memory-file"] textarea')!;
  expect(editor().value).toBe("# 记忆\n");
  typeInto(editor(), "# 记忆\n链接\n");
  act(() => editor().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  await flush();
  expect(backend.argsOf("write_memory_workspace_path")).toEqual([
    { path: `${WS}/MEMORY.md`, content: "# 记忆\n链接\n" },
  ]);
  expect(byTestId("memory-save-notice")?.textContent).toBe("MEMORY.md 已保存");
});

test("an older status read answering last does not replace the newer one", async () => {
  let releaseFirst: (answer: unknown) => void = () => undefined;
  let reads = 0;
  backend.handlers.get_memory_status = () => {
    reads += 1;
    if (reads === 1) return new Promise((resolve) => (releaseFirst = resolve)) as never;
    return [{ ...readyStatus[0], status: { files: 7, chunks: 9 } }] as never;
  };
  backend.handlers.set_memory_search_enabled = () => "Memory Search 已关闭";
  await show();
  act(() => view.container.querySelector<HTMLButtonElement>('[role="switch"]')!.click());
  await flush();
  await flush();
  expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("7 个");
  act(() => releaseFirst(readyStatus));
  await flush();
  expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("7 个");
});

test("until the reads answer the page shows them loading, never a switched-off search or empty counts", async () => {
  const held: Array<() => void> = [];
  const hold = <T,>(answer: () => T) => (() => new Promise((resolve) => held.push(() => resolve(answer())))) as never;
  backend.handlers.get_memory_status = hold(() => readyStatus);
  backend.handlers.get_memory_workspace_overview = hold(overview);
  await show();
  expect(byTestId("memory-search-off")).toBeNull();
  expect(view.container.querySelector('[role="switch"]')!.hasAttribute("disabled")).toBe(true);
  expect(text()).not.toContain("Memory Search 已关闭");
  expect(text()).not.toContain("已发现 0 个 workspace");
  expect(text()).not.toContain("暂未读取");
  expect(text()).toContain("正在读取工作区文件...");
  // The search and the promotion wait with the dreaming summary for the configuration.
  expect(text().split("正在读取记忆配置...").length - 1).toBe(3);

  act(() => held.forEach((release) => release()));
  await flush();
  await flush();
  expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("2 个");
  expect(text()).toContain("已发现 1 个 workspace，文件总数 3。");
  expect(text()).toContain("暂无搜索结果，先输入关键词尝试查询。");
  expect(text()).not.toContain("正在读取记忆配置...");
});

test("the plain status fills the cards at once; the deep probe's answer takes its place when it comes", async () => {
  const plainStatus = [
    { agentId: "main", status: { files: 0, chunks: 0, dirty: true, custom: { searchMode: "hybrid" } } },
  ];
  const probed = [{ ...plainStatus[0], status: { ...plainStatus[0].status, custom: { searchMode: "fts-only" } } }];
  const probes: Array<(answer: unknown) => void> = [];
  backend.handlers.get_memory_status = ({ deep }) =>
    deep ? (new Promise((resolve) => probes.push(resolve)) as never) : (plainStatus as never);
  await show();
  expect(backend.argsOf("get_memory_status")).toEqual([
    { deep: false, autoIndex: false, fix: false },
    { deep: true, autoIndex: false, fix: false },
  ]);
  expect(byTestId("memory-card-Memory 文件")?.textContent).toBe("0 个");
  expect(byTestId("memory-card-待同步")?.textContent).toBe("1 个工作区");
  // What only the probe can tell waits for it, and no provider advice runs ahead of it.
  expect(byTestId("memory-card-Embeddings")?.textContent).toBe("检测中…");
  expect(byTestId("memory-card-检索模式")?.textContent).toBe("检测中…");
  expect(byTestId("memory-advice")?.textContent).toContain("当前 1 个工作区都还没有可索引的记忆文件。");
  expect(text()).not.toContain("记忆搜索还差一步配置");

  act(() => probes[0](probed));
  await flush();
  expect(byTestId("memory-card-Embeddings")?.textContent).toBe("0/1 就绪");
  expect(byTestId("memory-card-检索模式")?.textContent).toBe("FTS-only");
  expect(byTestId("memory-advice")?.textContent).toContain("记忆搜索还差一步配置");
  expect(text()).toContain('"searchMode": "fts-only"');

  // A refresh shows its own plain status while its probe runs; the probe failing leaves it standing.
  click("刷新状态");
  await flush();
  expect(byTestId("memory-card-Embeddings")?.textContent).toBe("检测中…");
  act(() => probes[1](Promise.reject("执行 openclaw 超时（25秒）")));
  await flush();
  expect(byTestId("memory-card-Embeddings")?.textContent).toBe("0/1 就绪");
  expect(byTestId("memory-card-检索模式")?.textContent).toBe("语义检索可用");
  expect(byTestId("memory-status-error")).toBeNull();
});

test("a failed folder open or re-index answers beside its button", async () => {
  const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
  backend.handlers.open_directory = () => {
    throw "permission denied";
  };
  backend.handlers.index_memory = () => {
    throw "Error: unknown command 'memory'";
  };
  await show();
  click("打开配置目录");
  await flush();
  expect(backend.argsOf("open_directory")).toEqual([{ path: "/home/u/.openclaw" }]);
  const folders = button("打开配置目录").closest("div")!.parentElement!;
  expect(folders.textContent).toContain("打开配置目录失败: permission denied");

  click("打开当前 Workspace");
  await flush();
  expect(backend.argsOf("open_directory").at(-1)).toEqual({ path: WS });
  expect(folders.textContent).toContain("打开工作区目录失败: permission denied");

  click("强制重建索引");
  await flush();
  expect(backend.argsOf("index_memory")).toEqual([{ force: true }]);
  expect(byTestId("memory-index-result")?.textContent).toBe(
    shown(
      "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。",
    ),
  );
  expect(byTestId("memory-index-result")?.parentElement?.textContent).toContain("强制重建索引");
  expect(alert).not.toHaveBeenCalled();
});
