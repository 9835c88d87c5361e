// A job's last runs, newest as OpenClaw orders them.

import { Modal } from "../../frame/Modal";
import { StateMessage } from "../../frame/ui/StateMessage";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import type { CronRun } from "../../lib/types";
import { formatCronTime, runStatusTone, runTimes } from "./cronDraft";
import { FailureNote } from "./FailureNote";

function resultText(result: unknown): string {
  if (typeof result === "string") return result;
  try {
    return JSON.stringify(result, null, 2) ?? String(result);
  } catch {
    return String(result);
  }
}

export function RunHistoryDialog({
  title,
  open,
  loading,
  error,
  runs,
  onClose,
}: {
  title: string | null | undefined;
  open: boolean;
  loading: boolean;
  /** The failed read, said in the dialog that asked for it. */
  error: string | null;
  runs: CronRun[];
  onClose: () => void;
}) {
  return (
    <Modal isOpen={open} onClose={onClose} title={title === undefined ? "运行历史" : `运行历史 · ${title}`}>
      {loading ? (
        <StateMessage state="loading" text="正在加载运行历史..." />
      ) : error ? (
        <StateMessage state="error" text={error} />
      ) : runs.length === 0 ? (
        <StateMessage state="empty" text="还没有运行历史记录。" />
      ) : (
        <div className="max-h-[60vh] space-y-3 overflow-y-auto">
          {runs.map((run, index) => {
            const { start, end } = runTimes(run);
            return (
              <div
                key={run.runId ?? index}
                className="space-y-2 rounded-lg border border-[var(--border-primary)] p-3 text-sm"
                data-testid="cron-run"
              >
                <div className="flex flex-wrap items-center gap-2">
                  <StatusBadge tone={runStatusTone(run.status)} testId="cron-run-status">
                    <span className="font-semibold">{run.status || "unknown"}</span>
                  </StatusBadge>
                  {run.runId && (
                    <span className="break-all rounded bg-[var(--bg-elevated)] px-1.5 py-0.5 font-mono text-xs text-[var(--text-tertiary)]">
                      {run.runId}
                    </span>
                  )}
                </div>
                <div className="text-[var(--text-secondary)]">
                  <span className="mr-4">开始：{formatCronTime(start)}</span>
                  <span>结束：{formatCronTime(end)}</span>
                </div>
                {run.summary && <div className="rounded bg-[var(--bg-elevated)] px-2 py-1">{run.summary}</div>}
                {run.error && <FailureNote text={run.error} status={run.status} />}
                {run.result !== undefined && run.result !== null && (
                  <pre className="overflow-x-auto rounded bg-slate-900 p-2 font-mono text-xs text-slate-100">
                    {resultText(run.result)}
                  </pre>
                )}
              </div>
            );
          })}
        </div>
      )}
    </Modal>
  );
}
