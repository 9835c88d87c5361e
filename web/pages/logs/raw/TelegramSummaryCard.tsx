import { MessageCircleWarning } from "lucide-react";
import { CodeText } from "../../../frame/ui/CodeText";
import { showTimeStamps } from "./rawEntries";
import type { TelegramSummary } from "./telegram";
import { TONE_CLASSES } from "./tones";

export function TelegramSummaryCard({ summary }: { summary: TelegramSummary }) {
  return (
    <section
      className="rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-4 shadow-[var(--shadow-card)]"
      data-testid="telegram-summary"
    >
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="flex items-start gap-2">
          <MessageCircleWarning size={18} className="mt-0.5 shrink-0 text-sky-500" />
          <div>
            <h3 className="text-sm font-semibold text-[var(--text-primary)]">Telegram 群聊排查摘要</h3>
            <p className="mt-0.5 text-xs text-[var(--text-secondary)]">
              <CodeText text="基于当前打开的 OpenClaw 运行日志自动归纳，不需要修改上游 `openclaw` 源码。" />
            </p>
          </div>
        </div>
        <span className="rounded-full bg-[var(--bg-elevated)] px-2 py-0.5 text-xs text-[var(--text-secondary)]">
          最近 {summary.window} 条窗口
        </span>
      </div>
      {summary.findings.length > 0 && (
        <ul className="mt-3 space-y-2">
          {summary.findings.map((finding) => (
            <li key={finding.id} className={`rounded-lg border px-3 py-2 ${TONE_CLASSES[finding.tone]}`}>
              <div className="text-sm font-medium">{finding.title}</div>
              <p className="mt-1 text-xs leading-5 opacity-90">{finding.description}</p>
              {finding.evidence !== null && (
                <p className="mt-1 break-words font-mono text-xs opacity-80">
                  证据：{showTimeStamps(finding.evidence)}
                </p>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
