import { Check, FolderLock, Globe, Info, KeyRound, type LucideIcon, Network, Puzzle, Server } from "lucide-react";
import type { SecurityIssue } from "../../lib/types";
import { severityStyle } from "./securityView";

const CATEGORY_ICONS: Record<string, LucideIcon> = {
  network: Globe,
  exposure: Network,
  skills: Puzzle,
  auth: KeyRound,
  permissions: FolderLock,
  service: Server,
};

/** One finding: picked for repair by a click when it can be repaired. */
export function SecurityIssueRow({
  issue,
  selected,
  onToggle,
}: {
  issue: SecurityIssue;
  selected: boolean;
  onToggle: (id: string) => void;
}) {
  const style = severityStyle(issue.severity);
  const selectable = issue.fixable && !issue.fixed;
  const Icon = CATEGORY_ICONS[issue.category] ?? Info;
  let box = "border border-[var(--border-primary)] bg-white dark:bg-[var(--bg-card)]";
  if (issue.fixed) box = "bg-green-500 text-white";
  else if (!selectable) box = "bg-[var(--bg-elevated)] border border-[var(--border-secondary)]";
  else if (selected) box = "bg-accent text-white";

  return (
    <div
      data-testid="security-issue"
      data-issue-id={issue.id}
      role={selectable ? "checkbox" : undefined}
      aria-checked={selectable ? selected : undefined}
      tabIndex={selectable ? 0 : undefined}
      onClick={selectable ? () => onToggle(issue.id) : undefined}
      onKeyDown={
        selectable
          ? (event) => {
              if (event.key === " " || event.key === "Enter") {
                event.preventDefault();
                onToggle(issue.id);
              }
            }
          : undefined
      }
      className={`flex items-start gap-3 rounded-xl border border-[var(--border-secondary)] px-4 py-3 ${
        selectable ? "cursor-pointer hover:bg-[var(--bg-card-hover)]" : ""
      }`}
    >
      <span className={`mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded ${box}`}>
        {(issue.fixed || (selectable && selected)) && <Check size={12} strokeWidth={3} />}
      </span>
      <Icon
        size={18}
        className={`mt-0.5 shrink-0 ${issue.fixed ? "text-green-600 dark:text-green-400" : style.tone}`}
      />
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span
            className={`text-sm font-medium ${
              issue.fixed ? "text-[var(--text-tertiary)] line-through" : "text-[var(--text-primary)]"
            }`}
          >
            {issue.title}
          </span>
          {issue.fixed ? (
            <span className="rounded-full bg-green-500/10 px-2 py-0.5 text-xs text-green-600 dark:text-green-400">
              已修复
            </span>
          ) : (
            <span className={`rounded-full px-2 py-0.5 text-xs ${style.badge}`}>{style.label}</span>
          )}
          {!issue.fixable && !issue.fixed && (
            <span className="rounded-full bg-[var(--bg-elevated)] px-2 py-0.5 text-xs text-[var(--text-secondary)]">
              需手动处理
            </span>
          )}
        </div>
        <p className="mt-1 break-words text-xs leading-5 text-[var(--text-secondary)]">{issue.description}</p>
      </div>
    </div>
  );
}
