// What the newest run of an action left, shown beside the control that asked:
// a success, a warning (saved, with a caution) or a failure line, nothing while none. `compact` is the one-line
// form for a toolbar or a card's button row; otherwise it is a notice.
// While a run waits for OpenClaw's own validation of its save, that line
// stands there instead (ReleaseCheckLine).
// With `when`, it shows only for a run whose arguments pass (the card that asked);
// with `headings`, the line stands under its heading ("操作成功" / "操作失败").
// The line is named by its words, so that assistive technology reads them and
// not a bare status with its close button.

import { AlertTriangle, CheckCircle2, Loader2, X } from "lucide-react";
import { useId } from "react";
import type { Outcome as ActionOutcome } from "../../lib/useAction";
import { CodeText } from "./CodeText";
import { Notice } from "./Notice";

export interface OutcomeSource<A extends unknown[] = unknown[]> {
  outcome: ActionOutcome | null;
  outcomeArgs?: A | null;
  /** The run under way: its arguments, and the line it waits with. */
  pending?: A | null;
  progress?: string | null;
  clearOutcome?: () => void;
}

/** The line of a save that waits for OpenClaw's own validation, with its spinner. */
export function ReleaseCheckLine({ text, className = "" }: { text: string; className?: string }) {
  return (
    <span
      role="status"
      data-testid="release-check"
      className={`inline-flex min-w-0 items-center gap-1.5 text-xs leading-5 text-[var(--text-secondary)] ${className}`}
    >
      <Loader2 size={14} className="shrink-0 animate-spin" />
      <span className="min-w-0">{text}</span>
    </span>
  );
}

export function Outcome<A extends unknown[]>({
  of,
  when,
  compact = false,
  className = "",
  testId,
  headings,
}: {
  of: OutcomeSource<A>;
  when?: (...args: A) => boolean;
  compact?: boolean;
  className?: string;
  testId?: string;
  headings?: { done: string; failed: string };
}) {
  const { outcome, progress } = of;
  const wordsId = useId();
  if (progress) {
    if (when && !(of.pending && when(...of.pending))) return null;
    return <ReleaseCheckLine text={progress} className={compact ? className : `${className} py-1`} />;
  }
  if (!outcome) return null;
  if (when && !(of.outcomeArgs && when(...of.outcomeArgs))) return null;
  const failed = outcome.tone === "error";
  const warned = outcome.tone === "warning";
  if (!compact) {
    return (
      <Notice tone={outcome.tone} className={className} testId={testId} labelledBy={wordsId}>
        <span id={wordsId}>
          <CodeText text={outcome.text} />
        </span>
      </Notice>
    );
  }
  const Icon = failed || warned ? AlertTriangle : CheckCircle2;
  const color = failed
    ? "text-red-600 dark:text-red-400"
    : warned
      ? "text-amber-700 dark:text-amber-300"
      : "text-emerald-600 dark:text-emerald-400";
  return (
    <span
      role={failed ? "alert" : "status"}
      aria-labelledby={wordsId}
      data-testid={testId}
      className={`inline-flex min-w-0 items-start gap-1.5 text-xs leading-5 ${color} ${className}`}
    >
      <Icon size={14} className="mt-0.5 shrink-0" />
      <span id={wordsId} className="min-w-0 whitespace-pre-wrap break-all">
        {headings && <span className="block font-semibold">{failed ? headings.failed : headings.done}</span>}
        <CodeText text={outcome.text} />
      </span>
      {of.clearOutcome && (
        <button
          type="button"
          aria-label="关闭提示"
          className="mt-0.5 shrink-0 rounded opacity-60 hover:opacity-100"
          onClick={of.clearOutcome}
        >
          <X size={12} />
        </button>
      )}
    </span>
  );
}
