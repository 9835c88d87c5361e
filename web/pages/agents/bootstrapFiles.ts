// The eight bootstrap files of an agent's workspace and the card's per-file
// state, with the pure steps that the list, read and write answers apply.

export const bootstrapFiles = [
  { name: "AGENTS.md", label: "规则", description: "定义这个代理的工作规则、优先级和协作方式。" },
  { name: "SOUL.md", label: "人格", description: "定义这个代理的语气、风格和行为边界。" },
  { name: "IDENTITY.md", label: "身份", description: "定义代理的名字、主题、emoji 和自我设定。" },
  { name: "USER.md", label: "用户", description: "记录用户是谁、偏好如何、应该如何称呼。" },
  { name: "TOOLS.md", label: "工具", description: "补充本地工具说明和使用约定，不直接控制权限。" },
  { name: "HEARTBEAT.md", label: "心跳", description: "给 heartbeat 轮询使用的简短检查清单。" },
  { name: "BOOTSTRAP.md", label: "启动", description: "仅在新工作空间初始阶段使用的一次性引导内容。" },
  { name: "MEMORY.md", label: "记忆", description: "沉淀长期记忆，作为稳定上下文参与注入。" },
] as const;

export type BootstrapFileName = (typeof bootstrapFiles)[number]["name"];

export interface BootstrapFileState {
  listed: boolean;
  exists: boolean;
  path: string;
  content: string;
  savedContent: string;
  loaded: boolean;
  loading: boolean;
  saving: boolean;
  error: string | null;
}

export type BootstrapFileStates = Partial<Record<BootstrapFileName, BootstrapFileState>>;

export const emptyFileState: BootstrapFileState = {
  listed: false,
  exists: false,
  path: "",
  content: "",
  savedContent: "",
  loaded: false,
  loading: false,
  saving: false,
  error: null,
};

export interface BootstrapRow {
  name: string;
  path: string;
  exists: boolean;
}

/** Merges the list's rows into the states of the eight files; rows of other names are ignored. */
export function mergeListedFiles(states: BootstrapFileStates, rows: readonly BootstrapRow[]): BootstrapFileStates {
  const next: BootstrapFileStates = { ...states };
  for (const { name } of bootstrapFiles) {
    const row = rows.find((r) => r.name === name);
    const before = states[name] ?? emptyFileState;
    next[name] = {
      ...before,
      listed: true,
      exists: row ? row.exists : before.exists,
      path: row ? row.path : before.path,
      loaded: row && !row.exists ? true : before.loaded,
      // A read still running keeps its mark: until it answers, a blur must not
      // write the half-known text over the file.
      loading: before.loading,
    };
  }
  return next;
}

/** The path the card shows and checks against the lock before the back end has named it. */
export function fileDisplayPath(state: BootstrapFileState | undefined, workspace: string, name: string): string {
  if (state?.path) return state.path;
  return `${workspace}/${name}`;
}

export type FileStatus = "读取中" | "自动保存中" | "待保存" | "已同步" | "未创建";

export function fileStatus(state: BootstrapFileState | undefined): FileStatus {
  if (!state) return "未创建";
  if (state.loading) return "读取中";
  if (state.saving) return "自动保存中";
  if (state.exists) return state.content === state.savedContent ? "已同步" : "待保存";
  return "未创建";
}
