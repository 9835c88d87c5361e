import type { ReactNode } from "react";

export type BadgeTone = "neutral" | "success" | "warning" | "danger";

const TONES: Record<BadgeTone, { badge: string; dot: string }> = {
  neutral: { badge: "bg-[var(--bg-elevated)] text-[var(--text-secondary)]", dot: "bg-slate-400" },
  success: { badge: "bg-green-500/10 text-green-600 dark:text-green-400", dot: "bg-green-500" },
  warning: { badge: "bg-amber-500/10 text-amber-600 dark:text-amber-400", dot: "bg-amber-500" },
  danger: { badge: "bg-red-500/10 text-red-600 dark:text-red-400", dot: "bg-red-500" },
};

/** A small rounded state word; with a dot it names a state that holds (running, stopped). */
export function StatusBadge({
  tone = "neutral",
  dot = false,
  testId,
  children,
}: {
  tone?: BadgeTone;
  dot?: boolean;
  testId?: string;
  children: ReactNode;
}) {
  const { badge, dot: dotColour } = TONES[tone];
  if (!dot)
    return (
      <span className={`rounded-full px-2.5 py-0.5 text-xs ${badge}`} data-testid={testId}>
        {children}
      </span>
    );
  return (
    <span
      className={`inline-flex items-center gap-1.5 rounded-full px-2.5 py-0.5 text-xs font-medium ${badge}`}
      data-testid={testId}
    >
      <span className={`h-1.5 w-1.5 rounded-full ${dotColour}`} />
      {children}
    </span>
  );
}
