import { expect, test } from "vitest";
import {
  dreamingCards,
  keptSelection,
  liveChips,
  type MemoryFileEntry,
  memoryFileDescription,
  readOverview,
  workspaceLabel,
} from "./memoryFiles";

const file = (path: string, extra: Partial<MemoryFileEntry> = {}): MemoryFileEntry => ({
  agentId: "main",
  agentName: "主智能体",
  workspacePath: "/ws",
  path,
  name: path.split("/").at(-1)!,
  category: "root",
  relativePath: "",
  exists: true,
  ...extra,
});

test("a reload keeps the selection while its file is listed, else takes the first file", () => {
  expect(keptSelection("/ws/MEMORY.md", [file("/ws/a.md"), file("/ws/MEMORY.md")])).toBe("/ws/MEMORY.md");
  expect(keptSelection("/ws/gone.md", [file("/ws/a.md")])).toBe("/ws/a.md");
  expect(keptSelection("/ws/a.md", [])).toBeNull();
});

test("an overview without lists has no files; members of the wrong kind count as empty", () => {
  const overview = readOverview({ dreaming: "on", workspace: { configDir: "/state", files: "none" }, workspaces: {} });
  expect(overview).toEqual({
    dreaming: { enabled: false, frequency: "" },
    configDir: "/state",
    files: [],
    workspaces: [],
  });
});

test("the dreaming cards: the live status overrides the configured switch", () => {
  const overview = readOverview({
    dreaming: { enabled: true, frequency: "0 3 * * *" },
    workspace: {
      files: [
        file("/ws/DREAMS.md", { name: "DREAMS.md" }),
        file("/ws/memory/dreaming/deep/a.md", { category: "dreaming" }),
      ],
    },
  });
  const live = { enabled: false, timezone: "UTC", totalSignalCount: 4, groundedSignalCount: null, promotedToday: 0 };
  expect(dreamingCards(overview, live)).toEqual([
    ["状态", "未启用"],
    ["频率", "0 3 * * *"],
    ["阶段文件", "1 个"],
    ["主日志", "DREAMS.md 已创建"],
  ]);
  expect(dreamingCards(readOverview({}), null)).toEqual([
    ["状态", "未启用"],
    ["频率", "未配置"],
    ["阶段文件", "0 个"],
    ["主日志", "dreams.md 未创建"],
  ]);
  expect(liveChips(live)).toEqual(["总信号 4", "今日提升 0", "时区 UTC"]);
});

test.each([
  [{ name: "MEMORY.md", category: "root", relativePath: "MEMORY.md" }, "长期记忆主文件"],
  [{ name: "Dreams.md", category: "root", relativePath: "" }, "Dreaming 输出日志"],
  [{ name: "a.md", category: "dreaming", relativePath: "memory/dreaming/a.md" }, "Dreaming 分阶段"],
  [{ name: "a.md", category: "memory", relativePath: "memory/a.md" }, "Memory 插件生成"],
  [{ name: "a.md", category: "memory", relativePath: "" }, "当前配置目录里的记忆文件。"],
])("the file %j is described as %s", (entry, start) => {
  expect(memoryFileDescription(entry)).toMatch(new RegExp(`^${start}`));
});

test("the workspace label", () => {
  expect(workspaceLabel(file("/a"))).toBe("主智能体 (main)");
  expect(workspaceLabel(file("/a", { agentName: "main" }))).toBe("main");
  expect(workspaceLabel(null)).toBe("当前工作区");
});
