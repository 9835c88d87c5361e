import { Check, Copy } from "lucide-react";
import type { LogEntry } from "../../../lib/logStore";
import { CollapsibleText } from "../CollapsibleText";
import { clockTime, levelLabel, messageText, sourceChip } from "./runtimeLog";

const LEVEL_CLASSES: Record<LogEntry["level"], string> = {
  debug: "text-[var(--text-tertiary)]",
  info: "text-emerald-600 dark:text-emerald-400",
  warn: "text-amber-600 dark:text-amber-400",
  error: "text-red-600 dark:text-red-400",
};

const ROW_CLASSES: Partial<Record<LogEntry["level"], string>> = {
  warn: "bg-amber-50 dark:bg-amber-500/10",
  error: "bg-red-50 dark:bg-red-500/10",
};

export function RuntimeRow({
  entry,
  expanded,
  onToggle,
  copied,
  onCopy,
}: {
  entry: LogEntry;
  expanded: boolean;
  onToggle: () => void;
  copied: boolean;
  onCopy: () => void;
}) {
  const canCopy = entry.level === "error" || entry.level === "warn";
  return (
    <div
      className={`group flex items-start gap-3 border-b border-[var(--border-secondary)] px-4 py-2 text-xs last:border-b-0 ${ROW_CLASSES[entry.level] ?? ""}`}
      data-level={entry.level}
    >
      <span className="shrink-0 font-mono leading-5 text-[var(--text-tertiary)]">{clockTime(entry.timestamp)}</span>
      <span className={`w-12 shrink-0 font-mono font-semibold leading-5 ${LEVEL_CLASSES[entry.level]}`}>
        {levelLabel(entry)}
      </span>
      <span className="shrink-0 font-mono leading-5 text-[var(--text-secondary)]">[{entry.module}]</span>
      <span className="mt-0.5 shrink-0 rounded bg-[var(--bg-elevated)] px-1.5 text-[11px] leading-4 text-[var(--text-secondary)]">
        {sourceChip(entry.source)}
      </span>
      <CollapsibleText
        text={messageText(entry)}
        expanded={expanded}
        onToggle={onToggle}
        className="flex-1 text-[var(--text-primary)]"
      />
      {canCopy && (
        <button
          type="button"
          title="复制错误片段"
          onClick={onCopy}
          className="inline-flex shrink-0 items-center gap-1 rounded-md px-2 py-0.5 text-[var(--text-secondary)] hover:bg-[var(--bg-elevated)] hover:text-[var(--text-primary)]"
        >
          {copied ? <Check size={13} /> : <Copy size={13} />}
          {copied ? "已复制" : "复制片段"}
        </button>
      )}
    </div>
  );
}
