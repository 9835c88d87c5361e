import { describe, expect, test } from "vitest";
import {
  candidateSelector,
  diagnoseMemoryConfig,
  diagnoseMemoryError,
  indexResultText,
  isPluginProblem,
  itemBody,
  itemTitle,
  memoryAdvice,
  memorySearchEnabled,
  probedStatus,
  searchResults,
  statusCards,
  summarizeMemoryStatus,
} from "./memoryStatus";

const SLOT_OFF = "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。";
const UNKNOWN_MEMORY =
  "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。";
const GATEWAY_DOWN = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

describe("diagnoseMemoryError", () => {
  test.each([
    [
      "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。",
      "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。",
    ],
    ["Error: Active memory plugin is none", SLOT_OFF],
    ["error: unknown command 'memory'\\ngateway closed", UNKNOWN_MEMORY],
    ['OpenClaw does not know the command "memory".', UNKNOWN_MEMORY],
    ["Memory search disabled.", expect.stringContaining("当前 Memory Search 仍是关闭状态")],
    ["Gateway not reachable at ws://127.0.0.1:21000", GATEWAY_DOWN],
    ["device scope upgrade requires approval", "当前 Gateway 连接需要重新配对或批准权限升级，实时状态暂不可用。"],
    ["missing scope: operator.read", "当前 Gateway Token 缺少 `operator.read` 权限，已自动回退到本地配置摘要。"],
    [
      "plugin not found: foo (stale config entry ignored)",
      "检测到失效的插件配置项：plugin not found: foo (stale config entry ignored)。这通常是旧版本把 skill 误写进了 `plugins.allow` 或 `plugins.entries`，建议先清理后再读取 Memory 状态。",
    ],
    ["Config warnings:\\n- plugins.entries.x: bad\\nsomething first\\nError: the real one", "Error: the real one"],
    ["first line\nsecond", "first line"],
    ["  ", "  "],
  ])("%j reads %j", (error, message) => {
    expect(diagnoseMemoryError(error)).toEqual(message);
  });

  test("the plug-in messages count as plug-in problems, the gateway one does not", () => {
    expect(isPluginProblem(diagnoseMemoryError("unknown command 'memory'"))).toBe(true);
    expect(isPluginProblem(SLOT_OFF)).toBe(true);
    expect(isPluginProblem(GATEWAY_DOWN)).toBe(false);
    expect(isPluginProblem(null)).toBe(false);
  });
});

describe("the configuration", () => {
  test.each([
    [{ agents: { defaults: { memorySearch: { enabled: true } } } }, true],
    [{ memory: { search: { enabled: true } } }, true],
    [{ memory: { search: { enabled: false } }, agents: { defaults: { memorySearch: { enabled: true } } } }, false],
    [{}, false],
  ])("%j has memory search on: %s", (config, on) => {
    expect(memorySearchEnabled(config)).toBe(on);
  });

  test.each([
    [
      { agents: { defaults: { memorySearch: { enabled: false } } }, plugins: { slots: { memory: "none" } } },
      "当前 Memory Search 已被配置关闭：`agents.defaults.memorySearch.enabled` 现在是 `false`。这和聊天主模型、服务启动状态无关，需要先打开该开关。",
    ],
    [{ memory: { search: { enabled: false } } }, expect.stringContaining("`memory.search.enabled` 现在是 `false`")],
    [
      { plugins: { slots: { memory: " None " }, allow: ["memory"] } },
      "当前 Memory 插槽已被禁用：`plugins.slots.memory` 是 `none`；同时 `plugins.allow` 里仍残留旧的 `memory` 标识，建议切换到 `memory-core`。",
    ],
    [{ plugins: { slots: { memory: "none" } } }, SLOT_OFF],
    [
      { plugins: { allow: ["memory", 3] } },
      "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。",
    ],
    [{ plugins: { allow: ["memory-core"] } }, "fallback"],
  ])("a failed status read over %j shows %j", (config, message) => {
    expect(diagnoseMemoryConfig(config, "fallback")).toEqual(message);
  });
});

const workspace = (extra: Record<string, unknown>) => ({
  status: { files: 1, chunks: 2, custom: {} },
  embeddingProbe: { ok: true },
  ...extra,
});

describe("the status summary", () => {
  test("names, counts and lists of a status array", () => {
    const summary = summarizeMemoryStatus([
      workspace({
        agentId: "main",
        agentName: "主智能体",
        scan: { totalFiles: 4 },
        status: { files: 9, chunks: 7, dirty: true },
      }),
      workspace({
        agentId: "ops",
        agentName: "ops",
        status: { files: 0, custom: { searchMode: "fts-only" } },
        embeddingProbe: { ok: false },
      }),
      // Anything but an object, as OpenClaw might print it, is passed over.
      "ignored" as never,
    ]);
    expect(summary.entries.map((entry) => entry.name)).toEqual(["主智能体 (main)", "ops"]);
    expect(summary).toMatchObject({
      agentCount: 2,
      totalFiles: 4,
      totalChunks: 7,
      dirtyAgentCount: 1,
      embeddingsReadyCount: 1,
      missingFileAgents: ["ops"],
      providerUnavailableAgents: ["ops"],
      ftsOnlyAgents: ["ops"],
    });
    expect(statusCards(summary)).toEqual([
      ["工作区", "2 个"],
      ["Memory 文件", "4 个"],
      ["索引块", "7 个"],
      ["Embeddings", "1/2 就绪"],
      ["检索模式", "部分 FTS-only"],
      ["待同步", "1 个工作区"],
    ]);
    // One workspace still has a provider: the advice is about the files, not the memory model.
    expect(memoryAdvice(summary)).toEqual({
      title: "当前 Memory 检索还没真正可用",
      lines: ["这些工作区当前还没有索引到记忆文件：ops。", "这些工作区当前仍在使用 FTS-only：ops。"],
      missingFiles: true,
      missingProvider: false,
    });
  });

  test("a status object is one workspace; without a provider anywhere the advice asks for a memory model", () => {
    const summary = summarizeMemoryStatus({ status: { files: 0 }, embeddingProbe: { ok: false } });
    expect(summary.entries[0].name).toBe("Agent 1");
    const advice = memoryAdvice(summary)!;
    expect(advice.title).toBe("记忆搜索还差一步配置");
    expect(advice.lines[0]).toBe(
      "当前 1 个工作区都还没有可索引的记忆文件。需要在各自 workspace 下放置 `MEMORY.md` 或 `memory/*.md`。",
    );
    expect(advice.lines).toHaveLength(4);
    expect(memoryAdvice(summarizeMemoryStatus([workspace({})]))).toBeNull();
    expect(memoryAdvice(summarizeMemoryStatus("nothing" as never))).toBeNull();
  });
});

describe("the plain status and the deep probe", () => {
  const plain = [workspace({ agentId: "main", status: { files: 1, custom: { searchMode: "hybrid" } } })];
  const deep = [workspace({ ...plain[0], embeddingProbe: { ok: false } })];

  test.each([
    ["no plain status: nothing to probe", null, undefined, null, false],
    ["probe running: the plain status, marked", plain, undefined, plain, true],
    ["probe answered: its answer", plain, deep, deep, false],
    ["probe failed: the plain status stays", plain, null, plain, false],
  ])("%s", (_case, plainRead, probe, shownStatus, probing) => {
    expect(probedStatus(plainRead, probe)).toEqual({ status: shownStatus, probing });
  });

  test("while the probe runs, embeddings and search mode wait for it and only the files are advised on", () => {
    // A plain status has no embedding check.
    const plainOf = (files: number) =>
      workspace({ status: { files, custom: { searchMode: "fts-only" } }, embeddingProbe: undefined });
    const summary = summarizeMemoryStatus([plainOf(0)]);
    expect(statusCards(summary, true)).toEqual([
      ["工作区", "1 个"],
      ["Memory 文件", "0 个"],
      ["索引块", "0 个"],
      ["Embeddings", "检测中…"],
      ["检索模式", "检测中…"],
      ["待同步", "无"],
    ]);
    expect(memoryAdvice(summary, true)).toEqual({
      title: "当前 Memory 检索还没真正可用",
      lines: ["当前 1 个工作区都还没有可索引的记忆文件。需要在各自 workspace 下放置 `MEMORY.md` 或 `memory/*.md`。"],
      missingFiles: true,
      missingProvider: false,
    });
    // With files in place nothing is left to advise on until the probe answers.
    const withFiles = summarizeMemoryStatus([plainOf(2)]);
    expect(memoryAdvice(withFiles, true)).toBeNull();
    expect(memoryAdvice(withFiles)?.title).toBe("记忆搜索还差一步配置");
  });
});

describe("index, search and promotion answers", () => {
  const ready = summarizeMemoryStatus([workspace({})]);
  test.each([
    [{ message: "命令执行完成。" }, ready, "命令执行完成。"],
    [{ indexed: 3, scanned: 5 }, ready, "索引完成，已处理 3 条，扫描 5 条。"],
    [{ processed: 2 }, ready, "索引完成，扫描 2 条。"],
    [["done"], ready, "已触发 Memory 索引，状态刷新后可查看最新结果。"],
    [
      { message: "ok" },
      summarizeMemoryStatus([{ status: { files: 0 } }]),
      expect.stringMatching(/^索引命令已执行，但当前 1 个工作区/),
    ],
    [
      { message: "ok" },
      summarizeMemoryStatus([workspace({ embeddingProbe: { ok: false } })]),
      expect.stringContaining("记忆模型"),
    ],
  ])("the index answer %j gives its result text", (answer, summary, shown) => {
    expect(indexResultText(answer, summary)).toEqual(shown);
  });

  test("results come from the first array member of an object answer", () => {
    // Members of other types than the record names come as OpenClaw printed them.
    expect(searchResults({ results: "x", hits: [1], items: [2] } as never)).toEqual([1]);
    expect(searchResults([{ title: "a" }] as never)).toEqual([]);
  });

  test.each([
    [{ title: 7, key: "k" }, "结果 1"],
    [{ title: null, key: " k " }, "k"],
    ["text", "结果 1"],
  ])("the item %j is titled %j", (item, title) => {
    expect(itemTitle(item, "结果 1")).toBe(title);
  });

  test("bodies are cut after 220 characters, selectors after 120", () => {
    expect(itemBody({ snippet: ` ${"a".repeat(230)} ` })).toBe(`${"a".repeat(220)}...`);
    expect(itemBody({ text: null, content: "  body " })).toBe("body");
    expect(itemBody(5)).toBe("5");
    // OpenClaw matches a selector by substring: the cut one goes out without its "...".
    expect(candidateSelector({ snippet: "s".repeat(300) })).toEqual({
      sent: "s".repeat(120),
      shown: `${"s".repeat(120)}...`,
    });
    expect(candidateSelector({ selector: " ", key: "memory/a.md#1" })).toEqual({
      sent: "memory/a.md#1",
      shown: "memory/a.md#1",
    });
    expect(candidateSelector({ score: 1 })).toEqual({ sent: "", shown: "" });
  });
});
