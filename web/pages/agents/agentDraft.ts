// The agent editor's pure rules: the list order, the new-agent record and its
// id, the edit copy's field edits, and the tool, sandbox and sub-agent choices.
// The edit copy is a whole AgentConfig, sent as it stands by save_agent.

import type { AgentConfig } from "../../lib/types";

export type AgentEditCopy = AgentConfig;

// The sixteen icons offered, written by code point so that the joiners and
// variation selectors stay visible to a reader.
export const agentEmojis = [
  "\u{1F916}",
  "\u{1F468}\u{200D}\u{1F4BB}",
  "\u{1F469}\u{200D}\u{1F4BC}",
  "\u{1F9D1}\u{200D}\u{1F52C}",
  "\u{1F4CA}",
  "\u{1F4DD}",
  "\u{1F3AF}",
  "\u{1F6E1}\u{FE0F}",
  "\u{1F527}",
  "\u{1F310}",
  "\u{1F4A1}",
  "\u{1F3A8}",
  "\u{1F4CB}",
  "\u{1F3D7}\u{FE0F}",
  "\u{1F680}",
  "\u{26A1}",
] as const;

export const toolProfiles = [
  { value: "", label: "默认", description: "跟随全局工具策略" },
  { value: "minimal", label: "minimal", description: "最小能力，适合高安全场景" },
  { value: "coding", label: "coding", description: "代码和文件操作优先" },
  { value: "messaging", label: "messaging", description: "消息处理优先，能力更克制" },
  { value: "full", label: "full", description: "完整工具能力" },
] as const;

export const sandboxModes = [
  { value: "off", label: "关闭", description: "完全访问宿主环境" },
  { value: "non-main", label: "非主会话", description: "仅子代理启用沙箱" },
  { value: "all", label: "全部", description: "所有会话都启用沙箱" },
] as const;

// A blank workspace leaves the folder to OpenClaw's own rule, which the back end
// applies on save: <agents.defaults.workspace>/<id>, else the state folder's
// workspace-<id>.
export const workspaceByRule = "";
export const defaultAgentDir = (id: string) => `~/.openclaw/agents/${id}/agent`;

/** The default agent first; all others keep the order in which they arrived. */
export function sortAgentsDefaultFirst(agents: readonly AgentConfig[]): AgentConfig[] {
  return [...agents.filter((agent) => agent.isDefault), ...agents.filter((agent) => !agent.isDefault)];
}

/** The id the dialog makes of the typed text: lower case, every other character one hyphen. */
export function agentIdFromText(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9-]/gu, "-");
}

export interface NewAgentDraft {
  id: string;
  name: string;
  emoji: string;
  theme: string;
}

export const emptyNewAgentDraft: NewAgentDraft = { id: "", name: "", emoji: agentEmojis[0], theme: "" };

/** The dialog's refusal of the draft, or null when the agent may be created. */
export function validateNewAgent(draft: NewAgentDraft, agents: readonly AgentConfig[]): string | null {
  const id = agentIdFromText(draft.id);
  if (id === "") return "请输入代理 ID";
  if (agents.some((agent) => agent.id === id)) return "该代理 ID 已存在";
  if (draft.name.trim() === "") return "请输入代理名称";
  return null;
}

export function newAgentRecord(draft: NewAgentDraft): AgentConfig {
  const id = agentIdFromText(draft.id);
  const theme = draft.theme.trim();
  return {
    id,
    name: draft.name.trim(),
    emoji: draft.emoji,
    theme: theme === "" ? null : theme,
    workspace: workspaceByRule,
    agentDir: null,
    model: null,
    isDefault: false,
    sandboxMode: "off",
    toolsProfile: null,
    toolsAllow: [],
    toolsDeny: [],
    bindings: [],
    mentionPatterns: [`@${id}`],
    subagentAllow: [],
  };
}

/** A copy the editor may change without touching the listed agent. */
export function toEditCopy(agent: AgentConfig): AgentEditCopy {
  return structuredClone(agent);
}

export const joinMentionPatterns = (patterns: readonly string[]) => patterns.join(", ");

export function splitMentionPatterns(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** The override choices: the available models and the current override, once each, in the locale's order. */
export function modelChoices(available: readonly string[], current: string | null): string[] {
  const all = new Set(available);
  if (current && current.trim() !== "") all.add(current);
  return [...all].sort((a, b) => a.localeCompare(b));
}

export type ToolList = "toolsAllow" | "toolsDeny";

/** Adds the tool to one list (taking it out of the other) or removes it when the list holds it. */
export function toggleTool(agent: AgentEditCopy, list: ToolList, id: string): AgentEditCopy {
  const other: ToolList = list === "toolsAllow" ? "toolsDeny" : "toolsAllow";
  if (agent[list].includes(id)) return { ...agent, [list]: agent[list].filter((tool) => tool !== id) };
  return { ...agent, [list]: [...agent[list], id], [other]: agent[other].filter((tool) => tool !== id) };
}

export const allowsAllSubagents = (agent: AgentEditCopy) => agent.subagentAllow.includes("*");

export function toggleAllSubagents(agent: AgentEditCopy): AgentEditCopy {
  return { ...agent, subagentAllow: allowsAllSubagents(agent) ? [] : ["*"] };
}

export function toggleSubagent(agent: AgentEditCopy, id: string): AgentEditCopy {
  const named = agent.subagentAllow.filter((entry) => entry !== "*");
  return {
    ...agent,
    subagentAllow: named.includes(id) ? named.filter((entry) => entry !== id) : [...named, id],
  };
}
