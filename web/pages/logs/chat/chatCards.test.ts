import { expect, test } from "vitest";
import {
  ALL,
  buildCards,
  chatCardSummaryText,
  chatExportText,
  sessionOptions,
  shownTraceEvents,
  traceDetail,
} from "./chatCards";
import { type ChatLogEvent, type ChatSessionGroup, summarizeGroup } from "./chatEvents";
import type { ChatTraceEvent, ChatTranscriptRecord, ChatTranscriptTurn } from "../../../lib/types";

function event(timestampMs: number | undefined, sessionKey = "s1", text = "[telegram] sendMessage ok"): ChatLogEvent {
  return {
    id: `gateway:${timestampMs}`,
    text,
    summary: text,
    fileId: "gateway",
    fileLabel: "gateway.log",
    timestampMs,
    timeLabel: "--:--:--",
    tone: "info",
    kind: "send",
    sessionKey,
    channel: "telegram",
  };
}

function turn(fields: Partial<ChatTranscriptTurn>): ChatTranscriptTurn {
  return {
    agent_id: "main",
    session_key: "s1",
    session_id: "id-1",
    transcript_path: "/t/id-1.jsonl",
    updated_at: null,
    last_modified_ms: null,
    chat_type: "direct",
    turn_id: "s1:0",
    turn_index: 0,
    turn_started_ms: null,
    turn_completed_ms: null,
    turn_timestamp_ms: null,
    user_text: "你好",
    assistant_text: "在的",
    searchable_text: "s1\n你好\n在的",
    truncated: false,
    ...fields,
  };
}

function record(agent_id: string, session_key: string, updated_at: number | null): ChatTranscriptRecord {
  return {
    agent_id,
    session_key,
    session_id: session_key,
    transcript_path: "",
    updated_at,
    last_modified_ms: null,
    chat_type: null,
    user_preview: null,
    assistant_preview: null,
    searchable_text: "",
  };
}

const times = [4_999, 5_000, 10_000, 20_000, 35_000, 35_001];
const logGroup: ChatSessionGroup = summarizeGroup("s1", [...times.map((ms) => event(ms)), event(undefined)]);
const filters = { agent: ALL, session: ALL, keyword: "" };

test.each<[string, Partial<ChatTranscriptTurn>, number[]]>([
  [
    "start and completion bound the window 5 s before and 15 s after",
    { turn_started_ms: 10_000, turn_completed_ms: 20_000 },
    [5_000, 10_000, 20_000, 35_000],
  ],
  ["the turn's time stands in for both", { turn_timestamp_ms: 10_000 }, [5_000, 10_000, 20_000]],
  ["no time at all takes every timed event", {}, times],
])("a turn card's events: %s", (_name, fields, expected) => {
  const [card] = buildCards([turn(fields)], true, [logGroup], filters);
  expect(card.group?.events.map((e) => e.timestampMs)).toEqual(expected);
  expect(card.fallbackGroup).toBe(logGroup);
});

test("without transcripts the cards are the log groups, and the agent filter hides them", () => {
  const other = summarizeGroup("s2", [event(50_000, "s2")]);
  const cards = buildCards([], false, [logGroup, other], filters);
  expect(cards.map((card) => card.key)).toEqual(["chat-session:s2", "chat-session:s1"]);
  expect(buildCards([], false, [logGroup], { ...filters, agent: "main" })).toEqual([]);
  expect(buildCards([], false, [logGroup, other], { ...filters, keyword: "S2" }).map((c) => c.sessionKey)).toEqual([
    "s2",
  ]);
});

test("turn cards are newest first, then by session key", () => {
  const cards = buildCards(
    [
      turn({ turn_id: "b:0", session_key: "b", turn_timestamp_ms: 5 }),
      turn({ turn_id: "a:0", session_key: "a", turn_timestamp_ms: 5 }),
      turn({ turn_id: "c:0", session_key: "c", turn_timestamp_ms: 9 }),
      turn({ turn_id: "d:0", session_key: "d", agent_id: "other", turn_timestamp_ms: 99 }),
    ],
    true,
    [],
    { ...filters, agent: "main" },
  );
  expect(cards.map((card) => card.key)).toEqual(["chat-turn:c:0", "chat-turn:a:0", "chat-turn:b:0"]);
});

test("session options follow the records' times, and the log groups only while no record is held", () => {
  const records = [
    record("main", "old", 1),
    record("main", "new", 9),
    record("ops", "x", 5),
    record("main", "old", 20),
  ];
  expect(sessionOptions(records, [logGroup], ALL)).toEqual(["old", "new", "x"]);
  expect(sessionOptions(records, [logGroup], "ops")).toEqual(["x"]);
  expect(sessionOptions([], [logGroup, summarizeGroup("s0", [event(99_999, "s0")])], ALL)).toEqual(["s0", "s1"]);
});

function trace(event_type: string, summary: string, text: string, id = summary): ChatTraceEvent {
  return {
    id,
    session_key: "s1",
    source: "trajectory",
    event_type,
    timestamp_ms: 1,
    summary,
    text,
    older_left_out: false,
  };
}

test.each([
  ["the text is the summary", trace("a", "模型生成完成", "模型生成完成"), ""],
  [
    "lines under the summary",
    trace("a", "用户消息已提交: hi", "用户消息已提交: hi\nprompt: hi there"),
    "prompt: hi there",
  ],
  ["a text that repeats the summary below it", trace("a", "s", "x\ns\nmore"), "x\ns\nmore"],
  ["a text that starts with the summary again", trace("a", "s", "s s\nrest"), ""],
])("trace detail when %s", (_name, traced, detail) => {
  expect(traceDetail(traced)).toBe(detail);
});

test("consecutive trace events of the same type, summary and detail show once", () => {
  const shown = shownTraceEvents([
    trace("model.completed", "模型生成完成", "模型生成完成", "1"),
    trace("model.completed", "模型生成完成", "模型生成完成", "2"),
    trace("session.ended", "会话结束，状态 ok", "会话结束，状态 ok", "3"),
    trace("model.completed", "模型生成完成", "模型生成完成", "4"),
  ]);
  expect(shown.map((item) => item.event.id)).toEqual(["1", "3", "4"]);
});

test("a card's copied text names the session, its metrics, the dialogue and the key events", () => {
  const [card] = buildCards(
    [turn({ turn_started_ms: 10_000, turn_completed_ms: 10_000, turn_timestamp_ms: 10_000 })],
    true,
    [logGroup],
    filters,
  );
  const text = chatCardSummaryText(card);
  expect(text.split("\n\n").slice(0, 3)).toEqual(["会话: s1", "代理: main", "渠道: telegram"]);
  expect(text).toContain("指标: 事件=3 发送=3 模型=0 诊断=0 渠道异常=0 健康告警=0 错误=0 警告=0");
  expect(text).toContain("对话摘要:\n用户: 你好\nAI: 在的");
  expect(text).toContain("关键事件:\n[--:--:--] [gateway.log] [telegram] sendMessage ok\n[telegram] sendMessage ok");
});

test("an export without a chat type names the card a session record", () => {
  const cards = buildCards([turn({ chat_type: "" })], true, [], filters);
  expect(chatExportText(cards).split("\n").slice(0, 2)).toEqual(["# s1", "会话记录"]);
});
