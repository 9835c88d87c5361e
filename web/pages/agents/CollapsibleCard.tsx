// One section of the agent editor: its head is a button that opens or
// collapses it; what stands under the head (the route chips) shows either way.

import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";
import { Card } from "../../frame/ui/Card";

export function CollapsibleCard({
  title,
  description,
  open,
  onToggle,
  summary,
  children,
}: {
  title: string;
  description: string;
  open: boolean;
  onToggle: () => void;
  /** Shown below the head, also while collapsed. */
  summary?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card padding="none">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-start justify-between gap-4 px-5 py-4 text-left"
      >
        <span className="min-w-0">
          <span className="block text-sm font-semibold text-[var(--text-primary)]">{title}</span>
          <span className="mt-0.5 block text-xs leading-5 text-[var(--text-secondary)]">{description}</span>
        </span>
        <ChevronDown
          size={18}
          className={`mt-0.5 shrink-0 text-[var(--text-tertiary)] transition-transform ${open ? "rotate-180" : ""}`}
        />
      </button>
      {summary && <div className="px-5 pb-4">{summary}</div>}
      {open && <div className="space-y-4 border-t border-[var(--border-secondary)] px-5 py-4">{children}</div>}
    </Card>
  );
}
