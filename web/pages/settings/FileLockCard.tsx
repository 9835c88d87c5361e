// "统一文件锁": the lock switch, how many entries are in effect and how many
// files the back end really holds locked, and the dialog that edits the list.

import { FilePlus, ListChecks, Loader2, Lock, RefreshCw, X } from "lucide-react";
import { useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { Outcome } from "../../frame/ui/Outcome";
import { ToolButton } from "../../frame/ui/ToolButton";
import { SettingRow, SettingSwitch } from "./parts";
import type { FileLockView } from "../../frame/fileLock";
import { LOCK_LIST, LOCK_SWITCH, type SettingsState } from "./useSettings";

// Locking asks for the administrator on every desktop; Linux asks through pkexec.
function lockDescription(os: string): string {
  return os === "linux"
    ? "内置关键文件默认受保护，自定义名单可额外补充精确路径。命中规则的文件会被前端只读；在 Linux 上，首次锁定或解锁会通过 pkexec 请求管理员授权。"
    : "内置关键文件默认受保护，自定义名单可额外补充精确路径。命中规则的文件会被前端只读；在 macOS / Windows 上，首次锁定或解锁会触发系统管理员授权。";
}

const chip = "inline-flex items-center gap-1 rounded-full px-2.5 py-1 text-xs";
const plainChip = `${chip} bg-[var(--bg-elevated)] text-[var(--text-secondary)]`;

function LockCounts({ state, view }: { state: SettingsState; view: FileLockView }) {
  // No count before the first read has answered; a failed read counts as no status.
  const reading = state.lockStatus.loading && state.lockStatus.data === undefined;
  const status = state.lockStatus.data;
  const unenforced = status?.items.filter((item) => !item.enforced) ?? [];
  return (
    <div
      className="space-y-3 rounded-xl border border-dashed border-[var(--border-primary)] p-4"
      data-testid="file-lock-counts"
    >
      <p className="text-sm text-[var(--text-primary)]">
        已生效 {view.effectivePaths.length} 条规则，其中内置 {view.builtInPaths.length} 条，自定义{" "}
        {view.protectedPaths.length} 条。
      </p>
      <div className="flex flex-wrap gap-2">
        <span className={plainChip} data-testid="file-lock-enforced">
          真实锁定{" "}
          {reading ? (
            <Loader2 size={12} className="animate-spin" aria-label="正在读取" />
          ) : (
            <>
              {status?.enforced_count ?? 0} / {status ? status.items.length : view.effectivePaths.length}
            </>
          )}
        </span>
        <span className={plainChip}>状态托管 {status?.tracked_count ?? 0}</span>
        {status?.uses_privileged_helper ? (
          <span className={`${chip} bg-amber-500/10 text-amber-600 dark:text-amber-400`}>机制: 高权限 Helper</span>
        ) : (
          <span className={plainChip}>机制: 普通只读锁</span>
        )}
      </div>
      {unenforced.length > 0 && (
        <div className="rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-xs leading-5 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
          <p>仍有 {unenforced.length} 个文件未真正锁住，建议点“刷新状态”确认，或重新执行一次开关操作。</p>
          {unenforced.slice(0, 3).map((item) => (
            <p key={item.path} className="truncate font-mono" title={item.path}>
              {item.path}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}

function LockListDialog({
  state,
  view,
  open,
  onClose,
}: {
  state: SettingsState;
  view: FileLockView;
  open: boolean;
  onClose: () => void;
}) {
  const [entry, setEntry] = useState("");
  const saving = state.lock.busy;
  const add = () => {
    const path = entry.trim();
    if (!path) return;
    setEntry("");
    void state.addLockEntries([path]);
  };
  return (
    <Modal
      isOpen={open}
      onClose={onClose}
      title="管理统一文件锁名单"
      panelClassName="max-w-2xl"
      footer={
        <Button variant="secondary" onClick={onClose}>
          关闭
        </Button>
      }
    >
      <div className="space-y-4 text-sm">
        <p className="text-xs leading-5 text-[var(--text-secondary)]">
          <CodeText text="内置规则不可删除。手动添加时，输入文件名表示锁定 `.openclaw` 下所有同名文件；输入绝对路径表示只锁对应文件。" />
        </p>
        <div className="flex gap-2">
          <Input
            className="font-mono"
            placeholder="输入文件名或绝对路径"
            aria-label="输入文件名或绝对路径"
            value={entry}
            onChange={(event) => setEntry(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !saving) add();
            }}
          />
          <Button disabled={saving} onClick={add}>
            添加
          </Button>
          <Button variant="secondary" disabled={saving} onClick={() => void state.chooseLockFiles.run()}>
            <FilePlus size={15} />
            选择文件
          </Button>
        </div>
        <Outcome of={state.chooseLockFiles} compact />
        <Outcome of={state.lock} when={(_edit, label) => label === LOCK_LIST} compact />
        <div>
          <p className="mb-2 text-xs font-medium text-[var(--text-secondary)]">内置名单</p>
          <div className="flex flex-wrap gap-2">
            {view.builtInPaths.map((path) => (
              <span key={path} className={`${plainChip} font-mono`}>
                {path}
                <span className="font-sans text-[10px] text-[var(--text-tertiary)]">不可删除</span>
              </span>
            ))}
          </div>
        </div>
        <div>
          <p className="mb-2 text-xs font-medium text-[var(--text-secondary)]">自定义名单</p>
          {view.protectedPaths.length === 0 ? (
            <p className="text-xs text-[var(--text-tertiary)]">还没有自定义名单。</p>
          ) : (
            <div className="flex flex-wrap gap-2" data-testid="file-lock-custom">
              {view.protectedPaths.map((path) => (
                <span key={path} className={`${chip} max-w-full bg-accent/10 font-mono text-accent`}>
                  <span className="truncate" title={path}>
                    {path}
                  </span>
                  <button
                    type="button"
                    title="移出名单"
                    aria-label="移出名单"
                    disabled={saving}
                    onClick={() => state.removeLockEntry(path)}
                    className="rounded-full p-0.5 hover:bg-accent/20 disabled:cursor-not-allowed disabled:opacity-50"
                  >
                    <X size={12} />
                  </button>
                </span>
              ))}
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}

export function FileLockCard({ state, view }: { state: SettingsState; view: FileLockView }) {
  const [listOpen, setListOpen] = useState(false);
  const saving = state.lock.busy;
  return (
    <Card titleId="settings-file-lock">
      <CardHeader id="settings-file-lock" title="统一文件锁" icon={Lock} />
      <SettingRow
        title="保护关键记忆与引导文件"
        description={lockDescription(state.os)}
        outcome={<Outcome of={state.lock} when={(_edit, label) => label === LOCK_SWITCH} compact />}
        testId="setting-file-lock"
      >
        <SettingSwitch
          label="保护关键记忆与引导文件"
          checked={view.enabled}
          busy={saving}
          onChange={state.toggleLock}
        />
      </SettingRow>
      <LockCounts state={state} view={view} />
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <ToolButton
          icon={RefreshCw}
          label="刷新状态"
          spinning={state.lockStatus.loading}
          disabled={state.lockStatus.loading}
          onClick={() => void state.lockStatus.reload()}
        />
        <ToolButton icon={ListChecks} label="管理名单" disabled={saving} onClick={() => setListOpen(true)} />
      </div>
      <p className="mt-3 text-xs leading-5 text-[var(--text-tertiary)]">
        <CodeText text="规则说明：只写文件名时，会锁定 `.openclaw` 目录下所有同名文件；写具体路径时，只锁该路径对应的那个文件。" />
      </p>
      <LockListDialog state={state} view={view} open={listOpen} onClose={() => setListOpen(false)} />
    </Card>
  );
}
