import { ChevronDown, ChevronUp, Copy } from "lucide-react";
import type { ReactNode } from "react";
import { copyText } from "../../../frame/clipboard";
import {
  type ChatDiagnosisCard,
  chatCardSummaryText,
  groupPreview,
  hintOf,
  type ShownTraceEvent,
  TRACE_TYPE_LABELS,
  turnTimeLabel,
} from "./chatCards";
import type { ChatHint } from "./chatEvents";

const HINT_CLASSES: Record<ChatHint["tone"], string> = {
  error: "border-red-200 bg-red-50 text-red-800 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-200",
  warn: "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200",
  info: "border-sky-200 bg-sky-50 text-sky-800 dark:border-sky-500/30 dark:bg-sky-500/10 dark:text-sky-200",
  neutral:
    "border-slate-200 bg-slate-50 text-slate-700 dark:border-slate-500/30 dark:bg-slate-500/10 dark:text-slate-300",
};

const TRACE_TYPE_CLASSES: Record<string, string> = {
  "session.started": "bg-emerald-500/10 text-emerald-700 dark:text-emerald-300",
  "prompt.submitted": "bg-sky-500/10 text-sky-700 dark:text-sky-300",
  "model.completed": "bg-violet-500/10 text-violet-700 dark:text-violet-300",
  "trace.artifacts": "bg-amber-500/10 text-amber-700 dark:text-amber-300",
  "session.ended": "bg-slate-500/15 text-slate-700 dark:text-slate-300",
};
const OTHER_TYPE_CLASS = "bg-[var(--bg-elevated)] text-[var(--text-secondary)]";

function Chip({ children }: { children: ReactNode }) {
  return (
    <span className="rounded-md bg-[var(--bg-elevated)] px-2 py-0.5 text-xs text-[var(--text-secondary)]">
      {children}
    </span>
  );
}

function Counter({ label, value, alert = false }: { label: string; value: number; alert?: boolean }) {
  return (
    <span
      className={`rounded-md border px-2 py-0.5 text-xs ${
        alert
          ? "border-red-200 text-red-700 dark:border-red-500/30 dark:text-red-300"
          : "border-[var(--border-secondary)] text-[var(--text-secondary)]"
      }`}
    >
      {label} {value}
    </span>
  );
}

function Said({ who, text }: { who: string; text: string }) {
  return (
    <div className="flex min-w-0 gap-2 text-sm">
      <span className="mt-0.5 shrink-0 rounded bg-accent/10 px-1.5 text-xs font-medium leading-5 text-accent">
        {who}
      </span>
      <p className="line-clamp-4 min-w-0 whitespace-pre-wrap break-words text-[var(--text-primary)]">{text}</p>
    </div>
  );
}

function TraceList({
  card,
  events,
  loading,
}: {
  card: ChatDiagnosisCard;
  events: ShownTraceEvent[] | undefined;
  loading: boolean;
}) {
  const held = events !== undefined && events.length > 0;
  if (!held && !loading)
    return (
      <p className="text-xs text-[var(--text-tertiary)]">
        {card.turn
          ? `当前这轮 ${card.turn.session_key} 暂未读到额外的本地链路事件。`
          : "当前记录暂未读到本地链路事件。"}
      </p>
    );
  return (
    <div className="space-y-2" data-testid="chat-trace">
      <div className="flex items-center gap-2 text-xs text-[var(--text-secondary)]">
        <span className="rounded-md bg-accent/10 px-2 py-0.5 font-medium text-accent">本地链路</span>
        <span className="font-mono">trajectory.jsonl</span>
      </div>
      {!held && <p className="text-xs text-[var(--text-tertiary)]">正在读取本地会话轨迹...</p>}
      {held && events[0].event.older_left_out && (
        <p className="text-xs text-amber-700 dark:text-amber-300" data-testid="chat-trace-cut">
          轨迹事件过多，已截短：只列出最新的事件，较早的未列出。
        </p>
      )}
      {held && (
        <ol className="space-y-1.5 border-l border-[var(--border-secondary)] pl-3">
          {events.map(({ event, detail }) => (
            <li key={event.id} className="min-w-0 text-xs" data-testid="chat-trace-event">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-mono text-[var(--text-tertiary)]">{turnTimeLabel(event.timestamp_ms)}</span>
                <span className={`rounded px-1.5 py-0.5 ${TRACE_TYPE_CLASSES[event.event_type] ?? OTHER_TYPE_CLASS}`}>
                  {TRACE_TYPE_LABELS[event.event_type] ?? event.event_type}
                </span>
                <span className="font-mono text-[var(--text-tertiary)]">{event.event_type}</span>
              </div>
              <p className="mt-0.5 break-words text-[var(--text-primary)]">{event.summary}</p>
              {detail && (
                <p className="mt-0.5 whitespace-pre-wrap break-words font-mono text-[var(--text-secondary)]">
                  {detail}
                </p>
              )}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

/** One turn (or, without transcripts, one log session) with its diagnosis. */
export function ChatCard({
  card,
  open,
  onToggle,
  trace,
  traceLoading,
}: {
  card: ChatDiagnosisCard;
  open: boolean;
  onToggle: () => void;
  trace: ShownTraceEvent[] | undefined;
  traceLoading: boolean;
}) {
  const { turn, group, fallbackGroup } = card;
  const hint = hintOf(card);
  const channel = group?.channel ?? fallbackGroup?.channel;
  const routePath = group?.routePath ?? fallbackGroup?.routePath;
  const preview = turn ? [] : group ? groupPreview(group) : [];
  const hasDialogue = turn !== undefined && (turn.user_text !== null || turn.assistant_text !== null);
  const counters: Array<[string, number | undefined]> = [
    ["发送", group?.sendCount],
    ["模型", group?.modelCount],
    ["诊断", group?.diagnosticCount],
    ["渠道异常", group?.channelIssueCount],
    ["健康告警", group?.healthIssueCount],
    ["错误", group?.errorCount],
  ];

  return (
    <article
      className={`rounded-xl border bg-[var(--bg-card)] p-4 shadow-[var(--shadow-card)] ${
        group?.isSuspicious ? "border-amber-300 dark:border-amber-500/40" : "border-[var(--border-secondary)]"
      }`}
      data-testid="chat-card"
      data-card-key={card.key}
    >
      <header className="flex flex-wrap items-start justify-between gap-2">
        <div className="flex min-w-0 flex-wrap items-center gap-2">
          <h3 className="min-w-0 break-all font-mono text-sm font-semibold text-[var(--text-primary)]">
            {card.sessionKey}
          </h3>
          {turn && turn.turn_timestamp_ms !== null && (
            <span className="rounded-full bg-[var(--bg-elevated)] px-2 py-0.5 font-mono text-xs text-[var(--text-secondary)]">
              {turnTimeLabel(turn.turn_timestamp_ms)}
            </span>
          )}
          {group?.isSuspicious && (
            <span
              className="rounded-full bg-red-500/10 px-2 py-0.5 text-xs font-medium text-red-600 dark:text-red-400"
              data-testid="chat-suspicious"
            >
              疑似异常
            </span>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            title="复制当前对话排查摘要"
            onClick={() => void copyText(chatCardSummaryText(card)).catch(() => undefined)}
            className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs text-[var(--text-secondary)] hover:bg-[var(--bg-elevated)] hover:text-[var(--text-primary)]"
          >
            <Copy size={13} />
            复制
          </button>
          <button
            type="button"
            title={open ? "收起会话详情" : "展开会话详情"}
            onClick={onToggle}
            className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs text-accent hover:bg-accent/10"
          >
            {open ? <ChevronUp size={13} /> : <ChevronDown size={13} />}
            {open ? "收起" : "详情"}
          </button>
        </div>
      </header>

      <div className="mt-2 flex flex-wrap items-center gap-1.5">
        {channel && <Chip>渠道 {channel}</Chip>}
        {routePath && <Chip>链路 {routePath}</Chip>}
        {turn?.agent_id && <Chip>代理 {turn.agent_id}</Chip>}
        {turn?.chat_type && <Chip>类型 {turn.chat_type}</Chip>}
        {turn && <span className="text-xs text-[var(--text-tertiary)]">第 {turn.turn_index + 1} 轮对话记录</span>}
      </div>

      {hint && (
        <p className={`mt-3 rounded-lg border px-3 py-2 text-sm ${HINT_CLASSES[hint.tone]}`} data-tone={hint.tone}>
          {hint.text}
        </p>
      )}

      <p className="mt-2 text-xs text-[var(--text-secondary)]">
        {group
          ? group.descriptor
          : fallbackGroup
            ? `当前轮次暂未关联到明确链路，最近会话链路：${fallbackGroup.descriptor}`
            : null}
      </p>

      <div className="mt-2 flex flex-wrap gap-1.5">
        <Counter label="事件" value={group?.eventCount ?? 0} />
        {trace !== undefined && <Counter label="链路" value={trace.length} />}
        {counters.map(([label, value]) =>
          value ? <Counter key={label} label={label} value={value} alert={label === "错误"} /> : null,
        )}
      </div>

      <div className="mt-3 space-y-2 rounded-lg bg-[var(--bg-input)] px-3 py-2 dark:bg-white/5">
        {hasDialogue ? (
          <>
            {turn.user_text !== null && <Said who="用户" text={turn.user_text} />}
            {turn.assistant_text !== null && <Said who="AI" text={turn.assistant_text} />}
            {turn.truncated && (
              <p className="text-xs text-amber-700 dark:text-amber-300" data-testid="chat-turn-cut">
                对话内容过长，已截短：只显示开头部分。
              </p>
            )}
          </>
        ) : preview.length > 0 ? (
          preview.map((summary) => (
            <p key={summary} className="break-words font-mono text-xs text-[var(--text-primary)]">
              {summary}
            </p>
          ))
        ) : (
          <p className="text-xs text-[var(--text-tertiary)]">暂无可展示的聊天内容摘要</p>
        )}
      </div>

      {open && (
        <div className="mt-3 border-t border-[var(--border-secondary)] pt-3">
          <TraceList card={card} events={trace} loading={traceLoading} />
        </div>
      )}
    </article>
  );
}
