// The right column: the edit copy's head and tags, identity, folders, model
// override and mention patterns, the four section cards, and the bar with
// "删除代理" and "保存配置", where the result of a creation, save or deletion shows.

import { FolderOpen, Loader2, RotateCcw, Trash2, X } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { Card } from "../../frame/ui/Card";
import { Field } from "../../frame/ui/Field";
import { Outcome } from "../../frame/ui/Outcome";
import { Textarea } from "../../frame/ui/Textarea";
import { AdvancedCard } from "./AdvancedCard";
import { type AgentEditCopy, defaultAgentDir, modelChoices, workspaceByRule } from "./agentDraft";
import { BootstrapFilesCard } from "./BootstrapFilesCard";
import { EmojiPicker } from "./EmojiPicker";
import { RouteBindingsCard } from "./RouteBindingsCard";
import { ToolPolicyCard } from "./ToolPolicyCard";
import type { AgentsState } from "./useAgents";

function Tag({ children }: { children: ReactNode }) {
  return (
    <span className="rounded-full bg-[var(--bg-elevated)] px-2.5 py-0.5 text-xs text-[var(--text-secondary)]">
      {children}
    </span>
  );
}

function IconButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)] hover:text-accent"
    >
      {children}
    </button>
  );
}

const RESULT_HEADINGS = { done: "操作成功", failed: "操作失败" };

export function AgentEditor({ state, agent }: { state: AgentsState; agent: AgentEditCopy }) {
  const { edit, open, toggleSection, create, save, remove, pick } = state;
  const models = modelChoices(state.availableModels, agent.model);
  const agentDirSet = Boolean(agent.agentDir?.trim());
  const canDelete = state.listed !== undefined && state.listed.id !== "main";
  const bootstrapWorkspace = state.listed?.workspace ?? agent.workspace;
  const deleting = remove.busy && remove.pending?.[0].id === agent.id;
  const mine = (asked: { id: string }) => asked.id === agent.id;

  return (
    <div className="flex min-w-0 flex-1 flex-col">
      <div className="min-w-0 flex-1 space-y-4 pb-4">
        <Card>
          <div className="flex items-start justify-between gap-4">
            <div className="flex min-w-0 items-center gap-3">
              <span className="text-3xl">{agent.emoji}</span>
              <div className="min-w-0">
                <h2 className="truncate text-lg font-semibold text-[var(--text-primary)]">{agent.name}</h2>
                <p className="text-sm text-[var(--text-secondary)]">
                  {agent.theme || "设置代理身份、模型、渠道绑定和子代理权限"}
                </p>
              </div>
            </div>
            {agent.isDefault && (
              <span className="shrink-0 rounded-full bg-amber-500/10 px-2.5 py-0.5 text-xs font-medium text-amber-600 dark:text-amber-400">
                当前默认
              </span>
            )}
          </div>
          <div className="mt-3 flex flex-wrap gap-2">
            <Tag>ID: {agent.id}</Tag>
            <Tag>路由: {agent.bindings.length}</Tag>
            <Tag>沙箱: {agent.sandboxMode}</Tag>
            <Tag>{agent.model ? "模型已覆盖" : "使用全局默认模型"}</Tag>
          </div>

          <div className="mt-5 space-y-4">
            <Field label="名称">
              {({ id }) => (
                <Input
                  id={id}
                  value={agent.name}
                  onChange={(event) => edit((a) => ({ ...a, name: event.target.value }))}
                />
              )}
            </Field>
            <Field label="角色描述">
              {({ id }) => (
                <Textarea
                  id={id}
                  rows={3}
                  value={agent.theme ?? ""}
                  placeholder="描述这个代理的职责、语气、协作方式..."
                  onChange={(event) => {
                    const theme = event.target.value;
                    edit((a) => ({ ...a, theme: theme === "" ? null : theme }));
                  }}
                />
              )}
            </Field>
            <div className="space-y-1.5">
              <div className="text-sm font-medium text-[var(--text-primary)]">标识 Emoji</div>
              <EmojiPicker value={agent.emoji} onChange={(emoji) => edit((a) => ({ ...a, emoji }))} />
            </div>
            <Field label="工作空间" hint="每个代理可使用独立工作空间，隔离记忆与文件上下文。">
              {({ id, describedBy }) => (
                <div className="space-y-1.5">
                  <div className="flex gap-2">
                    <Input
                      id={id}
                      aria-describedby={describedBy}
                      value={agent.workspace}
                      placeholder="保存后按 OpenClaw 默认规则创建"
                      readOnly
                    />
                    <IconButton title="选择工作空间目录" onClick={() => void pick.run("workspace")}>
                      <FolderOpen size={16} />
                    </IconButton>
                    <IconButton
                      title="恢复默认工作空间"
                      onClick={() => edit((a) => ({ ...a, workspace: workspaceByRule }))}
                    >
                      <RotateCcw size={16} />
                    </IconButton>
                  </div>
                  <Outcome of={pick} when={(field) => field === "workspace"} compact />
                </div>
              )}
            </Field>
            <Field label="Agent 目录">
              {({ id }) => (
                <div className="space-y-1.5">
                  <div className="flex gap-2">
                    <Input id={id} value={agentDirSet ? agent.agentDir! : defaultAgentDir(agent.id)} readOnly />
                    <IconButton title="选择 Agent 目录" onClick={() => void pick.run("agentDir")}>
                      <FolderOpen size={16} />
                    </IconButton>
                    <IconButton title="使用默认 Agent 目录" onClick={() => edit((a) => ({ ...a, agentDir: null }))}>
                      <X size={16} />
                    </IconButton>
                  </div>
                  <Outcome of={pick} when={(field) => field === "agentDir"} compact />
                  {agentDirSet && (
                    <button
                      type="button"
                      className="text-xs text-accent hover:underline"
                      onClick={() => edit((a) => ({ ...a, agentDir: null }))}
                    >
                      清空自定义目录
                    </button>
                  )}
                </div>
              )}
            </Field>
          </div>
        </Card>

        <Card>
          <h3 className="mb-4 text-sm font-semibold text-[var(--text-primary)]">模型配置</h3>
          <div className="space-y-4">
            <Field label="覆盖模型" hint="留空则跟随全局默认模型。">
              {({ id, describedBy }) => (
                <Select
                  id={id}
                  aria-describedby={describedBy}
                  className="w-full"
                  value={agent.model ?? ""}
                  onChange={(event) => {
                    const model = event.target.value;
                    edit((a) => ({ ...a, model: model === "" ? null : model }));
                  }}
                >
                  <option value="">跟随全局默认模型</option>
                  {models.map((model) => (
                    <option key={model} value={model}>
                      {model}
                    </option>
                  ))}
                </Select>
              )}
            </Field>
            <Field label="@ 提及模式">
              {({ id }) => (
                <Input
                  id={id}
                  value={state.mentionText}
                  placeholder="@assistant, assistant"
                  onChange={(event) => state.typeMentions(event.target.value)}
                />
              )}
            </Field>
          </div>
        </Card>

        <RouteBindingsCard
          bindings={agent.bindings}
          cards={state.cards}
          onChange={(bindings) => edit((a) => ({ ...a, bindings }))}
          open={open.routes}
          onToggle={() => toggleSection("routes")}
        />
        {/* A card per agent and saved workspace: what a card read or wrote stays with it, and a saved
            workspace change reads the files of the new folder. */}
        <BootstrapFilesCard
          key={`${agent.id}\n${bootstrapWorkspace}`}
          agentId={agent.id}
          workspace={bootstrapWorkspace}
          lockView={state.lockView}
          workspaceChanged={state.workspaceChanged}
          open={open.bootstrap}
          onToggle={() => toggleSection("bootstrap")}
        />
        <ToolPolicyCard agent={agent} onChange={edit} open={open.tools} onToggle={() => toggleSection("tools")} />
        <AdvancedCard
          agent={agent}
          agents={state.agents}
          onChange={edit}
          open={open.advanced}
          onToggle={() => toggleSection("advanced")}
        />
      </div>

      <div className="sticky -bottom-6 z-10 flex items-center gap-3 rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-3 shadow-[var(--shadow-card)]">
        <div className="min-w-0 flex-1" data-testid="agent-result">
          <Outcome of={create} when={mine} compact headings={RESULT_HEADINGS} />
          <Outcome of={save} compact headings={RESULT_HEADINGS} />
          <Outcome of={remove} compact headings={RESULT_HEADINGS} />
        </div>
        {canDelete && (
          <Button variant="secondary" disabled={deleting} onClick={state.openDelete}>
            {deleting ? <Loader2 size={15} className="animate-spin" /> : <Trash2 size={15} />}
            {deleting ? "删除中..." : "删除代理"}
          </Button>
        )}
        <Button disabled={save.busy} onClick={() => void save.run(agent)}>
          {save.busy && <Loader2 size={15} className="animate-spin" />}
          {save.busy ? "保存中..." : "保存配置"}
        </Button>
      </div>
    </div>
  );
}
