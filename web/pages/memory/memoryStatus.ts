// What the memory page makes of OpenClaw's memory answers and of the
// configuration: the user message for an error text, the summary of the status
// with its cards and advice, and the memory-search switch's state.

import type {
  MemoryAgentStatus,
  MemoryItem,
  MemoryPromotionPreview,
  MemorySearchResults,
  OpenClawConfig,
} from "../../lib/types";

type Json = Record<string, unknown>;

export const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const at = (value: unknown, ...keys: string[]): unknown =>
  keys.reduce<unknown>((node, key) => (isObject(node) ? node[key] : undefined), value);

/** The lines of an error text as OpenClaw prints them, without its configuration warnings. */
export function payloadLines(text: string): string[] {
  return text
    .replace(/\\n/g, "\n")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith("Config warnings:") && !line.startsWith("- plugins.entries."));
}

const GATEWAY_DOWN = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

// First rule with a matching line wins; rules are tried in this order over all lines.
const RULES: Array<[(line: string) => boolean, (line: string) => string]> = [
  [(l) => l.includes("当前未启用 Memory CLI"), () => "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。"],
  [
    (l) =>
      l.includes("plugins.slots.memory") ||
      l.includes("Active memory plugin") ||
      (l.includes("slot") && l.includes("memory") && l.includes("none")),
    () => "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。",
  ],
  [
    (l) => l.includes("plugin not found: memory"),
    () => "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。",
  ],
  [
    (l) => l.includes("plugin not found:") && l.includes("stale config entry ignored"),
    (l) =>
      `检测到失效的插件配置项：${l}。这通常是旧版本把 skill 误写进了 \`plugins.allow\` 或 \`plugins.entries\`，建议先清理后再读取 Memory 状态。`,
  ],
  [
    (l) => l.includes("duplicate plugin id detected"),
    (l) => `检测到重复插件 ID 警告：${l}。通常是 bundled 与全局插件目录重复，建议先清理重复插件副本。`,
  ],
  [
    // 2026.9 words the unknown sub-command its own way.
    (l) => l.includes("unknown command 'memory'") || l.includes('does not know the command "memory"'),
    () =>
      "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。",
  ],
  [
    (l) => l.includes("Memory search disabled."),
    () =>
      "当前 Memory Search 仍是关闭状态。请检查 `agents.defaults.memorySearch.enabled` 是否为 `true`，以及 memory provider / API Key 是否可用。",
  ],
  [
    (l) => l.includes("无法连接本地 Gateway") || l.includes("gateway closed") || l.includes("Gateway not reachable at"),
    () => GATEWAY_DOWN,
  ],
  [
    (l) =>
      ["pairing required", "scope upgrade requires approval", "device role upgrade requires approval"].some((p) =>
        l.includes(p),
      ),
    () => "当前 Gateway 连接需要重新配对或批准权限升级，实时状态暂不可用。",
  ],
  [
    (l) =>
      ["missing scope: operator.read", "missing scope operator.read", "This connection is missing operator.read"].some(
        (p) => l.includes(p),
      ),
    () => "当前 Gateway Token 缺少 `operator.read` 权限，已自动回退到本地配置摘要。",
  ],
];

export function diagnoseMemoryError(text: string): string {
  const lines = payloadLines(text);
  for (const [matches, message] of RULES) {
    const line = lines.find(matches);
    if (line !== undefined) return message(line);
  }
  return lines.find((line) => line.startsWith("Error:")) ?? lines[0] ?? text;
}

const PLUGIN_PROBLEMS = [
  "当前未启用 Memory CLI",
  "当前 Memory 插槽已被禁用",
  "检测到旧的 Memory 插件标识",
  "当前 openclaw 运行时还没有挂出 `memory` 子命令",
];

export const isPluginProblem = (statusError: string | null) =>
  statusError !== null && PLUGIN_PROBLEMS.some((marker) => statusError.includes(marker));

export const isGatewayDown = (statusError: string | null) =>
  statusError !== null && statusError.includes("无法连接本地 Gateway");

/** Where the switch lives: `memory.search.enabled` from 2026.9 on, else under the agents' defaults. */
function memorySearchSwitch(config: OpenClawConfig): { key: string; value: unknown } {
  const newer = at(config, "memory", "search", "enabled");
  if (typeof newer === "boolean") return { key: "memory.search.enabled", value: newer };
  return {
    key: "agents.defaults.memorySearch.enabled",
    value: at(config, "agents", "defaults", "memorySearch", "enabled"),
  };
}

export const memorySearchEnabled = (config: OpenClawConfig) => memorySearchSwitch(config).value === true;

/** Memory search switched off on purpose: OpenClaw then answers no status, which is no fault. */
export const memorySearchSwitchedOff = (config: OpenClawConfig) => memorySearchSwitch(config).value === false;

const allowList = (config: OpenClawConfig): string[] => {
  const allow = at(config, "plugins", "allow");
  return Array.isArray(allow) ? allow.filter((item): item is string => typeof item === "string") : [];
};

export function diagnoseMemoryConfig(config: OpenClawConfig, fallback: string): string {
  const { key, value } = memorySearchSwitch(config);
  if (value === false)
    return `当前 Memory Search 已被配置关闭：\`${key}\` 现在是 \`false\`。这和聊天主模型、服务启动状态无关，需要先打开该开关。`;
  const slot = at(config, "plugins", "slots", "memory");
  const slotNone = typeof slot === "string" && slot.trim().toLowerCase() === "none";
  const oldId = allowList(config).includes("memory");
  if (slotNone && oldId)
    return "当前 Memory 插槽已被禁用：`plugins.slots.memory` 是 `none`；同时 `plugins.allow` 里仍残留旧的 `memory` 标识，建议切换到 `memory-core`。";
  if (slotNone) return "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。";
  if (oldId) return "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。";
  return fallback;
}

// ---- The status summary -------------------------------------------------

export interface WorkspaceSummary {
  name: string;
  files: number;
  chunks: number;
  dirty: boolean;
  embeddingsReady: boolean;
  providerUnavailableReason: string;
  searchMode: string;
}

export interface MemoryStatusSummary {
  entries: WorkspaceSummary[];
  agentCount: number;
  totalFiles: number;
  totalChunks: number;
  dirtyAgentCount: number;
  embeddingsReadyCount: number;
  missingFileAgents: string[];
  providerUnavailableAgents: string[];
  ftsOnlyAgents: string[];
}

/** A text, number or bool written as text, trimmed; "" for anything else. */
export function scalarText(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if ((typeof value === "number" && Number.isFinite(value)) || typeof value === "boolean") return String(value);
  return "";
}

const count = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

// A member OpenClaw printed with another type than the record names comes as
// printed: the counts and texts are still checked here.
function summarizeEntry(entry: MemoryAgentStatus, position: number): WorkspaceSummary {
  const agentName = scalarText(entry.agentName);
  const agentId = scalarText(entry.agentId);
  let name = agentName || agentId || `Agent ${position}`;
  if (agentName && agentId && agentName !== agentId) name = `${agentName} (${agentId})`;
  const index = entry.status;
  const reason = index?.custom?.providerUnavailableReason;
  const mode: unknown = index?.custom?.searchMode;
  return {
    name,
    files: count(entry.scan?.totalFiles) ?? count(index?.files) ?? 0,
    chunks: count(index?.chunks) ?? 0,
    dirty: index?.dirty === true,
    embeddingsReady: entry.embeddingProbe?.ok === true,
    providerUnavailableReason: typeof reason === "string" ? reason.trim() : "",
    searchMode: mode === undefined || mode === null ? "" : scalarText(mode) || String(mode),
  };
}

/** The status answer is one entry per workspace; a lone object counts as the one entry. */
export function summarizeMemoryStatus(
  status: readonly MemoryAgentStatus[] | MemoryAgentStatus | null,
): MemoryStatusSummary {
  const raw = Array.isArray(status) ? status.filter(isObject) : isObject(status) ? [status] : [];
  const entries = raw.map((entry, index) => summarizeEntry(entry, index + 1));
  const names = (keep: (entry: WorkspaceSummary) => boolean) => entries.filter(keep).map((entry) => entry.name);
  return {
    entries,
    agentCount: entries.length,
    totalFiles: entries.reduce((sum, entry) => sum + entry.files, 0),
    totalChunks: entries.reduce((sum, entry) => sum + entry.chunks, 0),
    dirtyAgentCount: entries.filter((entry) => entry.dirty).length,
    embeddingsReadyCount: entries.filter((entry) => entry.embeddingsReady).length,
    missingFileAgents: names((entry) => entry.files === 0),
    providerUnavailableAgents: names((entry) => !entry.embeddingsReady || entry.providerUnavailableReason !== ""),
    ftsOnlyAgents: names((entry) => entry.searchMode === "fts-only"),
  };
}

// ---- The plain status and the deep probe ---------------------------------

/** Shown on the cards that only the deep probe can tell, while it runs. */
export const PROBE_PENDING = "检测中…";

/**
 * What the page shows of a plain status read and of the deep probe asked after
 * it (`probe` undefined while that runs, null when it failed). The probe reads
 * everything the plain status does and adds the embedding check, so its answer
 * replaces the plain one; a failed probe leaves the plain one standing, and
 * without a plain status there is nothing to probe.
 */
export function probedStatus(
  plain: MemoryAgentStatus[] | null,
  probe: MemoryAgentStatus[] | null | undefined,
): { status: MemoryAgentStatus[] | null; probing: boolean } {
  if (plain === null) return { status: null, probing: false };
  if (probe === undefined) return { status: plain, probing: true };
  return { status: probe ?? plain, probing: false };
}

/**
 * The cards of a summary. While the deep probe runs, the embeddings and the
 * search mode wait for it: the plain status has no embedding check and may
 * name a search mode the probe then finds unavailable.
 */
export function statusCards(summary: MemoryStatusSummary, probing = false): Array<[string, string]> {
  const { agentCount: n } = summary;
  let embeddings = summary.embeddingsReadyCount === n ? "已就绪" : `${summary.embeddingsReadyCount}/${n} 就绪`;
  const fts = summary.ftsOnlyAgents.length;
  let mode = fts === n ? "FTS-only" : fts > 0 ? "部分 FTS-only" : "语义检索可用";
  if (probing) [embeddings, mode] = [PROBE_PENDING, PROBE_PENDING];
  return [
    ["工作区", `${n} 个`],
    ["Memory 文件", `${summary.totalFiles} 个`],
    ["索引块", `${summary.totalChunks} 个`],
    ["Embeddings", embeddings],
    ["检索模式", mode],
    ["待同步", summary.dirtyAgentCount > 0 ? `${summary.dirtyAgentCount} 个工作区` : "无"],
  ];
}

export interface MemoryAdvice {
  title: string;
  lines: string[];
  missingFiles: boolean;
  missingProvider: boolean;
}

/** While the deep probe runs only the files are judged: the provider and the search mode are its to tell. */
export function memoryAdvice(summary: MemoryStatusSummary, probing = false): MemoryAdvice | null {
  if (summary.entries.length === 0) return null;
  const missingFiles = summary.totalFiles === 0 || summary.missingFileAgents.length > 0;
  const missingProvider = !probing && summary.providerUnavailableAgents.length === summary.agentCount;
  const lines: string[] = [];
  if (summary.totalFiles === 0)
    lines.push(
      `当前 ${summary.agentCount} 个工作区都还没有可索引的记忆文件。需要在各自 workspace 下放置 \`MEMORY.md\` 或 \`memory/*.md\`。`,
    );
  else if (summary.missingFileAgents.length > 0)
    lines.push(`这些工作区当前还没有索引到记忆文件：${summary.missingFileAgents.join("、")}。`);
  if (missingProvider)
    lines.push(
      "当前还没有可用的“记忆模型”。聊天模型负责对话；Memory Search 还需要一个专门用来给记忆做向量索引的模型，这两者不是一回事。",
      "可选方案很简单：1）本地模型 `local`；2）Ollama 的 embedding 模型；3）OpenAI / Gemini / Voyage / Mistral / DeepInfra 这类支持 embeddings 的 provider。",
      "配好后回到这里点“刷新状态”，看到 Embeddings 变成“已就绪”就可以正常搜索了。",
    );
  else if (!probing && summary.ftsOnlyAgents.length > 0)
    lines.push(`这些工作区当前仍在使用 FTS-only：${summary.ftsOnlyAgents.join("、")}。`);
  if (lines.length === 0) return null;
  return {
    title: missingProvider ? "记忆搜索还差一步配置" : "当前 Memory 检索还没真正可用",
    lines,
    missingFiles,
    missingProvider,
  };
}

// ---- Index, search and promotion answers --------------------------------

/** The first of the lists that is an array; none gives the empty list. */
export function firstArray<T>(...lists: Array<T[] | null | undefined>): T[] {
  return lists.find((list) => Array.isArray(list)) ?? [];
}

/** A search answer's results: the first list among its results, hits, items, matches, memories. */
export const searchResults = (answer: MemorySearchResults): MemoryItem[] =>
  firstArray(answer.results, answer.hits, answer.items, answer.matches, answer.memories);

/** A promotion answer's candidates: the first list among its candidates, items, promotions, results. */
export const promotionCandidates = (answer: MemoryPromotionPreview): MemoryItem[] =>
  firstArray(answer.candidates, answer.items, answer.promotions, answer.results);

export function itemTitle(item: unknown, fallback: string): string {
  if (!isObject(item)) return fallback;
  const key = ["title", "key", "path", "id", "selector"].find(
    (name) => item[name] !== undefined && item[name] !== null,
  );
  const value = key === undefined ? undefined : item[key];
  return typeof value === "string" && value.trim() ? value.trim() : fallback;
}

const cut = (text: string, limit: number) => (text.length > limit ? `${text.slice(0, limit)}...` : text);

export function itemBody(item: unknown): string {
  if (typeof item === "string") return item;
  if (!isObject(item)) return JSON.stringify(item, null, 2);
  const key = ["snippet", "text", "content", "preview", "summary", "excerpt"].find(
    (name) => item[name] !== undefined && item[name] !== null,
  );
  const value = key === undefined ? undefined : item[key];
  if (typeof value === "string" && value.trim()) return cut(value.trim(), 220);
  return cut(JSON.stringify(item, null, 2), 220);
}

/** "score 0.812" for a number, none otherwise. */
export function scoreChip(value: unknown): string | null {
  return typeof value === "number" ? `score ${value.toFixed(3)}` : null;
}

/**
 * The selector that explains a candidate: its first usable member, cut after
 * 120 characters. OpenClaw finds the candidate by a substring of it, so the
 * sent form stops at the cut; only the shown form marks the cut with "...".
 */
export function candidateSelector(item: unknown): { sent: string; shown: string } {
  if (isObject(item)) {
    for (const key of ["selector", "key", "path", "snippet", "title", "summary", "content"]) {
      const value = item[key];
      if (typeof value === "string" && value.trim()) {
        const whole = value.trim();
        return { sent: whole.slice(0, 120), shown: cut(whole, 120) };
      }
    }
  }
  return { sent: "", shown: "" };
}

const INDEX_TRIGGERED = "已触发 Memory 索引，状态刷新后可查看最新结果。";

export function indexResultText(answer: unknown, refreshed: MemoryStatusSummary): string {
  if (refreshed.entries.length > 0 && refreshed.totalFiles === 0)
    return `索引命令已执行，但当前 ${refreshed.agentCount} 个工作区都还没有可索引的记忆文件，所以这里只是更新了空索引。请先在各 workspace 下补充 \`MEMORY.md\` 或 \`memory/*.md\`。`;
  if (refreshed.entries.length > 0 && refreshed.providerUnavailableAgents.length === refreshed.agentCount)
    return "索引命令已执行，但记忆搜索还缺少可用的“记忆模型”。聊天主模型负责对话，Memory Search 还需要一个专门用来给记忆做索引的模型。请到设置里为 Memory Search 补充可用 provider 后，再刷新状态。";
  if (!isObject(answer)) return INDEX_TRIGGERED;
  const first = (keys: string[]) => keys.map((key) => scalarText(answer[key])).find((text) => text !== "");
  const message = first(["message", "summary", "statusText", "status", "result"]);
  if (message) return message;
  const indexed = first(["indexed", "indexedCount", "count", "items"]);
  const scanned = first(["scanned", "scannedCount", "processed"]);
  const parts = [indexed && `已处理 ${indexed} 条`, scanned && `扫描 ${scanned} 条`].filter(Boolean);
  return parts.length > 0 ? `索引完成，${parts.join("，")}。` : INDEX_TRIGGERED;
}
