import type { LucideIcon } from "lucide-react";

/** A toolbar's small outlined button: icon and label, spinning while its work runs. */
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
