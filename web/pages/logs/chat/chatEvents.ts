// The gateway's log lines read as chat events: cut into entries, each tied to
// a chat session by what its text names (or, failing that, by a nearby line of
// the same file that names one), grouped per session, counted, and given a
// one-line diagnosis of what most likely went wrong.

import { guessLogLevel, stripAnsiCodes } from "../../../lib/logStore";
import type { LogPage } from "../../../lib/types";
import { ENTRY_START } from "../raw/rawEntries";
import { clockTime } from "../runtime/runtimeLog";

export type ChatTone = "error" | "warn" | "info" | "debug" | "neutral";
export type ChatKind =
  "send" | "model" | "diagnostic" | "session" | "route" | "health" | "channel" | "error" | "warning" | "other";

export interface ChatLogEvent {
  id: string;
  text: string;
  summary: string;
  fileId: string;
  fileLabel: string;
  timestampMs?: number;
  timeLabel: string;
  tone: ChatTone;
  kind: ChatKind;
  agentPath?: string;
  sessionKey?: string;
  chatId?: string;
  routePath?: string;
  channel?: string;
}

export interface ChatSessionGroup {
  key: string;
  events: ChatLogEvent[];
  latestTimestampMs?: number;
  channel?: string;
  routePath?: string;
  descriptor: string;
  sendCount: number;
  modelCount: number;
  diagnosticCount: number;
  channelIssueCount: number;
  healthIssueCount: number;
  errorCount: number;
  warningCount: number;
  eventCount: number;
  isSuspicious: boolean;
}

export interface ChatHint {
  text: string;
  tone: "error" | "warn" | "info" | "neutral";
}

/** The files read, in the order their events are cut. */
export const CHAT_LOG_FILES = ["gateway", "gateway_err", "gateway_runtime"] as const;

const SUMMARY_MAX = 160;
const BORROW_WITHIN_MS = 60_000;
const ROUTE_BONUS_MS = 250;
const STORM_SENDS = 8;
const STORM_SPAN_MS = 60_000;

function firstMatch(text: string, pattern: RegExp): string | undefined {
  return pattern.exec(text)?.[1];
}

function summaryOf(text: string): string {
  const line = text.split("\n")[0].trim();
  // Characters, not UTF-16 units: a cut never splits an emoji or other astral character.
  const characters = Array.from(line);
  return characters.length > SUMMARY_MAX
    ? `${characters
        .slice(0, SUMMARY_MAX - 3)
        .join("")
        .trimEnd()}...`
    : line;
}

export function chatLineTone(text: string): ChatTone {
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has("[error]", " error ", "exception", "fatal", "失败")) return "error";
  if (has("[warn]", " warn ", "warning", "警告")) return "warn";
  if (has("[debug]", " debug ")) return "debug";
  if (has("[info]", " info ", "[telegram]", "[ws]", "[sessions/")) return "info";
  const guessed = guessLogLevel(text);
  return guessed === "info" ? "neutral" : guessed;
}

export function chatEventKind(text: string, tone: ChatTone): ChatKind {
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has("sendmessage ok", "deliver ok")) return "send";
  if (has("model_call", "model call")) return "model";
  if (has("[diagnostic] long-running session")) return "diagnostic";
  if (has("session")) return "session";
  if (has("dispatch", "route")) return "route";
  if (has("[diagnostic] liveness warning")) return "health";
  if (has("[feishu]", "failed to obtain token")) return "channel";
  if (tone === "error") return "error";
  if (tone === "warn") return "warning";
  return "other";
}

const CHANNEL_WORDS = ["telegram", "discord", "whatsapp", "feishu", "slack"];

function thirdPart(value: string | undefined): string | undefined {
  const parts = value?.split(":") ?? [];
  return parts.length >= 3 && parts[2] ? parts[2] : undefined;
}

/** What an entry's text says about its chat: agent path, chat, route, session and channel. */
function identify(text: string): Pick<ChatLogEvent, "agentPath" | "sessionKey" | "chatId" | "routePath" | "channel"> {
  const agentPath = firstMatch(text, /\b(agent:[a-z0-9:_-]+)/i);
  const chatId =
    firstMatch(text, /\bchat=([^\s,]+)/i) ??
    firstMatch(text, /\bin\s+(oc_[a-z0-9]+)/i) ??
    firstMatch(text, /\bkey=[a-z0-9_-]+:[a-z0-9_-]+:([^\s);]+)/i);
  const routePath = firstMatch(text, /\broute(?:=|:\s*)([^\s,]+)/i);
  const named =
    firstMatch(text, /\bsessionKey(?:=|:\s*)([^\s,]+)/i) ??
    firstMatch(text, /\bsession(?:=|:\s*)([^\s,]+)/i) ??
    chatId ??
    agentPath
      ?.split(":")
      .filter((part) => part !== "")
      .at(-1);
  const sessionKey = named ?? firstMatch(text, /\bsessionId(?:=|:\s*)([^\s,]+)/i);
  const lower = text.toLowerCase();
  const channel =
    CHANNEL_WORDS.find((word) => lower.includes(`[${word}]`) || lower.includes(`channels.${word}`)) ??
    (agentPath && agentPath.split(":").length >= 3 ? thirdPart(agentPath) : thirdPart(named));
  return { agentPath, sessionKey, chatId, routePath, channel };
}

/** One held page's lines as entries; ids "<fileId>-<start index>-<entries made before>". */
function cutEntries(lines: readonly string[], fileId: string): Array<{ id: string; text: string }> {
  const entries: Array<{ id: string; text: string }> = [];
  let open: { start: number; lines: string[] } | undefined;
  const close = () => {
    if (!open) return;
    const joined = open.lines.join("\n").trim();
    if (joined) entries.push({ id: `${fileId}-${open.start}-${entries.length}`, text: joined });
    open = undefined;
  };
  lines.forEach((raw, index) => {
    const line = stripAnsiCodes(raw).trimEnd();
    if (!line) {
      open?.lines.push("");
      return;
    }
    if (ENTRY_START.test(line)) close();
    if (open) open.lines.push(line);
    else open = { start: index, lines: [line] };
  });
  close();
  return entries;
}

function timeOf(text: string): number | undefined {
  const stamp = firstMatch(text, /^(\d{4}-\d{2}-\d{2}T[^\s]+)/);
  if (stamp === undefined) return undefined;
  const ms = Date.parse(stamp);
  return Number.isNaN(ms) ? undefined : ms;
}

/** The held pages' entries as events, in file order and page order. */
export function extractChatEvents(pages: ReadonlyArray<LogPage | undefined>): ChatLogEvent[] {
  const events: ChatLogEvent[] = [];
  for (const page of pages) {
    if (!page) continue;
    for (const entry of cutEntries(page.lines, page.file.id)) {
      const timestampMs = timeOf(entry.text);
      const tone = chatLineTone(entry.text);
      events.push({
        id: `${page.file.id}:${entry.id}`,
        text: entry.text,
        summary: summaryOf(entry.text),
        fileId: page.file.id,
        fileLabel: page.file.label,
        timestampMs,
        timeLabel: timestampMs === undefined ? "--:--:--" : clockTime(new Date(timestampMs)),
        tone,
        kind: chatEventKind(entry.text, tone),
        ...identify(entry.text),
      });
    }
  }
  return events;
}

/** Untimed events first (by id), then by time, oldest first; equal times keep their order. */
export function sortChatEvents(events: readonly ChatLogEvent[]): ChatLogEvent[] {
  const untimed = events.filter((event) => event.timestampMs === undefined);
  untimed.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const timed = events.filter((event) => event.timestampMs !== undefined);
  timed.sort((a, b) => a.timestampMs! - b.timestampMs!);
  return [...untimed, ...timed];
}

const BORROWERS: ReadonlySet<ChatKind> = new Set(["channel", "route", "session"]);

function canAnchor(event: ChatLogEvent, anchor: ChatLogEvent): boolean {
  if (anchor.sessionKey === undefined || anchor.timestampMs === undefined) return false;
  if (!BORROWERS.has(anchor.kind) && anchor.agentPath === undefined) return false;
  if (event.channel !== undefined && anchor.channel !== undefined && event.channel !== anchor.channel) return false;
  if (event.chatId !== undefined && anchor.chatId !== undefined && event.chatId !== anchor.chatId) return false;
  return Math.abs(anchor.timestampMs - event.timestampMs!) <= BORROW_WITHIN_MS;
}

/**
 * Events of a channel, route or session that name no session take the session
 * of the best anchor near them in the same file: the nearest, with a route (or
 * a dispatch to an agent) preferred by 250 ms. Anchors are judged as extracted.
 */
export function borrowSessions(events: readonly ChatLogEvent[]): ChatLogEvent[] {
  return events.map((event, index) => {
    if (event.sessionKey !== undefined || event.timestampMs === undefined || !BORROWERS.has(event.kind)) return event;
    let best: { anchor: ChatLogEvent; score: number } | undefined;
    for (const step of [-1, 1]) {
      for (let at = index + step; at >= 0 && at < events.length; at += step) {
        const other = events[at];
        if (other.fileId !== event.fileId) break;
        if (other.timestampMs === undefined) continue;
        const distance = Math.abs(other.timestampMs - event.timestampMs);
        if (distance > BORROW_WITHIN_MS) break;
        if (!canAnchor(event, other)) continue;
        const preferred = other.kind === "route" || other.text.toLowerCase().includes("dispatching to agent");
        const score = distance - (preferred ? ROUTE_BONUS_MS : 0);
        if (!best || score < best.score) best = { anchor: other, score };
      }
    }
    if (!best) return event;
    const { anchor } = best;
    return {
      ...event,
      sessionKey: anchor.sessionKey,
      agentPath: event.agentPath ?? anchor.agentPath,
      routePath: event.routePath ?? anchor.routePath,
      channel: event.channel ?? anchor.channel,
    };
  });
}

/** Eight or more timed sends within a span of at most 60 s. */
export function isSendStorm(events: readonly ChatLogEvent[]): boolean {
  const times = events
    .filter((event) => event.kind === "send" && event.timestampMs !== undefined)
    .map((event) => event.timestampMs!)
    .sort((a, b) => a - b);
  for (let i = 0; i + STORM_SENDS - 1 < times.length; i++) {
    if (times[i + STORM_SENDS - 1] - times[i] <= STORM_SPAN_MS) return true;
  }
  return false;
}

function groupKey(event: ChatLogEvent): string {
  return event.sessionKey ?? event.chatId ?? event.agentPath ?? `channel:${event.channel ?? "unknown"}`;
}

/** One group of a session's events, sorted, counted and described. */
export function summarizeGroup(key: string, events: readonly ChatLogEvent[]): ChatSessionGroup {
  const sorted = sortChatEvents(events);
  const times = sorted.filter((event) => event.timestampMs !== undefined).map((event) => event.timestampMs!);
  const latestTimestampMs = times.length > 0 ? Math.max(...times) : undefined;
  const last = sorted.at(-1);
  const count = (test: (event: ChatLogEvent) => boolean) => sorted.filter(test).length;
  const ofKind = (kind: ChatKind) => count((event) => event.kind === kind);
  const descriptor =
    [
      last?.channel && `渠道 ${last.channel}`,
      last?.routePath && `路径 ${last.routePath}`,
      latestTimestampMs !== undefined && `最近 ${clockTime(new Date(latestTimestampMs))}`,
    ]
      .filter(Boolean)
      .join(" · ") || "未识别到明确链路";
  const group: ChatSessionGroup = {
    key,
    events: sorted,
    latestTimestampMs,
    channel: last?.channel,
    routePath: last?.routePath,
    descriptor,
    sendCount: ofKind("send"),
    modelCount: ofKind("model"),
    diagnosticCount: ofKind("diagnostic"),
    channelIssueCount: ofKind("channel"),
    healthIssueCount: ofKind("health"),
    errorCount: count((event) => event.tone === "error"),
    warningCount: count((event) => event.tone === "warn"),
    eventCount: sorted.length,
    isSuspicious: false,
  };
  group.isSuspicious =
    isSendStorm(sorted) || group.errorCount > 0 || group.diagnosticCount > 0 || group.channelIssueCount > 0;
  return group;
}

function groupLabel(group: ChatSessionGroup): string {
  const sessionKey = group.events.at(-1)?.sessionKey;
  return sessionKey !== undefined ? `会话 ${sessionKey}` : group.key;
}

/** The events grouped by session, newest group first, groups without a time last. */
export function groupChatSessions(events: readonly ChatLogEvent[]): ChatSessionGroup[] {
  const byKey = new Map<string, ChatLogEvent[]>();
  for (const event of events) {
    const key = groupKey(event);
    const list = byKey.get(key);
    if (list) list.push(event);
    else byKey.set(key, [event]);
  }
  const groups = [...byKey].map(([key, list]) => summarizeGroup(key, list));
  return groups.sort((a, b) => {
    if (a.latestTimestampMs !== undefined && b.latestTimestampMs !== undefined)
      return b.latestTimestampMs - a.latestTimestampMs;
    if (a.latestTimestampMs !== undefined) return -1;
    if (b.latestTimestampMs !== undefined) return 1;
    const left = groupLabel(a);
    const right = groupLabel(b);
    return left < right ? -1 : left > right ? 1 : 0;
  });
}

/** The pages' events with sessions borrowed, grouped per session. */
export function chatGroupsOf(pages: ReadonlyArray<LogPage | undefined>): ChatSessionGroup[] {
  return groupChatSessions(borrowSessions(extractChatEvents(pages)));
}

/** The first rule that applies of what to look at first. */
export function diagnoseChatGroup(group: ChatSessionGroup): ChatHint {
  const first = (test: (event: ChatLogEvent) => boolean) => group.events.find(test)?.summary ?? "";
  if (group.errorCount > 0) return { text: `优先看错误：${first((e) => e.tone === "error")}`, tone: "error" };
  if (group.channelIssueCount > 0) return { text: `渠道异常：${first((e) => e.kind === "channel")}`, tone: "warn" };
  if (group.diagnosticCount > 0) return { text: `会话诊断：${first((e) => e.kind === "diagnostic")}`, tone: "warn" };
  if (group.healthIssueCount > 0) return { text: `系统健康：${first((e) => e.kind === "health")}`, tone: "warn" };
  if (group.warningCount > 0)
    return { text: `检测到 ${group.warningCount} 条警告事件，建议先看黄色日志定位前置异常。`, tone: "warn" };
  if (isSendStorm(group.events))
    return { text: `短时间内发送 ${group.sendCount} 次，疑似出现重复回复或发送风暴。`, tone: "warn" };
  if (group.modelCount === 0 && group.sendCount === 0)
    return { text: "当前只看到会话摘要，链路日志较少，可继续向上滚动补充更多上下文。", tone: "neutral" };
  return { text: `已关联 ${group.eventCount} 条链路事件，可展开详情按时间线快速排查。`, tone: "info" };
}
