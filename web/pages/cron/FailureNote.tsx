// A run's failure: what it means in Chinese, and OpenClaw's own text under it.

import { failureReason } from "./cronDraft";

export function FailureNote({ text, status }: { text: string; status?: string | null }) {
  return (
    <div
      className="space-y-1 break-all rounded bg-red-500/10 px-2 py-1 text-sm text-red-600 dark:text-red-400"
      data-testid="cron-failure"
    >
      <div className="font-medium">{failureReason(text, status)}</div>
      <div className="font-mono text-xs opacity-90">OpenClaw：{text}</div>
    </div>
  );
}
