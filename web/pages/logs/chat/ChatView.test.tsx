import { act } from "react";
import { expect, test } from "vitest";
import { fakeBackendPerTest } from "../../../testing/testBridge";
import { button, flush } from "../../../testing/testDom";
import { freshRootPerTest } from "../../../testing/testRoot";
import type { LogFileInfo, LogPage } from "../../../lib/types";
import LogsPage from "../index";
import type { ChatTraceEvent, ChatTranscriptTurn } from "../../../lib/types";

const BASE = Date.parse("2026-12-14T17:00:00.000Z");
const at = (ms: number) => new Date(BASE + ms).toISOString();

let logs: Record<string, string[]> = {};
let turns: ChatTranscriptTurn[] = [];
let olderLeftOut = false;

function info(id: string): LogFileInfo {
  return { id, label: `${id}.log`, path: `/logs/${id}`, exists: true, size_bytes: 0, last_modified_ms: null };
}

function pageOf(id: string, lines: string[]): LogPage {
  return {
    file: info(id),
    before_offset: null,
    next_before_offset: null,
    has_more: false,
    truncated: false,
    bytes_read: 0,
    lines,
  };
}

const emptyPage = { offset: 0, next_offset: null, has_more: false, total: 0, agent_errors: [] };

const backend = fakeBackendPerTest({
  defaults: () => ({
    list_log_files: () => ["operation", "gateway", "gateway_err", "stderr", "stdout"].map(info),
    get_log_file_page: ({ fileId }) => pageOf(fileId, logs[fileId] ?? []),
    list_chat_transcript_records: () => ({ ...emptyPage, records: [] }),
    list_chat_transcript_turns: () => ({ ...emptyPage, turns, total: turns.length }),
    get_chat_session_trace_events: (): ChatTraceEvent[] => [
      {
        id: "trajectory:s1:0",
        session_key: "s1",
        source: "trajectory",
        event_type: "prompt.submitted",
        timestamp_ms: BASE,
        summary: "用户消息已提交: 在吗",
        text: "用户消息已提交: 在吗\nprompt: 在吗",
        older_left_out: olderLeftOut,
      },
    ],
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error"],
});
const view = freshRootPerTest();
const text = () => view.container.textContent ?? "";

async function openChat(): Promise<void> {
  act(() => view.root.render(<LogsPage />));
  act(() => (view.container.querySelector('[role="tab"]:nth-child(3)') as HTMLElement).click());
  await flush();
}

const storm = Array.from({ length: 8 }, (_, i) => `${at(i * 1000)} [telegram] sendMessage ok sessionKey=s1`);

test.each<[string, () => void, string[], string[]]>([
  [
    "nothing in the logs and no transcripts is the empty state",
    () => undefined,
    ["暂未识别到聊天链路日志"],
    ["读取聊天排查日志失败"],
  ],
  [
    "a log read that fails shows the banner above the empty state",
    () => {
      backend.handlers.get_log_file_page = () => {
        throw "打开日志文件失败: Permission denied";
      };
    },
    ["读取聊天排查日志失败：打开日志文件失败: Permission denied", "暂未识别到聊天链路日志"],
    ["正在分析聊天链路..."],
  ],
  [
    "logs still on their way",
    () => {
      backend.handlers.get_log_file_page = () => new Promise<LogPage>(() => undefined);
    },
    ["正在分析聊天链路..."],
    ["暂未识别到聊天链路日志"],
  ],
  [
    "an agent whose session database cannot be read is named above the rest, once",
    () => {
      const broken = "智能体 ops 的会话数据库无法读取 (/h/ops/openclaw-agent.sqlite): 数据库文件已损坏";
      backend.handlers.list_chat_transcript_records = () => ({ ...emptyPage, records: [], agent_errors: [broken] });
      backend.handlers.list_chat_transcript_turns = () => ({ ...emptyPage, turns: [], agent_errors: [broken] });
    },
    ["以下智能体的会话未能读取，其余智能体的会话照常显示：", "数据库文件已损坏", "暂未识别到聊天链路日志"],
    ["读取聊天排查日志失败", "数据库文件已损坏数据库文件已损坏"],
  ],
  [
    "a send storm in the logs without transcripts",
    () => {
      logs = { gateway: storm };
    },
    ["s1", "疑似异常", "短时间内发送 8 次，疑似出现重复回复或发送风暴。"],
    ["暂未识别到聊天链路日志"],
  ],
])("%s", async (_name, arrange, shown, absent) => {
  logs = {};
  turns = [];
  arrange();
  await openChat();
  for (const words of shown) expect(text()).toContain(words);
  for (const words of absent) expect(text()).not.toContain(words);
});

function turnOf(fields: Partial<ChatTranscriptTurn> = {}): ChatTranscriptTurn {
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
    turn_started_ms: BASE,
    turn_completed_ms: BASE + 7000,
    turn_timestamp_ms: BASE + 7000,
    user_text: "在吗",
    assistant_text: "在的",
    searchable_text: "s1\n在吗\n在的",
    truncated: false,
    ...fields,
  };
}

const TURN_CUT = "对话内容过长，已截短：只显示开头部分。";
const TRACE_CUT = "轨迹事件过多，已截短：只列出最新的事件，较早的未列出。";

test("only listed gateway logs are read, and a turn's details read its trace", async () => {
  logs = { gateway: storm };
  turns = [turnOf()];
  olderLeftOut = false;
  await openChat();
  expect(backend.argsOf("get_log_file_page")).toEqual([
    { fileId: "gateway", lines: 140 },
    { fileId: "gateway_err", lines: 140 },
  ]);
  expect(backend.argsOf("list_chat_transcript_turns")).toEqual([{ offset: 0, limit: 80 }]);
  expect(text()).toContain("第 1 轮对话记录");
  expect(text()).toContain("疑似异常");

  act(() => button("详情").click());
  await flush();
  expect(backend.argsOf("get_chat_session_trace_events")).toEqual([
    { sessionKey: "s1", startedMs: BASE, completedMs: BASE + 7000 },
  ]);
  expect(text()).toContain("本地链路");
  expect(text()).toContain("用户提交");
  expect(text()).toContain("prompt: 在吗");
  expect(text()).toContain("链路 1");
  expect(text()).not.toContain(TURN_CUT);
  expect(text()).not.toContain(TRACE_CUT);
});

test("a turn cut to its opening and a trace without its older events say so", async () => {
  logs = {};
  turns = [turnOf({ truncated: true })];
  olderLeftOut = true;
  await openChat();
  expect(text()).toContain(TURN_CUT);
  act(() => button("详情").click());
  await flush();
  expect(text()).toContain(TRACE_CUT);
});

test("a refresh while older lines load keeps only the fresh lines and its own busy state", async () => {
  const line = (session: string) => `${at(0)} [telegram] sendMessage ok sessionKey=${session}`;
  const pending: Array<{ beforeOffset?: number; resolve: (page: LogPage) => void }> = [];
  let opened = false;
  backend.handlers.list_log_files = () => [info("gateway")];
  backend.handlers.get_log_file_page = ({ fileId, beforeOffset }) => {
    if (!opened) return { ...pageOf(fileId, [line("first")]), has_more: true, next_before_offset: 100 };
    return new Promise<LogPage>((resolve) => pending.push({ beforeOffset: beforeOffset ?? undefined, resolve }));
  };
  turns = [];
  await openChat();
  expect(text()).toContain("first");
  opened = true;

  const list = view.container.querySelector(".window-scroll") as HTMLElement;
  act(() => list.dispatchEvent(new Event("scroll")));
  await flush();
  act(() => button("刷新排查").click());
  await flush();
  expect(pending.map((call) => call.beforeOffset)).toEqual([100, undefined]);
  const spinning = () => button("刷新排查").querySelector(".animate-spin") !== null;

  // The older answer arrives after the refresh started: dropped, and the refresh still runs.
  pending[0].resolve(pageOf("gateway", [line("stale")]));
  await flush();
  expect(text()).not.toContain("stale");
  expect(spinning()).toBe(true);

  pending[1].resolve(pageOf("gateway", [line("fresh")]));
  await flush();
  expect(text()).toContain("fresh");
  expect(text()).not.toContain("stale");
  expect(text()).not.toContain("first");
  expect(spinning()).toBe(false);
});

test("an entry into the view reads the logs again only while they hold nothing", async () => {
  logs = {};
  turns = [];
  backend.handlers.get_log_file_page = () => {
    throw "打开日志文件失败: Permission denied";
  };
  await openChat();
  const tabs = () => view.container.querySelectorAll<HTMLElement>('[role="tab"]');
  const leaveAndEnter = async () => {
    act(() => tabs()[0].click());
    await flush();
    act(() => tabs()[2].click());
    await flush();
  };
  expect(backend.argsOf("list_log_files")).toHaveLength(1);

  backend.handlers.get_log_file_page = ({ fileId }) => pageOf(fileId, logs[fileId] ?? []);
  logs = { gateway: storm };
  await leaveAndEnter();
  expect(backend.argsOf("list_log_files")).toHaveLength(2);
  expect(text()).toContain("疑似异常");

  await leaveAndEnter();
  expect(backend.argsOf("list_log_files")).toHaveLength(2);
});
