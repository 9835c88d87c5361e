// The header card: title and switch, the notice, the switched-off and error
// blocks with their way out, the status cards and advice, the re-index, and
// the raw status.

import { Brain, FolderOpen, Loader2, Play, RefreshCw, Wrench } from "lucide-react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { Notice } from "../../frame/ui/Notice";
import { ToolButton } from "../../frame/ui/ToolButton";
import { useNavigation } from "../../frame/frameState";
import { isGatewayDown, memoryAdvice, statusCards } from "./memoryStatus";
import type { MemoryPageState } from "./useMemoryPage";

function SearchSwitch({ state }: { state: MemoryPageState }) {
  const label = state.searchEnabled ? "关闭 Memory Search" : "打开 Memory Search";
  return (
    <button
      type="button"
      role="switch"
      aria-checked={state.searchEnabled}
      aria-label={label}
      title={label}
      disabled={state.switchBusy}
      onClick={() => void state.toggleSearch()}
      className="inline-flex shrink-0 items-center gap-2 disabled:cursor-not-allowed disabled:opacity-60"
    >
      {state.switchBusy && <Loader2 size={14} className="animate-spin text-[var(--text-secondary)]" />}
      <span
        className={`relative inline-flex h-6 w-11 rounded-full transition-colors ${
          state.searchEnabled ? "bg-accent" : "bg-[var(--border-primary)] dark:bg-[var(--bg-elevated)]"
        }`}
      >
        <span
          className={`absolute top-1 h-4 w-4 rounded-full bg-white shadow transition-transform ${
            state.searchEnabled ? "translate-x-6" : "translate-x-1"
          }`}
        />
      </span>
    </button>
  );
}

function StatusError({ state }: { state: MemoryPageState }) {
  const { navigateTo } = useNavigation();
  const error = state.statusError!;
  return (
    <div
      className="space-y-3 rounded-xl border border-red-200 bg-red-50 p-4 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
      role="alert"
      data-testid="memory-status-error"
    >
      <p className="font-medium">当前无法读取 Memory 状态</p>
      <p className="whitespace-pre-wrap break-all">{error}</p>
      {(state.pluginProblem || isGatewayDown(error)) && (
        <div className="flex flex-wrap gap-2">
          {state.pluginProblem && (
            <Button disabled={state.repairBusy} onClick={() => void state.repair()}>
              {state.repairBusy ? <Loader2 size={15} className="animate-spin" /> : <Wrench size={15} />}
              快速启用 Memory CLI
            </Button>
          )}
          {isGatewayDown(error) && (
            <>
              <Button disabled={state.startBusy} onClick={() => void state.startService()}>
                {state.startBusy ? <Loader2 size={15} className="animate-spin" /> : <Play size={15} />}
                启动服务
              </Button>
              <Button variant="secondary" onClick={() => navigateTo("dashboard")}>
                前往仪表盘
              </Button>
              <Button variant="secondary" onClick={() => navigateTo("settings")}>
                检查网页访问设置
              </Button>
            </>
          )}
        </div>
      )}
    </div>
  );
}

function Advice({ state }: { state: MemoryPageState }) {
  const { navigateTo } = useNavigation();
  const advice = memoryAdvice(state.summary);
  if (!advice) return null;
  return (
    <div
      className="space-y-2 rounded-xl border border-amber-200 bg-amber-50 p-4 text-sm text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200"
      data-testid="memory-advice"
    >
      <p className="font-medium">{advice.title}</p>
      {advice.lines.map((line) => (
        <p key={line} className="leading-6">
          {line}
        </p>
      ))}
      {(advice.missingProvider || advice.missingFiles) && (
        <div className="flex flex-wrap gap-2 pt-1">
          {advice.missingProvider && (
            <Button variant="secondary" onClick={() => navigateTo("ai")}>
              去配置
            </Button>
          )}
          {advice.missingFiles && (
            <Button variant="secondary" onClick={() => void state.openConfigDir()}>
              <FolderOpen size={15} />
              打开配置目录
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

function Cards({ state }: { state: MemoryPageState }) {
  if (state.summary.entries.length === 0) {
    if (state.loading)
      return (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4" aria-hidden>
          {[0, 1, 2, 3].map((key) => (
            <div key={key} className="h-[72px] animate-pulse rounded-xl bg-[var(--bg-input)] dark:bg-white/5" />
          ))}
        </div>
      );
    if (state.statusError) return null;
    return (
      <p className="text-sm text-[var(--text-secondary)]">暂未读取到 Memory 状态，可点击右下角“刷新状态”重新获取。</p>
    );
  }
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6" data-testid="memory-status-cards">
      {statusCards(state.summary).map(([label, value]) => (
        <div key={label} className="rounded-xl border border-[var(--border-secondary)] px-4 py-3">
          <p className="text-xs text-[var(--text-secondary)]">{label}</p>
          <p className="mt-1 text-base font-semibold text-[var(--text-primary)]" data-testid={`memory-card-${label}`}>
            {value}
          </p>
        </div>
      ))}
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
  return (
    <Card titleId="memory-title">
      <CardHeader
        id="memory-title"
        icon={Brain}
        title="记忆中心"
        description="保留你们当前产品风格，把官方 `openclaw memory` 的状态、索引、搜索和提升流程收口到桌面端。"
        actions={<SearchSwitch state={state} />}
      />
      <div className="space-y-4">
        {state.notice && (
          <p
            className="rounded-lg border border-green-200 bg-green-50 px-3 py-2 text-sm text-green-700 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-300"
            role="status"
            data-testid="memory-notice"
          >
            {state.notice}
          </p>
        )}
        {!state.searchEnabled && !state.statusError && (
          <Notice tone="warning" testId="memory-search-off">
            <p className="font-medium">Memory Search 当前已关闭</p>
            <p>索引重建、记忆搜索、提升候选等依赖 Memory Search 的功能已经临时禁用。先打开页头里的开关，再继续操作。</p>
          </Notice>
        )}
        {state.statusError && <StatusError state={state} />}
        <Cards state={state} />
        <Advice state={state} />
        {state.index.busy && <Notice>正在重建 Memory 索引，完成后会自动刷新状态和工作区摘要。</Notice>}
        {!state.index.busy && state.index.result && (
          <Notice>
            <span className="whitespace-pre-wrap" data-testid="memory-index-result">
              {state.index.result}
            </span>
          </Notice>
        )}
        <div className="flex flex-wrap justify-end gap-2">
          <ToolButton
            icon={RefreshCw}
            label="刷新状态"
            spinning={state.loading}
            disabled={state.loading || state.switchBusy}
            onClick={() => void state.refreshMemoryStatus()}
          />
          <Button disabled={state.index.busy || !state.operationsEnabled} onClick={() => void state.index.run()}>
            {state.index.busy && <Loader2 size={15} className="animate-spin" />}
            强制重建索引
          </Button>
        </div>
        {state.status !== null && (
          <details className="rounded-xl border border-[var(--border-secondary)] px-4 py-3 text-sm">
            <summary className="cursor-pointer text-[var(--text-secondary)]">查看原始状态 JSON</summary>
            <pre className="mt-3 max-h-80 overflow-auto whitespace-pre-wrap break-all font-mono text-xs text-[var(--text-primary)]">
              {rawText(state.status)}
            </pre>
          </details>
        )}
      </div>
    </Card>
  );
}
