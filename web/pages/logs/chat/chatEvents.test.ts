import { describe, expect, test } from "vitest";
import type { LogPage } from "../../../lib/types";
import {
  chatEventKind,
  chatGroupsOf,
  chatLineTone,
  diagnoseChatGroup,
  extractChatEvents,
  type ChatSessionGroup,
} from "./chatEvents";

const BASE = Date.parse("2026-12-14T17:00:00.000Z");
const at = (ms: number) => new Date(BASE + ms).toISOString();

function page(id: string, lines: string[]): LogPage {
  return {
    file: { id, label: `${id}.log`, path: `/logs/${id}`, exists: true, size_bytes: 0, last_modified_ms: null },
    before_offset: null,
    next_before_offset: null,
    has_more: false,
    truncated: false,
    bytes_read: 0,
    lines,
  };
}

const groupsOf = (...lines: string[]) => chatGroupsOf([page("gateway", lines)]);
const groupNamed = (groups: ChatSessionGroup[], key: string) => groups.find((group) => group.key === key)!;
const sends = (session: string, times: number[]) =>
  times.map((ms) => `${at(ms)} [telegram] sendMessage ok sessionKey=${session}`);
const spread = (span: number) => Array.from({ length: 8 }, (_, i) => Math.round((span * i) / 7));

describe("send storm", () => {
  test.each([
    ["eight sends spanning exactly 60 s", spread(60_000), true],
    ["eight sends spanning 60.001 s", spread(60_001), false],
    ["seven sends within a second", [0, 100, 200, 300, 400, 500, 600], false],
  ])("%s", (_name, times, storm) => {
    const group = groupNamed(groupsOf(...sends("agent:main:telegram:direct:1", times)), "agent:main:telegram:direct:1");
    expect(group.sendCount).toBe(times.length);
    expect(group.isSuspicious).toBe(storm);
    expect(diagnoseChatGroup(group).text).toBe(
      storm
        ? `短时间内发送 ${times.length} 次，疑似出现重复回复或发送风暴。`
        : `已关联 ${times.length} 条链路事件，可展开详情按时间线快速排查。`,
    );
  });
});

test.each<[string, string[], { text: string; tone: string }, boolean]>([
  [
    "an error comes first",
    [`${at(0)} [telegram] sendMessage ok session=s1`, `${at(10)} [telegram] deliver failed: fatal socket session=s1`],
    { text: `优先看错误：${at(10)} [telegram] deliver failed: fatal socket session=s1`, tone: "error" },
    true,
  ],
  [
    "a channel issue",
    [`${at(0)} [feishu] failed to obtain token chat=s1`],
    { text: `渠道异常：${at(0)} [feishu] failed to obtain token chat=s1`, tone: "warn" },
    true,
  ],
  [
    "a long-running session",
    [`${at(0)} [diagnostic] long-running session sessionKey=s1 120s`],
    { text: `会话诊断：${at(0)} [diagnostic] long-running session sessionKey=s1 120s`, tone: "warn" },
    true,
  ],
  [
    "a liveness warning",
    [`${at(0)} [diagnostic] liveness warning chat=s1`],
    { text: `系统健康：${at(0)} [diagnostic] liveness warning chat=s1`, tone: "warn" },
    false,
  ],
  [
    "a plain warning",
    [`${at(0)} [ws] reconnect warning chat=s1`],
    { text: "检测到 1 条警告事件，建议先看黄色日志定位前置异常。", tone: "warn" },
    false,
  ],
  [
    "neither sends nor model calls",
    [`${at(0)} [telegram] inbound message chat=s1`],
    { text: "当前只看到会话摘要，链路日志较少，可继续向上滚动补充更多上下文。", tone: "neutral" },
    false,
  ],
  [
    "a model call and a send",
    [`${at(0)} [agent] model_call started chat=s1`, `${at(10)} [telegram] sendMessage ok chat=s1`],
    { text: "已关联 2 条链路事件，可展开详情按时间线快速排查。", tone: "info" },
    false,
  ],
])("the hint when %s", (_name, lines, hint, suspicious) => {
  const group = groupNamed(groupsOf(...lines), "s1");
  expect(diagnoseChatGroup(group)).toEqual(hint);
  expect(group.isSuspicious).toBe(suspicious);
});

test.each([
  ["sendMessage ok to 42", "send"],
  ["[agent] model call took 3s", "model"],
  ["[diagnostic] long-running session held", "diagnostic"],
  ["[sessions/store] saved", "session"],
  ["dispatching to agent main", "route"],
  ["[diagnostic] liveness warning: loop lag", "health"],
  ["[feishu] ws closed", "channel"],
  ["boom: unhandled exception", "error"],
  ["[warn] slow disk", "warning"],
  ["[info] hello", "other"],
])("%s is of kind %s", (text, kind) => {
  expect(chatEventKind(text, chatLineTone(text))).toBe(kind);
});

test("entries take their session, chat and channel from what the text names", () => {
  const events = extractChatEvents([
    page("gateway", [
      `${at(0)} [telegram] inbound chat=777, agent:main:telegram:group:777 route=main`,
      "    continued detail line",
      "",
      `${at(5)} lane enqueue key=agent:main:oc_abc123 done`,
      `${at(9)} [sessions/run] sessionId=only-id finished`,
    ]),
  ]);
  expect(
    events.map(({ id, sessionKey, chatId, channel, routePath }) => ({ id, sessionKey, chatId, channel, routePath })),
  ).toEqual([
    { id: "gateway:gateway-0-0", sessionKey: "777", chatId: "777", channel: "telegram", routePath: "main" },
    {
      id: "gateway:gateway-3-1",
      sessionKey: "oc_abc123",
      chatId: "oc_abc123",
      channel: "oc_abc123",
      routePath: undefined,
    },
    { id: "gateway:gateway-4-2", sessionKey: "only-id", chatId: undefined, channel: undefined, routePath: undefined },
  ]);
  expect(events[0].text).toBe(
    `${at(0)} [telegram] inbound chat=777, agent:main:telegram:group:777 route=main\n    continued detail line`,
  );
});

test("a route anchor 100 ms away wins over a session anchor 300 ms away", () => {
  const groups = groupsOf(
    `${at(0)} [sessions/store] session=near-session updated`,
    `${at(300)} [feishu] channel reconnecting`,
    `${at(400)} dispatching to agent route=main chat=routed`,
  );
  const routed = groupNamed(groups, "routed");
  expect(routed.events.map((event) => event.summary)).toEqual([
    `${at(300)} [feishu] channel reconnecting`,
    `${at(400)} dispatching to agent route=main chat=routed`,
  ]);
  expect(routed.events[0].routePath).toBe("main");
});

test("anchors lie in the same file and within 60 s; an untimed event never borrows and sorts first", () => {
  const groups = chatGroupsOf([
    page("gateway", [
      `${at(0)} [sessions/store] session=s1 saved`,
      `${at(60_001)} [feishu] channel reconnecting`,
      "[feishu] untimed channel line",
    ]),
    page("gateway_err", [`${at(60_002)} [feishu] dispatch retry`]),
  ]);
  expect(groupNamed(groups, "s1").eventCount).toBe(1);
  const feishu = groupNamed(groups, "channel:feishu");
  expect(feishu.events.map((event) => event.summary)).toEqual([
    "[feishu] untimed channel line",
    `${at(60_001)} [feishu] channel reconnecting`,
    `${at(60_002)} [feishu] dispatch retry`,
  ]);
});

test("summaries longer than 160 characters end in ... after 157", () => {
  const long = `${at(0)} chat=s1 ${"x".repeat(200)}`;
  const [event] = extractChatEvents([page("gateway", [long])]);
  expect(event.summary).toBe(`${long.slice(0, 157)}...`);
});

test("summaries count characters, not UTF-16 units", () => {
  const head = `${at(0)} chat=s1 `;
  const fits = `${head}${"😀".repeat(160 - head.length)}`;
  expect(extractChatEvents([page("gateway", [fits])])[0].summary).toBe(fits);
  const long = `${fits}😀`;
  expect(extractChatEvents([page("gateway", [long])])[0].summary).toBe(`${Array.from(long).slice(0, 157).join("")}...`);
});
