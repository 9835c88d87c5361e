// A channel action's result, titled, beside the control that asked: green for
// a success, amber for a save made with the release's warning, red for a
// failure with the error's summary on its own line.

import { AlertTriangle, CheckCircle2, XCircle } from "lucide-react";
import type { Outcome } from "../../lib/useAction";

const TONES: Record<Outcome["tone"], string> = {
  success:
    "border-green-200 bg-green-50 text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-300",
  warning:
    "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200",
  error: "border-red-200 bg-red-50 text-red-800 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300",
};

export function ChannelNotice({
  outcome,
  successTitle = "操作成功",
  failureTitle = "操作失败",
  testId,
  className = "",
}: {
  outcome: Outcome | null;
  successTitle?: string;
  failureTitle?: string;
  testId?: string;
  className?: string;
}) {
  if (!outcome) return null;
  const success = outcome.tone !== "error";
  const [message, ...summary] = success ? [outcome.text] : outcome.text.split("\n");
  return (
    <div
      data-testid={testId}
      role={success ? "status" : "alert"}
      className={`flex items-start gap-3 rounded-xl border px-3 py-2 text-sm ${TONES[outcome.tone]} ${className}`}
    >
      {outcome.tone === "warning" ? (
        <AlertTriangle size={18} className="mt-0.5 shrink-0" />
      ) : success ? (
        <CheckCircle2 size={18} className="mt-0.5 shrink-0" />
      ) : (
        <XCircle size={18} className="mt-0.5 shrink-0" />
      )}
      <div className="min-w-0">
        <div className="font-semibold">{success ? successTitle : failureTitle}</div>
        <div className="break-all">{message}</div>
        {summary.length > 0 && (
          <div className="mt-1 break-all whitespace-pre-line text-red-600 dark:text-red-400">{summary.join("\n")}</div>
        )}
      </div>
    </div>
  );
}
