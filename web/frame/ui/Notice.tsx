// A line of news inside a page: what an action answered (neutral), a success
// (with its check), a caution (warning), or a failure (error, with its icon).

import { AlertTriangle, CheckCircle2 } from "lucide-react";
import type { ReactNode } from "react";

export type NoticeTone = "neutral" | "success" | "warning" | "error";

const TONE_CLASSES: Record<NoticeTone, string> = {
  neutral:
    "rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-input)] dark:bg-white/5 px-4 py-3 text-sm text-[var(--text-primary)]",
  success:
    "flex items-start gap-2 rounded-lg border border-emerald-200 bg-emerald-50 px-3 py-2 text-sm text-emerald-700 dark:border-emerald-500/30 dark:bg-emerald-500/10 dark:text-emerald-300",
  warning:
    "rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-xs leading-5 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200",
  error:
    "flex items-start gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300",
};

const ROLES: Record<NoticeTone, "status" | "alert" | undefined> = {
  neutral: "status",
  success: "status",
  warning: undefined,
  error: "alert",
};

export function Notice({
  tone = "neutral",
  className = "",
  testId,
  labelledBy,
  children,
}: {
  tone?: NoticeTone;
  className?: string;
  testId?: string;
  /** The element whose words name the notice. */
  labelledBy?: string;
  children: ReactNode;
}) {
  return (
    <div
      className={`${className} ${TONE_CLASSES[tone]}`}
      role={ROLES[tone]}
      aria-labelledby={labelledBy}
      data-testid={testId}
    >
      {tone === "error" || tone === "success" ? (
        <>
          {tone === "error" ? (
            <AlertTriangle size={16} className="mt-0.5 shrink-0" />
          ) : (
            <CheckCircle2 size={16} className="mt-0.5 shrink-0" />
          )}
          <span className="whitespace-pre-wrap break-all">{children}</span>
        </>
      ) : (
        children
      )}
    </div>
  );
}
