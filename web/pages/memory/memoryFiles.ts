// The workspace files and dreaming summary of the memory page as pure data:
// the overview's members, the selection across reloads, and the texts derived
// from them.

import type { DreamingLiveStatus } from "./gatewaySocket";
import { isObject, scalarText } from "./memoryStatus";

export interface MemoryFileEntry {
  agentId: string;
  agentName: string;
  workspacePath: string;
  path: string;
  name: string;
  category: string;
  relativePath: string;
  exists: boolean;
}

export interface MemoryWorkspaceEntry {
  agentId: string;
  agentName: string;
  workspacePath: string;
}

export interface MemoryOverview {
  dreaming: { enabled: boolean; frequency: string };
  configDir: string;
  files: MemoryFileEntry[];
  workspaces: MemoryWorkspaceEntry[];
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const list = (value: unknown) => (Array.isArray(value) ? value.filter(isObject) : []);

/** The back end's overview as the page reads it; members of the wrong kind count as empty. */
export function readOverview(answer: unknown): MemoryOverview {
  const root = isObject(answer) ? answer : {};
  const dreaming = isObject(root.dreaming) ? root.dreaming : {};
  const workspace = isObject(root.workspace) ? root.workspace : {};
  return {
    dreaming: { enabled: dreaming.enabled === true, frequency: text(dreaming.frequency) },
    configDir: text(workspace.configDir),
    files: list(workspace.files)
      .filter((file) => text(file.path) !== "")
      .map((file) => ({
        agentId: text(file.agentId),
        agentName: text(file.agentName),
        workspacePath: text(file.workspacePath),
        path: text(file.path),
        name: text(file.name),
        category: text(file.category),
        relativePath: text(file.relativePath),
        exists: file.exists === true,
      })),
    workspaces: list(root.workspaces).map((entry) => ({
      agentId: text(entry.agentId),
      agentName: text(entry.agentName),
      workspacePath: text(entry.workspacePath),
    })),
  };
}

/** The selection after a new list: kept while listed, else the first file, else none. */
export function keptSelection(selection: string | null, files: readonly MemoryFileEntry[]): string | null {
  if (selection !== null && files.some((file) => file.path === selection)) return selection;
  return files[0]?.path ?? null;
}

export function workspaceLabel(file: MemoryFileEntry | null): string {
  const name = file?.agentName.trim() ?? "";
  const id = file?.agentId.trim() ?? "";
  if (name && id && name !== id) return `${name} (${id})`;
  return name || id || "当前工作区";
}

export function memoryFileDescription(file: Pick<MemoryFileEntry, "name" | "category" | "relativePath">): string {
  const name = file.name.toLowerCase();
  if (name === "memory.md") return "长期记忆主文件，会承接人工维护内容和提升后的稳定记忆。";
  if (name === "dreams.md") return "Dreaming 输出日志，记录 light / REM / deep 阶段的整理结果。";
  if (file.category === "dreaming") return "Dreaming 分阶段写入的细分记录文件，便于排查自动整理过程。";
  if (file.relativePath) return "Memory 插件生成的工作区文件，可直接在这里查看和编辑。";
  return "当前配置目录里的记忆文件。";
}

export function dreamingCards(overview: MemoryOverview, live: DreamingLiveStatus | null): Array<[string, string]> {
  const enabled = live ? live.enabled : overview.dreaming.enabled;
  const phases = overview.files.filter((file) => file.category === "dreaming").length;
  const journal = overview.files.find((file) => file.name.toLowerCase() === "dreams.md");
  return [
    ["状态", enabled ? "已启用" : "未启用"],
    ["频率", overview.dreaming.frequency || "未配置"],
    ["阶段文件", `${phases} 个`],
    ["主日志", journal?.exists ? `${journal.name} 已创建` : "dreams.md 未创建"],
  ];
}

export function liveChips(live: DreamingLiveStatus | null): string[] {
  if (!live) return [];
  const chips: string[] = [];
  if (live.totalSignalCount !== null) chips.push(`总信号 ${live.totalSignalCount}`);
  if (live.groundedSignalCount !== null) chips.push(`grounded ${live.groundedSignalCount}`);
  if (live.promotedToday !== null) chips.push(`今日提升 ${live.promotedToday}`);
  if (live.timezone !== null) chips.push(`时区 ${scalarText(live.timezone)}`);
  return chips;
}
