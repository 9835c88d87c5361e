// The header card: title and switch with its answer, the switched-off and
// error blocks with their way out, the status cards and advice, the re-index
// with its result, and the raw status.

import { Brain, FolderOpen, Loader2, Power, RefreshCw, Wrench } from "lucide-react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { GatewayDownActions } from "../../frame/ui/GatewayDownActions";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { ToolButton } from "../../frame/ui/ToolButton";
import { useNavigation } from "../../frame/frameState";
import { isGatewayDown, memoryAdvice, PROBE_PENDING, statusCards } from "./memoryStatus";
import type { MemoryPageState } from "./useMemoryPage";

function SearchSwitch({ state }: { state: MemoryPageState }) {
  const on = state.searchEnabled === true;
  const label = on ? "关闭 Memory Search" : "打开 Memory Search";
  // Until the configuration is read the switch waits, neither on nor off.
  const waiting = state.searchEnabled === null;
  const busy = state.toggle.busy || (waiting && state.status.loading);
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={label}
      disabled={state.toggle.busy || waiting}
      onClick={state.toggleSearch}
      className="inline-flex shrink-0 items-center gap-2 disabled:cursor-not-allowed disabled:opacity-60"
    >
      {busy && <Loader2 size={14} className="animate-spin text-[var(--text-secondary)]" />}
      <span
        className={`relative inline-flex h-6 w-11 rounded-full transition-colors ${
          on ? "bg-accent" : "bg-[var(--border-primary)] dark:bg-[var(--bg-elevated)]"
        }`}
      >
        <span
          className={`absolute top-1 h-4 w-4 rounded-full bg-white shadow transition-transform ${
            on ? "translate-x-6" : "translate-x-1"
          }`}
        />
      </span>
    </button>
  );
}

function StatusError({ state }: { state: MemoryPageState }) {
  const error = state.status.error!;
  const { repair } = state;
  return (
    <div
      className="space-y-3 rounded-xl border border-red-200 bg-red-50 p-4 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
      role="alert"
      data-testid="memory-status-error"
    >
      <p className="font-medium">当前无法读取 Memory 状态</p>
      <p className="whitespace-pre-wrap break-all">
        <CodeText text={error} />
      </p>
      {state.status.pluginProblem && (
        <div className="flex flex-wrap items-center gap-3">
          <Button disabled={repair.busy} onClick={() => void repair.run()}>
            {repair.busy ? <Loader2 size={15} className="animate-spin" /> : <Wrench size={15} />}
            快速启用 Memory CLI
          </Button>
          <Outcome of={repair} compact testId="memory-repair-outcome" />
        </div>
      )}
      {isGatewayDown(error) && <GatewayDownActions start={state.start} />}
    </div>
  );
}

function Advice({ state }: { state: MemoryPageState }) {
  const { navigateTo } = useNavigation();
  const advice = memoryAdvice(state.status.summary, state.status.probing);
  if (!advice) return null;
  return (
    <div
      className="space-y-2 rounded-xl border border-amber-200 bg-amber-50 p-4 text-sm text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200"
      data-testid="memory-advice"
    >
      <p className="font-medium">{advice.title}</p>
      {advice.lines.map((line) => (
        <p key={line} className="leading-6">
          <CodeText text={line} />
        </p>
      ))}
      {(advice.missingProvider || advice.missingFiles) && (
        <div className="flex flex-wrap items-center gap-2 pt-1">
          {advice.missingProvider && (
            <Button variant="secondary" onClick={() => navigateTo("ai")}>
              去配置
            </Button>
          )}
          {advice.missingFiles && (
            <Button variant="secondary" onClick={() => void state.workspace.openConfigDir.run("advice")}>
              <FolderOpen size={15} />
              打开配置目录
            </Button>
          )}
          <Outcome of={state.workspace.openConfigDir} when={(from) => from === "advice"} compact />
        </div>
      )}
    </div>
  );
}

function Cards({ state }: { state: MemoryPageState }) {
  const { summary, loading, error, probing } = state.status;
  if (summary.entries.length === 0) {
    if (loading)
      return (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4" aria-hidden>
          {[0, 1, 2, 3].map((key) => (
            <div key={key} className="h-[72px] animate-pulse rounded-xl bg-[var(--bg-input)] dark:bg-white/5" />
          ))}
        </div>
      );
    // Switched off there is no status to read: the block above says so.
    if (error || state.searchEnabled === false) return null;
    return (
      <p className="text-sm text-[var(--text-secondary)]">暂未读取到 Memory 状态，可点击右下角“刷新状态”重新获取。</p>
    );
  }
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6" data-testid="memory-status-cards">
      {statusCards(summary, probing).map(([label, value]) => {
        const pending = value === PROBE_PENDING;
        return (
          <div key={label} className="rounded-xl border border-[var(--border-secondary)] px-4 py-3" aria-busy={pending}>
            <p className="text-xs text-[var(--text-secondary)]">{label}</p>
            <p
              className={`mt-1 flex items-center gap-1.5 text-base ${
                pending ? "text-[var(--text-secondary)]" : "font-semibold text-[var(--text-primary)]"
              }`}
              data-testid={`memory-card-${label}`}
            >
              {pending && <Loader2 size={14} className="animate-spin" aria-hidden />}
              {value}
            </p>
          </div>
        );
      })}
    </div>
  );
}

function rawText(status: unknown): string {
  try {
    return JSON.stringify(status, null, 2);
  } catch {
    return String(status);
  }
}

export function StatusCard({ state }: { state: MemoryPageState }) {
  const { status, index, repair, start } = state;
  return (
    <Card titleId="memory-title">
      <CardHeader
        id="memory-title"
        icon={Brain}
        title="记忆中心"
        description="保留你们当前产品风格，把官方 `openclaw memory` 的状态、索引、搜索和提升流程收口到桌面端。"
        actions={
          <div className="flex min-w-0 items-center justify-end gap-3">
            <Outcome of={state.toggle} compact testId="memory-switch-outcome" className="max-w-xs" />
            <SearchSwitch state={state} />
          </div>
        }
      />
      <div className="space-y-4">
        {state.searchEnabled === false && !status.error && (
          <Notice tone="warning" testId="memory-search-off">
            <p className="font-medium">Memory Search 当前已关闭</p>
            <p>索引重建、记忆搜索、提升候选等依赖 Memory Search 的功能已经临时禁用。先打开页头里的开关，再继续操作。</p>
            <div className="pt-2">
              <Button variant="secondary" disabled={state.toggle.busy} onClick={state.toggleSearch}>
                {state.toggle.busy ? <Loader2 size={15} className="animate-spin" /> : <Power size={15} />}
                打开 Memory Search
              </Button>
            </div>
          </Notice>
        )}
        {status.error ? (
          <StatusError state={state} />
        ) : (
          // The block that offered the way out has gone with the error: its answer stays in its place.
          <>
            <Outcome of={repair} testId="memory-repair-outcome" />
            <Outcome of={start} />
          </>
        )}
        <Cards state={state} />
        <Advice state={state} />
        {index.action.busy && <Notice>正在重建 Memory 索引，完成后会自动刷新状态和工作区摘要。</Notice>}
        <div className="flex flex-wrap items-center justify-end gap-2">
          <Outcome of={index.action} compact testId="memory-index-result" className="mr-auto" />
          <ToolButton
            icon={RefreshCw}
            label="刷新状态"
            spinning={status.loading}
            disabled={status.loading || state.toggle.busy}
            onClick={() => void status.reload()}
          />
          <Button disabled={index.action.busy || !state.operationsEnabled} onClick={index.run}>
            {index.action.busy && <Loader2 size={15} className="animate-spin" />}
            强制重建索引
          </Button>
        </div>
        {status.status !== null && (
          <details className="rounded-xl border border-[var(--border-secondary)] px-4 py-3 text-sm">
            <summary className="cursor-pointer text-[var(--text-secondary)]">查看原始状态 JSON</summary>
            <pre className="mt-3 max-h-80 overflow-auto whitespace-pre-wrap break-all font-mono text-xs text-[var(--text-primary)]">
              {rawText(status.status)}
            </pre>
          </details>
        )}
      </div>
    </Card>
  );
}
