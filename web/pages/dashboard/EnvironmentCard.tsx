import { Box, Cpu, FolderCog, Layers, Loader2, RefreshCw, Wrench } from "lucide-react";
import { type ReactNode, useSyncExternalStore } from "react";
import { Button } from "../../frame/Button";
import type { InstallTask, UpdateTask } from "../../frame/frameState";
import { Card, CardHeader } from "../../frame/ui/Card";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { logStore } from "../../lib/logStore";
import type { EnvironmentStatus } from "../../lib/types";
import { nodeState, nodeUsable, openclawLines, systemTiles, updateVerb } from "./environment";
import { progressOf, taskStart } from "./installProgress";
import { RECHECK_TEXT, type EnvironmentControl } from "./useEnvironment";

interface EnvironmentCardProps {
  env: EnvironmentStatus | null;
  control: EnvironmentControl;
  installingTask: InstallTask | null;
  updatingTask: UpdateTask | null;
}

const TASK_TITLES = { nodejs: "Node.js Runtime", openclaw: "OpenClaw" } as const;

export const ENVIRONMENT_TITLE_ID = "environment-card-title";

const LINE_TONES = {
  ok: "text-green-600 dark:text-green-400",
  caution: "text-amber-600 dark:text-amber-400",
  failed: "text-red-600 dark:text-red-400",
};

function Cell({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <td className={`px-4 py-3 align-top [overflow-wrap:anywhere] ${className}`}>{children}</td>;
}

function NoAction({ children = "无需操作" }: { children?: ReactNode }) {
  return <span className="text-sm text-[var(--text-tertiary)]">{children}</span>;
}

function useLogEntries() {
  return useSyncExternalStore(
    (listener) => logStore.subscribe(listener),
    () => logStore.idCounter,
  );
}

/** The bar of a running install or update, moved by the installer's progress lines. */
function TaskProgress({ title }: { title: string }) {
  useLogEntries();
  const { current, steps, lastLine } = progressOf(logStore.logs, taskStart());
  const percent = current?.percent ?? 0;
  return (
    <div
      className="mt-4 rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-input)] dark:bg-white/5 px-4 py-3"
      data-testid="install-progress"
    >
      <div className="flex items-center justify-between gap-3 text-sm">
        <span className="flex min-w-0 items-center gap-2 font-medium text-[var(--text-primary)]">
          <Loader2 size={15} className="shrink-0 animate-spin text-accent" />
          <span className="truncate">
            {title}
            {current ? ` · 第 ${steps} 步：${current.label}` : " · 正在准备..."}
          </span>
        </span>
        <span className="shrink-0 font-mono text-xs text-[var(--text-secondary)]">{current ? `${percent}%` : ""}</span>
      </div>
      <div
        className="mt-2 h-2 overflow-hidden rounded-full bg-[var(--bg-elevated)]"
        role="progressbar"
        aria-label={`${title}进度`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div
          className="h-full rounded-full bg-accent transition-[width] duration-300"
          style={{ width: `${percent}%` }}
        />
      </div>
      {lastLine && (
        <div className="mt-2 truncate text-xs text-[var(--text-secondary)]" title={lastLine}>
          {lastLine}
        </div>
      )}
    </div>
  );
}

const TILE_ICONS = [Cpu, Box, Layers, FolderCog];

export function EnvironmentCard({ env, control, installingTask, updatingTask }: EnvironmentCardProps) {
  const { updateCheck, checkingUpdate, prompt, checkingConfig, systemInfo, recheck, repair } = control;
  const repairing = repair.busy;
  const installing = installingTask !== null;
  const updating = updatingTask !== null;
  const node = nodeState(env);
  const verb = updateVerb(updateCheck);
  const openclawInstalled = env?.openclaw_installed === true;

  let openclawAction: ReactNode;
  if (!openclawInstalled) {
    openclawAction = (
      <Button onClick={() => void control.installOpenclaw()} disabled={installing}>
        {installingTask === "openclaw" && <Loader2 size={15} className="animate-spin" />}
        {installingTask === "openclaw" ? "安装中..." : "一键安装"}
      </Button>
    );
  } else if (prompt) {
    openclawAction = (
      <Button onClick={() => void repair.run()} disabled={repairing || checkingConfig || installing || updating}>
        {repairing ? <Loader2 size={15} className="animate-spin" /> : <Wrench size={15} />}
        {repairing ? "修复中..." : prompt.repairLabel}
      </Button>
    );
  } else if (updateCheck?.update_available) {
    openclawAction = (
      <Button onClick={() => void control.updateOpenclaw()} disabled={installing || updating}>
        {updatingTask === "openclaw" && <Loader2 size={15} className="animate-spin" />}
        {updatingTask === "openclaw" ? `${verb}中...` : `立即${verb}`}
      </Button>
    );
  } else if (checkingUpdate) {
    openclawAction = <NoAction>检查更新中...</NoAction>;
  } else if (checkingConfig) {
    openclawAction = <NoAction>检查配置中...</NoAction>;
  } else {
    openclawAction = <NoAction />;
  }

  const runningTask = installingTask ? TASK_TITLES[installingTask] : updatingTask ? `OpenClaw Core ${verb}` : null;
  // openclawLines gives the installed version, then the latest one (the update check's failure
  // in its place), then the configuration's word.
  const checkFailed = !checkingUpdate && !updateCheck?.latest_version && Boolean(updateCheck?.error);
  const lineTone = (index: number) => {
    if (index === 1 && checkFailed) return LINE_TONES.failed;
    return prompt ? LINE_TONES.caution : LINE_TONES.ok;
  };

  return (
    <Card titleId={ENVIRONMENT_TITLE_ID}>
      <CardHeader
        id={ENVIRONMENT_TITLE_ID}
        title="环境与依赖"
        actions={
          <Button variant="secondary" onClick={() => void recheck.run()} disabled={recheck.busy}>
            <RefreshCw size={15} className={recheck.busy ? "animate-spin" : ""} />
            重新检测
          </Button>
        }
      />

      <div className="overflow-hidden rounded-xl border border-[var(--border-secondary)]">
        <table className="w-full text-left text-sm">
          <thead className="bg-[var(--bg-input)] dark:bg-white/5 text-xs text-[var(--text-secondary)]">
            <tr>
              <th className="w-40 px-4 py-2.5 font-medium">组件名称</th>
              <th className="px-4 py-2.5 font-medium">当前状态</th>
              <th className="w-36 px-4 py-2.5 text-right font-medium">操作</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-[var(--border-secondary)] text-[var(--text-primary)]">
            <tr data-testid="row-node">
              <Cell className="whitespace-nowrap font-medium">Node.js Runtime</Cell>
              <Cell className={node.ok ? "text-green-600 dark:text-green-400" : "text-red-600 dark:text-red-400"}>
                {node.text}
              </Cell>
              <Cell className="whitespace-nowrap text-right">
                {nodeUsable(env) ? (
                  <NoAction />
                ) : (
                  <Button onClick={() => void control.installNode()} disabled={installing}>
                    {installingTask === "nodejs" && <Loader2 size={15} className="animate-spin" />}
                    {installingTask === "nodejs" ? "处理中..." : "一键处理"}
                  </Button>
                )}
              </Cell>
            </tr>
            <tr data-testid="row-openclaw">
              <Cell className="whitespace-nowrap font-medium">OpenClaw Core</Cell>
              {openclawInstalled ? (
                <Cell>
                  {openclawLines({ env, check: updateCheck, checkingUpdate, checkingConfig, prompt }).map(
                    (line, index) => (
                      <div key={line} className={lineTone(index)}>
                        {line}
                      </div>
                    ),
                  )}
                </Cell>
              ) : (
                <Cell className="text-red-600 dark:text-red-400">⚠ 未安装</Cell>
              )}
              <Cell className="whitespace-nowrap text-right">{openclawAction}</Cell>
            </tr>
          </tbody>
        </table>
      </div>

      {recheck.busy ? (
        <Notice className="mt-4" testId="environment-message">
          {RECHECK_TEXT}
        </Notice>
      ) : repair.outcome ? (
        <Outcome of={repair} className="mt-4" testId="environment-message" />
      ) : (
        control.taskNotice && (
          <Notice className="mt-4" tone={control.taskNotice.failed ? "error" : "neutral"} testId="environment-message">
            {control.taskNotice.text}
          </Notice>
        )
      )}
      {runningTask && <TaskProgress title={runningTask} />}

      <h3 className="mb-3 mt-6 text-sm font-semibold text-[var(--text-primary)]">系统信息</h3>
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        {systemTiles(systemInfo).map((tile, index) => {
          const Icon = TILE_ICONS[index];
          return (
            <div
              key={tile.label}
              className="min-w-0 rounded-xl bg-[var(--bg-input)] dark:bg-white/5 px-4 py-3"
              data-testid={`tile-${tile.label}`}
            >
              <div className="flex items-center gap-1.5 text-xs text-[var(--text-secondary)]">
                <Icon size={13} />
                {tile.label}
              </div>
              <div
                className={`mt-1 text-sm font-medium text-[var(--text-primary)] ${tile.mono ? "truncate font-mono text-xs leading-5" : "break-words"}`}
                title={tile.value}
              >
                {control.readingSystemInfo ? (
                  <Loader2 size={14} className="my-0.5 animate-spin text-[var(--text-tertiary)]" aria-label="读取中" />
                ) : (
                  tile.value
                )}
              </div>
            </div>
          );
        })}
      </div>
    </Card>
  );
}
