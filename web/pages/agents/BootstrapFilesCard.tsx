// "Bootstrap 文件": the eight workspace files of the agent, read and written at
// once (on leaving the text area, or from the enlarged editor). A file the
// unified lock covers is shown read-only; what a save left shows in the foot
// line. Mount one per agent and saved workspace (keyed by both).

import { Loader2, Lock } from "lucide-react";
import { ExpandableTextEditor } from "../../frame/ExpandableTextEditor";
import type { FileLockView } from "../../frame/fileLock";
import { Select } from "../../frame/Select";
import { Button } from "../../frame/Button";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { isDirty } from "../../lib/useFileDrafts";
import { type BootstrapFileName, bootstrapFiles, fileStatus } from "./bootstrapFiles";
import { CollapsibleCard } from "./CollapsibleCard";
import { useBootstrapFiles } from "./useBootstrapFiles";

export function BootstrapFilesCard({
  agentId,
  workspace,
  lockView,
  workspaceChanged,
  open,
  onToggle,
}: {
  agentId: string;
  workspace: string;
  lockView: FileLockView;
  workspaceChanged: boolean;
  open: boolean;
  onToggle: () => void;
}) {
  const files = useBootstrapFiles({ agentId, workspace, lockView });
  const { selected, state, locked } = files;
  const info = bootstrapFiles.find((file) => file.name === selected)!;
  const { exists, saving } = state;

  let foot: string;
  if (locked) foot = "当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。";
  else if (exists) foot = "失焦后自动保存到当前工作空间中的同名文件。";
  else foot = "下拉菜单里可切换不同 bootstrap 文件，未创建文件需要先手动创建。";

  return (
    <CollapsibleCard
      title="Bootstrap 文件"
      description="这组文件与当前代理的工作空间强关联，会作为上游定义的 bootstrap 上下文参与注入。"
      open={open}
      onToggle={onToggle}
    >
      {workspaceChanged && (
        <Notice tone="warning">
          工作空间路径已修改但尚未保存。请先保存代理配置，再编辑 bootstrap 文件，避免写入旧目录。
        </Notice>
      )}
      <div className="space-y-1.5">
        <label htmlFor="agent-bootstrap-file" className="block text-sm font-medium text-[var(--text-primary)]">
          选择文件
        </label>
        <Select
          id="agent-bootstrap-file"
          className="w-full"
          value={selected}
          onChange={(event) => files.select(event.target.value as BootstrapFileName)}
        >
          {bootstrapFiles.map((file) => (
            <option key={file.name} value={file.name}>
              {`${file.label} · ${file.name} · ${files.exists(file.name) ? "已存在" : "未创建"}`}
            </option>
          ))}
        </Select>
        <p className="text-xs text-[var(--text-tertiary)]">
          统一文件锁已迁移到设置页配置；命中名单的 Bootstrap 文件会在这里自动只读。
        </p>
      </div>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="text-sm font-medium text-[var(--text-primary)]">{selected}</div>
          <div className="text-xs text-[var(--text-secondary)]">{info.description}</div>
        </div>
        <span className="shrink-0 rounded-full bg-[var(--bg-elevated)] px-2.5 py-0.5 text-xs text-[var(--text-secondary)]">
          {exists ? "已创建" : "未创建"}
        </span>
      </div>
      <div className="break-all text-xs text-[var(--text-tertiary)]">
        文件路径: <span className="font-mono">{files.path}</span>
      </div>
      {state.error && <Notice tone="error">{state.error}</Notice>}
      {state.loading ? (
        <div className="flex items-center gap-2 py-6 text-sm text-[var(--text-tertiary)]">
          <Loader2 size={16} className="animate-spin" />
          正在读取文件内容...
        </div>
      ) : exists ? (
        <ExpandableTextEditor
          value={state.content}
          onChange={files.type}
          onBlur={files.blur}
          onSave={files.saveFromDialog}
          disabled={workspaceChanged}
          readOnly={locked}
          saving={saving}
          saveDisabled={locked || workspaceChanged || saving || !isDirty(state)}
          placeholder={`在这里编写 ${selected} 的内容...`}
          dialogTitle={`${locked ? "查看" : "编辑"}${selected}`}
          expandButtonTitle={locked ? "查看" : "编辑"}
        />
      ) : (
        <div className="space-y-2 rounded-xl border border-dashed border-[var(--border-primary)] p-4 text-sm">
          <div className="font-medium text-[var(--text-primary)]">当前工作空间中还没有 {selected}</div>
          <p className="text-xs text-[var(--text-secondary)]">
            先创建这个 bootstrap 文件，创建后即可在下方直接编辑，失焦自动保存。
          </p>
          {locked && (
            <p className="text-xs text-amber-600 dark:text-amber-400">
              当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。
            </p>
          )}
          <Button disabled={workspaceChanged || saving || locked} onClick={files.create}>
            {saving && <Loader2 size={15} className="animate-spin" />}
            {saving ? "创建中..." : `创建 ${selected}`}
          </Button>
        </div>
      )}
      <div className="flex flex-wrap items-center justify-between gap-2 text-xs">
        <span className="text-[var(--text-tertiary)]">{foot}</span>
        <span className="flex flex-wrap items-center gap-2">
          {locked && (
            <span className="inline-flex items-center gap-1 rounded-full bg-amber-500/10 px-2 py-0.5 text-amber-600 dark:text-amber-400">
              <Lock size={11} />
              统一文件锁
            </span>
          )}
          <span
            className="rounded-full bg-[var(--bg-elevated)] px-2 py-0.5 text-[var(--text-secondary)]"
            data-testid="bootstrap-file-status"
          >
            {fileStatus(state)}
          </span>
          <Outcome of={files.saves} compact />
        </span>
      </div>
    </CollapsibleCard>
  );
}
