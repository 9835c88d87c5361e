// "高级设置" (the state folder in the file manager) and "危险操作" (uninstall,
// with its confirmation dialog).

import { AlertTriangle, FolderCog, FolderOpen, Loader2, Trash2 } from "lucide-react";
import { Button } from "../../frame/Button";
import { Modal } from "../../frame/Modal";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { Outcome } from "../../frame/ui/Outcome";
import type { Action } from "../../lib/useAction";
import { fileManagerName } from "./storageView";
import type { UninstallState } from "./useUninstall";

export function AdvancedCard({ os, openConfigDir }: { os: string; openConfigDir: Action<[], unknown> }) {
  return (
    <Card titleId="settings-advanced">
      <CardHeader id="settings-advanced" title="高级设置" icon={FolderCog} />
      <div className="flex items-center justify-between gap-6">
        <div className="min-w-0">
          <p className="text-sm font-medium text-[var(--text-primary)]">打开配置目录</p>
          <p className="mt-1 font-mono text-xs text-[var(--text-tertiary)]">~/.openclaw</p>
        </div>
        <Button variant="secondary" disabled={openConfigDir.busy} onClick={() => void openConfigDir.run()}>
          <FolderOpen size={15} />在{fileManagerName(os)}中打开
        </Button>
      </div>
      <Outcome of={openConfigDir} compact className="mt-2" />
    </Card>
  );
}

export function DangerCard({ uninstall }: { uninstall: UninstallState }) {
  return (
    <section
      className="rounded-2xl border border-red-300 bg-[var(--bg-card)] p-6 shadow-[var(--shadow-card)] dark:border-red-500/40"
      aria-labelledby="settings-danger"
    >
      <CardHeader
        id="settings-danger"
        title="危险操作"
        icon={AlertTriangle}
        iconClassName="bg-red-500/10 text-red-600 dark:text-red-400"
      />
      <div className="flex items-center justify-between gap-6">
        <div className="min-w-0">
          <p className="text-sm font-medium text-[var(--text-primary)]">卸载 OpenClaw</p>
          <p className="mt-1 text-xs text-[var(--text-secondary)]">
            删除系统中的核心服务、数据和所有配置，此操作不可撤销。
          </p>
        </div>
        <Button variant="danger" onClick={uninstall.show}>
          <Trash2 size={15} />
          卸载程序
        </Button>
      </div>
    </section>
  );
}

function Option({
  checked,
  disabled,
  title,
  text,
  onChange,
}: {
  checked: boolean;
  disabled: boolean;
  title: string;
  text: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-3 rounded-lg border border-[var(--border-secondary)] p-3">
      <input
        type="checkbox"
        className="mt-1"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>
        <span className="block text-sm font-medium text-[var(--text-primary)]">
          <CodeText text={title} />
        </span>
        <span className="block text-xs text-[var(--text-secondary)]">
          <CodeText text={text} />
        </span>
      </span>
    </label>
  );
}

export function UninstallDialog({ uninstall }: { uninstall: UninstallState }) {
  const { result, running } = uninstall;
  return (
    <Modal
      isOpen={uninstall.open}
      onClose={uninstall.close}
      title={<span className="text-red-600 dark:text-red-400">确认卸载</span>}
      hideCloseButton={running}
      footer={
        result ? undefined : (
          <>
            <Button variant="secondary" disabled={running} onClick={uninstall.close}>
              取消
            </Button>
            <Button variant="danger" disabled={running} onClick={uninstall.confirm}>
              {running && <Loader2 size={15} className="animate-spin" />}
              {running ? "正在卸载..." : "确定卸载"}
            </Button>
          </>
        )
      }
    >
      {result ? (
        <div
          className={`space-y-2 rounded-xl border p-4 text-sm ${
            result.success
              ? "border-green-200 bg-green-50 text-green-700 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-300"
              : "border-red-200 bg-red-50 text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
          }`}
          data-testid="uninstall-result"
        >
          <p className="font-semibold">{result.message}</p>
          {result.error && <p className="font-mono text-xs whitespace-pre-wrap break-all">{result.error}</p>}
          {result.success && <p className="text-xs">对话框将自动关闭...</p>}
        </div>
      ) : (
        <div className="space-y-3 text-sm text-[var(--text-secondary)]">
          <p>确定要卸载 OpenClaw 吗？此操作将：</p>
          <ul className="list-disc space-y-1 pl-5">
            <li>停止并移除所有相关后台服务</li>
            <li>删除 ~/openclaw 下的 OpenClaw Core 程序文件与启动入口</li>
            <li>尝试移除全局 npm 包与停止后台服务</li>
          </ul>
          <Option
            checked={uninstall.options.remove_node_runtime}
            disabled={running}
            title="卸载 Node Runtime"
            text="默认保留 `~/openclaw/.runtime`，勾选后会一起删除"
            onChange={(checked) => uninstall.setOption("remove_node_runtime", checked)}
          />
          <Option
            checked={uninstall.options.remove_config_data}
            disabled={running}
            title="清除 `.openclaw` 数据"
            text="默认保留 `~/.openclaw` 下的配置、技能、扩展、日志与缓存"
            onChange={(checked) => uninstall.setOption("remove_config_data", checked)}
          />
        </div>
      )}
    </Modal>
  );
}
