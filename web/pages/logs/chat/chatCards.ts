// The chat view's cards: one per transcript turn (with the log events of its
// time window), or, with no transcripts held, one per log group; the filter
// options, the text a card copies and the export of all shown cards.

import type { ChatTraceEvent, ChatTranscriptRecord, ChatTranscriptTurn } from "../../../lib/types";
import { type ChatLogEvent, type ChatSessionGroup, diagnoseChatGroup, summarizeGroup } from "./chatEvents";

export const ALL = "all";

export interface ChatDiagnosisCard {
  key: string;
  sessionKey: string;
  agentId?: string;
  turn?: ChatTranscriptTurn;
  group?: ChatSessionGroup;
  fallbackGroup?: ChatSessionGroup;
}

export interface ChatFilters {
  agent: string;
  session: string;
  keyword: string;
}

const BEFORE_TURN_MS = 5_000;
const AFTER_TURN_MS = 15_000;

const two = (n: number) => String(n).padStart(2, "0");

/** Local "MM/DD HH:MM:SS" of a turn or trace time; "时间未知" without one. */
export function turnTimeLabel(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return "时间未知";
  const date = new Date(ms);
  return (
    `${two(date.getMonth() + 1)}/${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function agentOptions(records: readonly ChatTranscriptRecord[]): string[] {
  return [...new Set(records.map((record) => record.agent_id).filter((id) => id !== ""))].sort(textOrder);
}

/** The session keys to choose from, newest first. */
export function sessionOptions(
  records: readonly ChatTranscriptRecord[],
  groups: readonly ChatSessionGroup[],
  agent: string,
): string[] {
  const latestOfGroup = new Map(groups.map((group) => [group.key, group.latestTimestampMs]));
  const times = new Map<string, number>();
  for (const record of records) {
    if (agent !== ALL && record.agent_id !== agent) continue;
    // A later record of the same key takes the earlier one's place.
    times.delete(record.session_key);
    times.set(
      record.session_key,
      record.updated_at ?? record.last_modified_ms ?? latestOfGroup.get(record.session_key) ?? 0,
    );
  }
  if (records.length === 0 && agent === ALL) {
    for (const group of groups) if (!times.has(group.key)) times.set(group.key, group.latestTimestampMs ?? 0);
  }
  return [...times].sort(([keyA, timeA], [keyB, timeB]) => timeB - timeA || textOrder(keyA, keyB)).map(([key]) => key);
}

/** The turn's log window: from 5 s before its start to 15 s after its end; a missing bound does not limit. */
function turnWindow(turn: ChatTranscriptTurn): { from?: number; to?: number } {
  const start = turn.turn_started_ms ?? turn.turn_timestamp_ms;
  const end = turn.turn_completed_ms ?? turn.turn_timestamp_ms;
  return {
    from: start === null ? undefined : start - BEFORE_TURN_MS,
    to: end === null ? undefined : end + AFTER_TURN_MS,
  };
}

function turnTime(turn: ChatTranscriptTurn): number {
  return turn.turn_timestamp_ms ?? turn.updated_at ?? turn.last_modified_ms ?? 0;
}

function groupText(group: ChatSessionGroup): string {
  return [group.key, group.descriptor, group.events.map((event) => event.text).join("\n")].join("\n").toLowerCase();
}

export function buildCards(
  turns: readonly ChatTranscriptTurn[],
  recordsHeld: boolean,
  groups: readonly ChatSessionGroup[],
  filters: ChatFilters,
): ChatDiagnosisCard[] {
  const groupOf = new Map(groups.map((group) => [group.key, group]));
  if (turns.length > 0 || recordsHeld) {
    const cards = turns
      .filter(
        (turn) =>
          (filters.agent === ALL || turn.agent_id === filters.agent) &&
          (filters.session === ALL || turn.session_key === filters.session),
      )
      .map((turn): ChatDiagnosisCard => {
        const fallbackGroup = groupOf.get(turn.session_key);
        const { from, to } = turnWindow(turn);
        const inWindow = (fallbackGroup?.events ?? []).filter(
          (event) =>
            event.timestampMs !== undefined &&
            (from === undefined || event.timestampMs >= from) &&
            (to === undefined || event.timestampMs <= to),
        );
        return {
          key: `chat-turn:${turn.turn_id}`,
          sessionKey: turn.session_key,
          agentId: turn.agent_id,
          turn,
          group: inWindow.length > 0 ? summarizeGroup(turn.session_key, inWindow) : undefined,
          fallbackGroup,
        };
      });
    return cards.sort((a, b) => turnTime(b.turn!) - turnTime(a.turn!) || textOrder(a.sessionKey, b.sessionKey));
  }
  const keyword = filters.keyword.trim().toLowerCase();
  return groups
    .filter(
      (group) =>
        filters.agent === ALL &&
        (filters.session === ALL || filters.session === group.key) &&
        (!keyword || groupText(group).includes(keyword)),
    )
    .sort((a, b) => (b.latestTimestampMs ?? 0) - (a.latestTimestampMs ?? 0) || textOrder(a.key, b.key))
    .map((group) => ({ key: `chat-session:${group.key}`, sessionKey: group.key, group }));
}

export const hintOf = (card: ChatDiagnosisCard) => (card.group ? diagnoseChatGroup(card.group) : undefined);

/** Up to 3 distinct summaries of a group card, of its events other than sends when those have any. */
export function groupPreview(group: ChatSessionGroup): string[] {
  const others = group.events.filter((event) => event.kind !== "send" && event.summary);
  const source = others.length > 0 ? others : group.events;
  return [...new Set(source.map((event) => event.summary).filter((summary) => summary))].slice(0, 3);
}

function metrics(group: ChatSessionGroup | undefined): string {
  const n = (value: number | undefined) => value ?? 0;
  return (
    `指标: 事件=${n(group?.eventCount)} 发送=${n(group?.sendCount)} 模型=${n(group?.modelCount)} ` +
    `诊断=${n(group?.diagnosticCount)} 渠道异常=${n(group?.channelIssueCount)} ` +
    `健康告警=${n(group?.healthIssueCount)} 错误=${n(group?.errorCount)} 警告=${n(group?.warningCount)}`
  );
}

function eventBlock(event: ChatLogEvent): string {
  return `[${event.timeLabel}] [${event.fileLabel}] ${event.summary}\n${event.text}`;
}

/** What "复制" puts on the clipboard. */
export function chatCardSummaryText(card: ChatDiagnosisCard): string {
  const { turn, group } = card;
  const dialogue = [turn?.user_text && `用户: ${turn.user_text}`, turn?.assistant_text && `AI: ${turn.assistant_text}`]
    .filter(Boolean)
    .join("\n");
  const events = group?.events.slice(0, 40).map(eventBlock).join("\n\n");
  return [
    `会话: ${card.sessionKey}`,
    turn?.agent_id && `代理: ${turn.agent_id}`,
    group?.channel && `渠道: ${group.channel}`,
    group?.routePath && `链路: ${group.routePath}`,
    turn?.chat_type && `类型: ${turn.chat_type}`,
    group && `摘要: ${group.descriptor}`,
    turn && turn.turn_timestamp_ms !== null && `时间: ${turnTimeLabel(turn.turn_timestamp_ms)}`,
    metrics(group),
    dialogue && `对话摘要:\n${dialogue}`,
    events && `关键事件:\n${events}`,
  ]
    .filter(Boolean)
    .join("\n\n");
}

/** All shown cards as one text for "导出排查". */
export function chatExportText(cards: readonly ChatDiagnosisCard[]): string {
  return cards
    .map((card) => {
      const { turn, group } = card;
      const lines = [`# ${card.sessionKey}`, group?.descriptor ?? (turn?.chat_type || "会话记录"), ""];
      if (turn && turn.turn_timestamp_ms !== null) lines.push(`时间: ${turnTimeLabel(turn.turn_timestamp_ms)}`);
      if (turn?.user_text) lines.push(`用户: ${turn.user_text}`);
      if (turn?.assistant_text) lines.push(`AI: ${turn.assistant_text}`);
      let text = lines.join("\n");
      if (group && group.events.length > 0) text += `\n\n${group.events.map(eventBlock).join("\n\n")}`;
      return text;
    })
    .join("\n\n====================\n\n");
}

export const chatExportFileName = (date: string) => `chat-diagnostics-${date}.txt`;

export interface ShownTraceEvent {
  event: ChatTraceEvent;
  detail: string;
}

/** The event's text less its summary; empty when it says no more than the summary. */
export function traceDetail(event: ChatTraceEvent): string {
  const summary = event.summary.trim();
  const rest =
    event.summary && event.text.startsWith(event.summary)
      ? event.text.slice(event.summary.length).trimStart()
      : event.text.trim();
  if (!rest || rest === summary) return "";
  if (summary && (rest.startsWith(`${summary}\n`) || rest.startsWith(`${summary}:`))) return "";
  return rest.trim();
}

/** The trace as shown: a run of the same type, summary and detail once. */
export function shownTraceEvents(events: readonly ChatTraceEvent[]): ShownTraceEvent[] {
  const shown: ShownTraceEvent[] = [];
  for (const event of events) {
    const detail = traceDetail(event);
    const previous = shown.at(-1);
    if (
      previous &&
      previous.event.event_type === event.event_type &&
      previous.event.summary.trim() === event.summary.trim() &&
      previous.detail === detail
    )
      continue;
    shown.push({ event, detail });
  }
  return shown;
}

export const TRACE_TYPE_LABELS: Record<string, string> = {
  "session.started": "会话开始",
  "prompt.submitted": "用户提交",
  "model.completed": "模型完成",
  "trace.artifacts": "产物归档",
  "session.ended": "会话结束",
};
