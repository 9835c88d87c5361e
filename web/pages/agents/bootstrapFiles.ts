// The eight bootstrap files of an agent's workspace, and how the card shows a
// file from its draft and the workspace list.

import { type FileDraft, isDirty } from "../../lib/useFileDrafts";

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

export interface BootstrapRow {
  name: string;
  path: string;
  exists: boolean;
}

/**
 * The file as the card shows it: its draft, with what the workspace list said
 * filling in until a read or a write has answered. The page never removes a
 * file, so one that either has seen exists. A file not yet read is shown as
 * being read: its read starts as soon as it is selected.
 */
export function listedDraft(draft: FileDraft, row: BootstrapRow | undefined): FileDraft {
  return {
    ...draft,
    exists: draft.exists || (row?.exists ?? false),
    path: draft.path ?? row?.path ?? null,
    loading: draft.loading || (!draft.loaded && draft.error === null),
  };
}

/** The path the card shows and checks against the lock before the back end has named it. */
export function fileDisplayPath(draft: FileDraft | undefined, workspace: string, name: string): string {
  if (draft?.path) return draft.path;
  return `${workspace}/${name}`;
}

export type FileStatus = "读取中" | "自动保存中" | "待保存" | "已同步" | "未创建";

export function fileStatus(draft: FileDraft | undefined): FileStatus {
  if (!draft) return "未创建";
  if (draft.loading) return "读取中";
  if (draft.saving) return "自动保存中";
  if (draft.exists) return isDirty(draft) ? "待保存" : "已同步";
  return "未创建";
}
