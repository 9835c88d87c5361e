import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import type { LogsView } from "./scrollMemory";

const VIEWS: Array<{ id: LogsView; label: string }> = [
  { id: "runtime", label: "聚合日志" },
  { id: "raw", label: "原始日志" },
];

export function ViewSwitch({ view, onChange }: { view: LogsView; onChange: (view: LogsView) => void }) {
  return (
    <div className="inline-flex rounded-lg bg-[var(--bg-input)] p-1 dark:bg-[var(--bg-app)]" role="tablist">
      {VIEWS.map(({ id, label }) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={view === id}
          onClick={() => onChange(id)}
          className={`rounded-md px-3 py-1.5 text-sm transition-colors ${
            view === id
              ? "bg-[var(--bg-card)] font-medium text-[var(--text-primary)] shadow-[var(--shadow-card)] dark:bg-[var(--bg-elevated)]"
              : "text-[var(--text-secondary)] hover:text-[var(--text-primary)]"
          }`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function ToolButton({
  icon: Icon,
  label,
  onClick,
  spinning = false,
  disabled = false,
  tone = "plain",
}: {
  icon: LucideIcon;
  label: string;
  onClick: () => void;
  spinning?: boolean;
  disabled?: boolean;
  tone?: "plain" | "danger";
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={`inline-flex h-9 items-center gap-1.5 rounded-lg border px-3 text-sm transition-colors ${
        tone === "danger"
          ? "border-red-200 text-red-600 hover:bg-red-50 dark:border-red-500/30 dark:text-red-400 dark:hover:bg-red-500/10"
          : "border-[var(--border-primary)] text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
      }`}
    >
      <Icon size={15} className={spinning ? "animate-spin" : undefined} />
      {label}
    </button>
  );
}

/** The view switch and the view's actions above, its filters below. */
export function LogsToolbar({
  switcher,
  actions,
  filters,
}: {
  switcher: ReactNode;
  actions: ReactNode;
  filters: ReactNode;
}) {
  return (
    <div className="space-y-3 border-b border-[var(--border-secondary)] p-4">
      <div className="flex flex-wrap items-center justify-between gap-3">
        {switcher}
        <div className="flex flex-wrap items-center gap-2">{actions}</div>
      </div>
      <div className="flex flex-wrap items-center gap-2">{filters}</div>
    </div>
  );
}
