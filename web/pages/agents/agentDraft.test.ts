import { expect, test } from "vitest";
import type { AgentConfig } from "../../lib/types";
import {
  agentEmojis,
  agentIdFromText,
  modelChoices,
  newAgentRecord,
  sortAgentsDefaultFirst,
  splitMentionPatterns,
  toggleSubagent,
  toggleAllSubagents,
  toggleTool,
  validateNewAgent,
} from "./agentDraft";

const agent = (id: string, fields: Partial<AgentConfig> = {}): AgentConfig => ({
  ...newAgentRecord({ id, name: id, emoji: "🤖", theme: "" }),
  ...fields,
});

test.each([
  [" Research Bot ", "research-bot"],
  ["Main", "main"],
  ["研究员", "---"],
  ["a_b.c", "a-b-c"],
  ["  ", ""],
])("the typed id %j becomes %j", (typed, id) => {
  expect(agentIdFromText(typed)).toBe(id);
});

test.each([
  [{ id: "  ", name: "x" }, "请输入代理 ID"],
  [{ id: "Main", name: "x" }, "该代理 ID 已存在"],
  [{ id: "coder", name: "  " }, "请输入代理名称"],
  [{ id: "研究员", name: "研究员" }, null],
])("the dialog's draft %o is refused with %s", (typed, refusal) => {
  expect(validateNewAgent({ emoji: "🤖", theme: "", ...typed }, [agent("main")])).toBe(refusal);
});

test("a new agent leaves its workspace to OpenClaw's rule, gets one mention pattern and nothing else set", () => {
  expect(newAgentRecord({ id: " Research Bot ", name: " 研究员 ", emoji: agentEmojis[3], theme: "  " })).toEqual({
    id: "research-bot",
    name: "研究员",
    emoji: "\u{1F9D1}\u{200D}\u{1F52C}",
    theme: null,
    workspace: "",
    agentDir: null,
    model: null,
    isDefault: false,
    sandboxMode: "off",
    toolsProfile: null,
    toolsAllow: [],
    toolsDeny: [],
    bindings: [],
    mentionPatterns: ["@research-bot"],
    subagentAllow: [],
  });
});

test("the default agent comes first and the others keep their order", () => {
  const list = [agent("a"), agent("b"), agent("main", { isDefault: true }), agent("c")];
  expect(sortAgentsDefaultFirst(list).map((a) => a.id)).toEqual(["main", "a", "b", "c"]);
});

test.each([
  ["@bot, bot", ["@bot", "bot"]],
  [" , ,, ", []],
  ["@bot,", ["@bot"]],
])("the mention text %j saves %j", (text, patterns) => {
  expect(splitMentionPatterns(text)).toEqual(patterns);
});

test("a model override no longer available is still offered, once, in the locale's order", () => {
  expect(modelChoices(["openai/gpt-5", "anthropic/claude"], "old/model")).toEqual([
    "anthropic/claude",
    "old/model",
    "openai/gpt-5",
  ]);
  expect(modelChoices(["openai/gpt-5"], "openai/gpt-5")).toEqual(["openai/gpt-5"]);
  expect(modelChoices(["openai/gpt-5"], null)).toEqual(["openai/gpt-5"]);
});

test.each<[string, "toolsAllow" | "toolsDeny", string, string[], string[]]>([
  ["moves a forbidden tool into the allowed list", "toolsAllow", "exec", ["read", "exec"], []],
  ["removes a tool its list already holds", "toolsAllow", "read", [], ["exec"]],
  ["moves an allowed tool into the forbidden list", "toolsDeny", "read", [], ["exec", "read"]],
])("toggling a tool %s", (_case, list, id, allow, deny) => {
  const edited = toggleTool(agent("a", { toolsAllow: ["read"], toolsDeny: ["exec"] }), list, id);
  expect([edited.toolsAllow, edited.toolsDeny]).toEqual([allow, deny]);
});

test.each([
  [["*"], "b", ["b"]],
  [["b", "c"], "b", ["c"]],
  [["c"], "b", ["c", "b"]],
])("with sub-agents %j, clicking %s leaves %j", (allowed, id, after) => {
  expect(toggleSubagent(agent("a", { subagentAllow: allowed }), id).subagentAllow).toEqual(after);
});

test("全部允许 switches between all and none", () => {
  expect(toggleAllSubagents(agent("a", { subagentAllow: ["b"] })).subagentAllow).toEqual(["*"]);
  expect(toggleAllSubagents(agent("a", { subagentAllow: ["b", "*"] })).subagentAllow).toEqual([]);
});
