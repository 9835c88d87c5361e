// The dreaming summary and the workspace's memory files with their editor.

import { FilePlus2, FileText, FolderOpen, Loader2, Moon, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../frame/Button";
import { ExpandableTextEditor } from "../../frame/ExpandableTextEditor";
import { Select } from "../../frame/Select";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import { ToolButton } from "../../frame/ui/ToolButton";
import { isDirty } from "../../lib/useFileDrafts";
import { dreamingCards, liveChips, memoryFileDescription, workspaceLabel } from "./memoryFiles";
import type { MemoryPageState } from "./useMemoryPage";

const Muted = ({ children }: { children: ReactNode }) => (
  <p className="text-sm text-[var(--text-secondary)]">{children}</p>
);

const Loading = ({ children }: { children: ReactNode }) => (
  <p className="flex items-center gap-2 text-sm text-[var(--text-secondary)]" role="status">
    <Loader2 size={15} className="animate-spin" />
    {children}
  </p>
);

export function DreamingCard({ state }: { state: MemoryPageState }) {
  const { overview, loading, error } = state.workspace;
  const { live, loading: liveBusy, error: liveError } = state.dreaming;
  let body: ReactNode;
  // The cards wait for the list, whether or not the live read has answered.
  if (loading && !overview && !error) body = <Loading>正在读取记忆配置...</Loading>;
  else if (error) body = <Notice tone="error">{error}</Notice>;
  else if (overview) {
    const chips = liveChips(live);
    body = (
      <div className="space-y-3">
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="memory-dreaming-cards">
          {dreamingCards(overview, live).map(([label, value]) => (
            <div key={label} className="rounded-xl border border-[var(--border-secondary)] px-4 py-3">
              <p className="text-xs text-[var(--text-secondary)]">{label}</p>
              <p className="mt-1 text-sm font-semibold text-[var(--text-primary)]">{value}</p>
            </div>
          ))}
        </div>
        <div data-testid="memory-live">
          {liveBusy ? (
            <Muted>正在通过 Gateway 读取实时 Dreaming 状态...</Muted>
          ) : chips.length > 0 ? (
            <Muted>实时状态：{chips.join(" · ")}</Muted>
          ) : liveError ? (
            <Notice tone="warning">
              实时 Dreaming 状态暂不可用，当前已回退到本地配置摘要。
              <CodeText text={liveError} />
            </Notice>
          ) : null}
        </div>
        {overview.files.length === 0 ? (
          <Muted>还没有发现任何 Memory 工作区文件，首次索引后再回来查看即可。</Muted>
        ) : overview.workspaces.length > 0 ? (
          <Muted>
            当前共检测到 {overview.workspaces.length} 个 agent workspace，Dreaming 会按各自 workspace
            的记忆文件独立整理。
          </Muted>
        ) : null}
      </div>
    );
  }
  return (
    <Card titleId="memory-dreaming-title">
      <CardHeader
        id="memory-dreaming-title"
        icon={Moon}
        title="Dreaming"
        description="读取当前配置中的 Dreaming 开关和频率设置。"
        actions={
          <ToolButton
            icon={RefreshCw}
            label="刷新摘要"
            spinning={liveBusy}
            disabled={liveBusy}
            onClick={() => void state.dreaming.reload()}
          />
        }
      />
      {body}
      <p className="mt-4 text-xs text-[var(--text-tertiary)]">
        <CodeText text="Dreaming 摘要来自当前 `openclaw.json` 和工作区文件列表；如果需要调整策略，请前往系统设置修改配置。" />
      </p>
    </Card>
  );
}

function SelectedFile({ state }: { state: MemoryPageState }) {
  const { selected, draft, exists, reading, locked, editor, overview, saveOutcome } = state.workspace;
  if (!selected) return null;
  const name = selected.name;
  const workspacePath =
    selected.workspacePath || overview?.workspaces.find((entry) => entry.agentId === selected.agentId)?.workspacePath;
  const dirty = isDirty(draft);
  let badge: string;
  if (reading) badge = "读取中";
  else if (draft.saving) badge = "自动保存中";
  else if (exists) badge = dirty ? "待保存" : "已同步";
  else badge = "未创建";
  return (
    <div className="space-y-3 rounded-xl border border-[var(--border-secondary)] p-4" data-testid="memory-file">
      <div className="flex flex-wrap items-center gap-2">
        <FileText size={16} className="text-accent" />
        <p className="text-sm font-semibold text-[var(--text-primary)]">{name}</p>
        <span className="text-xs text-[var(--text-secondary)]">{workspaceLabel(selected)}</span>
        <StatusBadge>{selected.category}</StatusBadge>
        <StatusBadge tone={exists ? "success" : "warning"}>{exists ? "存在" : "缺失"}</StatusBadge>
      </div>
      <Muted>{memoryFileDescription(selected)}</Muted>
      <div className="space-y-1 break-all text-xs text-[var(--text-tertiary)]">
        <p>Workspace: {workspacePath || "未知"}</p>
        <p>文件路径: {selected.relativePath || draft.path || selected.path}</p>
      </div>
      {draft.error && <Notice tone="error">{draft.error}</Notice>}
      {reading && <Muted>正在读取文件内容...</Muted>}
      {exists ? (
        <ExpandableTextEditor
          value={draft.content}
          onChange={editor.type}
          onBlur={editor.blur}
          onSave={editor.saveFromDialog}
          readOnly={locked}
          saving={draft.saving}
          saveDisabled={locked || draft.saving || !dirty}
          placeholder={`在这里编辑 ${name} 的内容...`}
          dialogTitle={locked ? `查看${name}` : `编辑${name}`}
          expandButtonTitle={locked ? "查看" : "编辑"}
        />
      ) : (
        <div className="space-y-2 rounded-lg border border-dashed border-[var(--border-primary)] p-4 text-sm">
          <p className="font-medium text-[var(--text-primary)]">当前 workspace 中还没有 {name}</p>
          <Muted>点击下方按钮创建文件，创建后即可直接编辑，并在失焦时自动保存。</Muted>
          {locked && <Notice tone="warning">当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。</Notice>}
          <Button disabled={draft.saving || locked} onClick={editor.create}>
            {draft.saving ? <Loader2 size={15} className="animate-spin" /> : <FilePlus2 size={15} />}
            {draft.saving ? "创建中..." : `创建 ${name}`}
          </Button>
        </div>
      )}
      <div className="flex flex-wrap items-center justify-between gap-2 text-xs text-[var(--text-secondary)]">
        <span>
          {locked
            ? "当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。"
            : exists
              ? "失焦后自动保存到当前 workspace 中的同名记忆文件。"
              : "根目录记忆文件缺失时可直接在这里创建；已有文件支持放大弹窗编辑。"}
        </span>
        <span className="flex flex-wrap items-center gap-2">
          {locked && <StatusBadge tone="warning">统一文件锁</StatusBadge>}
          <StatusBadge
            tone={badge === "待保存" ? "warning" : badge === "已同步" ? "success" : "neutral"}
            testId="memory-file-badge"
          >
            {badge}
          </StatusBadge>
          <Outcome of={saveOutcome} compact testId="memory-save-notice" />
        </span>
      </div>
    </div>
  );
}

export function WorkspaceFilesCard({ state }: { state: MemoryPageState }) {
  const workspace = state.workspace;
  const { overview, loading, error, files, selected, select, openConfigDir, openWorkspace } = workspace;
  let body: ReactNode;
  if (error) body = <Notice tone="error">{error}</Notice>;
  else if (loading && !overview) body = <Loading>正在读取工作区文件...</Loading>;
  else if (files.length === 0) body = <Muted>暂未发现 Memory 工作区文件。</Muted>;
  else
    body = (
      <div className="space-y-3">
        <label className="block space-y-1.5 text-sm">
          <span className="font-medium text-[var(--text-primary)]">选择文件</span>
          <Select value={selected?.path ?? ""} onChange={(event) => select(event.target.value)}>
            {files.map((file) => (
              <option key={file.path} value={file.path}>
                {`${file.agentName || file.agentId || "main"} · ${file.name} · ${
                  (file.path === selected?.path ? workspace.exists : file.exists) ? "已存在" : "未创建"
                }`}
              </option>
            ))}
          </Select>
        </label>
        <p className="text-xs text-[var(--text-tertiary)]">
          统一文件锁已迁移到设置页配置；命中名单的记忆文件会在这里自动只读。根记忆文件现在按各个 agent 的 workspace
          分开解析。
        </p>
        <SelectedFile state={state} />
      </div>
    );
  return (
    <Card titleId="memory-files-title">
      <CardHeader
        id="memory-files-title"
        icon={FolderOpen}
        title="工作区文件"
        description="每个 agent 的 workspace 都会单独展示 `MEMORY.md`、`dreams.md` 和 `memory/` 子目录文件。"
        actions={
          <ToolButton
            icon={RefreshCw}
            label="刷新列表"
            spinning={loading}
            disabled={loading}
            onClick={() => void workspace.reload()}
          />
        }
      />
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3 rounded-xl bg-[var(--bg-input)] px-4 py-3 dark:bg-white/5">
        <div className="min-w-0 text-sm">
          <p className="text-xs text-[var(--text-secondary)]">配置目录</p>
          {loading && !overview && !error ? (
            // No path and no counts before the list has answered.
            <div aria-hidden className="mt-1 space-y-2">
              <div className="h-5 w-64 max-w-full animate-pulse rounded bg-[var(--border-secondary)] dark:bg-white/10" />
              <div className="h-4 w-48 max-w-full animate-pulse rounded bg-[var(--border-secondary)] dark:bg-white/10" />
            </div>
          ) : (
            <>
              <p className="break-all font-mono text-[var(--text-primary)]">{overview?.configDir || "暂未读取"}</p>
              <p className="mt-1 text-xs text-[var(--text-secondary)]">
                已发现 {overview?.workspaces.length ?? 0} 个 workspace，文件总数 {files.length}。
              </p>
            </>
          )}
        </div>
        <div className="flex shrink-0 flex-col items-end gap-1.5">
          <div className="flex gap-2">
            <Button variant="secondary" disabled={!overview?.configDir} onClick={() => void openConfigDir.run("files")}>
              打开配置目录
            </Button>
            <Button variant="secondary" disabled={!workspace.workspaceDir} onClick={() => void openWorkspace.run()}>
              打开当前 Workspace
            </Button>
          </div>
          <Outcome of={openConfigDir} when={(from) => from === "files"} compact />
          <Outcome of={openWorkspace} compact />
        </div>
      </div>
      {body}
    </Card>
  );
}
