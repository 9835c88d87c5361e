import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

// Two Telegram chats of agent main and a Feishu group of agent ops. The chat
// 1001 answered its second message eight times within exactly 60 s; the chat
// 1002 sent eight times over 60.001 s, which is no storm.
const STORM = "agent:main:telegram:direct:1001";
const SPREAD = "agent:main:telegram:direct:1002";
const FEISHU = "agent:ops:feishu:group:oc_77";
const T_STORM = Date.parse("2026-12-14T17:20:00.000Z");
const T_SPREAD = Date.parse("2026-12-14T17:10:00.000Z");
const T_FIRST = Date.parse("2026-12-14T17:15:00.000Z");
const T_FEISHU = Date.parse("2026-12-14T17:05:00.000Z");
const iso = (ms: number) => new Date(ms).toISOString();

/** Eight sends from `start`, the last `span` ms after the first. */
function sends(session: string, start: number, span: number): string[] {
  return Array.from({ length: 8 }, (_, i) => {
    const ms = start + (i === 7 ? span : i * 1000);
    return `${iso(ms)} [telegram] sendMessage ok chat=${session.split(":").at(-1)} sessionKey=${session}`;
  });
}

const gatewayLines = [
  `${iso(T_FEISHU)} [feishu] inbound message in oc_77 sessionKey=${FEISHU}`,
  `${iso(T_FEISHU + 2000)} [feishu] failed to obtain token for app cli_a1`,
  `${iso(T_SPREAD - 500)} [telegram] dispatching to agent route=main sessionKey=${SPREAD}`,
  `${iso(T_SPREAD - 200)} [agent] model_call done in 1.2s sessionKey=${SPREAD}`,
  ...sends(SPREAD, T_SPREAD, 60_001),
  `${iso(T_FIRST)} [agent] model_call done in 0.8s sessionKey=${STORM}`,
  `${iso(T_FIRST + 300)} [telegram] sendMessage ok chat=1001 sessionKey=${STORM}`,
  `${iso(T_STORM - 400)} [agent] model_call done in 2.4s sessionKey=${STORM}`,
  ...sends(STORM, T_STORM, 60_000),
];

const message = (role: string, text: string, ms: number) =>
  JSON.stringify({ type: "message", message: { role, content: [{ type: "text", text }] }, timestamp: iso(ms) });

function writeSessions(state: string, agent: string, sessions: Record<string, { id: string; lines: string[] }>) {
  const folder = join(state, "agents", agent, "sessions");
  mkdirSync(folder, { recursive: true });
  const index: Record<string, unknown> = {};
  for (const [key, { id, lines }] of Object.entries(sessions)) {
    index[key] = { sessionId: id, chatType: key.includes(":group:") ? "group" : "direct" };
    writeFileSync(join(folder, `${id}.jsonl`), `${lines.join("\n")}\n`);
  }
  writeFileSync(join(folder, "sessions.json"), JSON.stringify(index, null, 2));
}

function writeFixtures(home: string): void {
  const state = join(home, ".openclaw");
  mkdirSync(join(state, "logs"), { recursive: true });
  writeFileSync(join(state, "logs", "gateway.log"), `${gatewayLines.join("\n")}\n`);
  writeSessions(state, "main", {
    [STORM]: {
      id: "s-1001",
      lines: [
        JSON.stringify({ type: "session", id: "s-1001" }),
        message("user", "帮我查一下明天上海的天气", T_FIRST - 2000),
        message("assistant", "明天上海多云，气温 8 到 14 度。", T_FIRST),
        message("user", "那后天呢？", T_STORM - 1000),
        message("assistant", "后天上海小雨，记得带伞。", T_STORM + 50_000),
      ],
    },
    [SPREAD]: {
      id: "s-1002",
      lines: [
        message("user", "提醒我下午三点开会", T_SPREAD - 1000),
        message("assistant", "好的，已设置提醒。", T_SPREAD + 50_000),
      ],
    },
  });
  writeSessions(state, "ops", {
    [FEISHU]: { id: "s-77", lines: [message("user", "@机器人 本周报表在哪里", T_FEISHU)] },
  });
  const trace = [
    { type: "session.started", ts: T_STORM - 1200, data: { messageProvider: "telegram" } },
    { type: "prompt.submitted", ts: T_STORM - 1000, data: { prompt: "那后天呢？" } },
    { type: "model.completed", ts: T_STORM - 400, data: { assistantTexts: ["后天上海小雨，记得带伞。"] } },
    { type: "model.completed", ts: T_STORM - 400, data: { assistantTexts: ["后天上海小雨，记得带伞。"] } },
    { type: "trace.artifacts", ts: T_STORM + 50_000, data: { finalStatus: "completed" } },
    { type: "session.ended", ts: T_STORM + 50_100, data: { status: "ok" } },
  ];
  writeFileSync(
    join(state, "agents", "main", "sessions", "s-1001.trajectory.jsonl"),
    `${trace.map((line) => JSON.stringify(line)).join("\n")}\n`,
  );
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
}

const shot = (page: Page, state: string, theme: string) =>
  page.screenshot({ path: join(outDir, `logs-chat-${state}-${theme}.png`) });
const card = (page: Page, turnId: string) => page.locator(`[data-card-key="chat-turn:${turnId}"]`);

async function openChatView(harness: Harness, theme: string): Promise<void> {
  const { page } = harness;
  await harness.open();
  await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
  await page.reload();
  await page.getByRole("button", { name: "日志中心", exact: true }).click();
  await page.locator('main[data-page-id="logs"]').waitFor();
  await page.getByRole("tab", { name: "聊天排查" }).click();
}

async function showTop(page: Page): Promise<void> {
  await page.getByTestId("chat-card-list").evaluate((list) => (list.scrollTop = 0));
  await settled(page);
}

describe("chat troubleshooting view against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir });
    writeFixtures(harness.home);
  });
  after(async () => {
    await harness?.close();
  });

  for (const theme of ["light", "dark"]) {
    test(`eight sends within 60 s mark a turn 疑似异常, 60.001 s do not (${theme})`, async () => {
      const { page } = harness;
      await openChatView(harness, theme);
      await card(page, `${STORM}:1`).waitFor();
      assert.equal(await page.getByTestId("chat-card").count(), 4);
      const stormCard = card(page, `${STORM}:1`);
      assert.equal(await stormCard.getByTestId("chat-suspicious").textContent(), "疑似异常");
      await stormCard.getByText("短时间内发送 8 次，疑似出现重复回复或发送风暴。").waitFor();
      const spreadCard = card(page, `${SPREAD}:0`);
      assert.equal(await spreadCard.getByTestId("chat-suspicious").count(), 0);
      await spreadCard.getByText("已关联 10 条链路事件，可展开详情按时间线快速排查。").waitFor();
      await card(page, `${FEISHU}:0`).getByText("渠道异常：", { exact: false }).waitFor();
      assert.equal(await card(page, `${FEISHU}:0`).getByTestId("chat-suspicious").count(), 1);
      const agents = await page.getByLabel("代理", { exact: true }).locator("option").allTextContents();
      assert.deepEqual(agents, ["全部代理", "main", "ops"]);
      await showTop(page);
      await shot(page, "sessions", theme);
    });

    test(`a session's turns and the trace of one (${theme})`, async () => {
      const { page } = harness;
      await page.getByLabel("会话", { exact: true }).selectOption(STORM);
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="chat-card"]').length === 2);
      const turnsCall = harness.calls.filter((call) => call.cmd === "list_chat_transcript_turns").at(-1);
      assert.deepEqual(turnsCall?.args, { offset: 0, limit: 80, sessionKey: STORM });
      await card(page, `${STORM}:0`).getByText("第 1 轮对话记录").waitFor();
      await showTop(page);
      await shot(page, "turns", theme);

      const stormCard = card(page, `${STORM}:1`);
      await stormCard.getByRole("button", { name: "详情" }).click();
      await stormCard.getByTestId("chat-trace-event").last().waitFor();
      const traceCall = harness.calls.filter((call) => call.cmd === "get_chat_session_trace_events").at(-1);
      assert.deepEqual(traceCall?.args, {
        sessionKey: STORM,
        startedMs: T_STORM - 1000,
        completedMs: T_STORM + 50_000,
      });
      // The repeated model completion shows once.
      assert.equal(await stormCard.getByTestId("chat-trace-event").count(), 5);
      await stormCard.getByText("链路 5").waitFor();
      await stormCard.getByText("会话启动，来源渠道 telegram").waitFor();
      await showTop(page);
      await shot(page, "trace", theme);

      if (theme === "light") {
        const messageSelector = '[data-testid="logs-export-message"]';
        await page.getByRole("button", { name: "导出排查" }).click();
        await page.locator(messageSelector).getByText("日志已导出到", { exact: false }).waitFor();
        const path = ((await page.locator(messageSelector).textContent()) ?? "").slice("日志已导出到 ".length);
        assert.match(basename(path), /^chat-diagnostics-\d{4}-\d{2}-\d{2}\.txt$/);
        const text = readFileSync(path, "utf8");
        assert.ok(text.startsWith(`# ${STORM}\n`), text.slice(0, 80));
        assert.ok(text.includes("\n\n====================\n\n"));
        assert.ok(text.includes("用户: 那后天呢？\nAI: 后天上海小雨，记得带伞。"));
      }
    });

    test(`a keyword that nothing matches shows the filtered empty state (${theme})`, async () => {
      const { page } = harness;
      await page.getByLabel("会话", { exact: true }).selectOption("all");
      const field = page.getByPlaceholder("按聊天内容筛选，如用户问题或回复片段");
      await field.fill("没有这句话");
      await field.press("Enter");
      await page.getByText("当前筛选条件下没有命中的聊天日志").waitFor();
      await settled(page);
      await shot(page, "empty", theme);
      await field.fill("");
      await field.press("Enter");
      await card(page, `${STORM}:1`).waitFor();
    });
  }
});

describe("chat troubleshooting view of an installation without chats", () => {
  for (const theme of ["light", "dark"]) {
    test(`it says it is reading, then shows what the logs hold without an error (${theme})`, async () => {
      const harness = await startHarness({ distDir, holdCommands: ["get_log_file_page"] });
      try {
        const { page } = harness;
        await openChatView(harness, theme);
        await page.getByText("正在分析聊天链路...").waitFor();
        await settled(page);
        await shot(page, "loading", theme);
        harness.release("get_log_file_page");
        await page.getByText("暂未识别到聊天链路日志").waitFor();
        assert.equal(await page.locator('main[data-page-id="logs"]').getByRole("alert").count(), 0);
      } finally {
        await harness.close();
      }
    });
  }
});

// 2026.9 keeps an agent's sessions in <agentDir>/openclaw-agent.sqlite: agent
// main's holds a chat that 2026.9.6 itself wrote, agent ops's is no database.
describe("chat troubleshooting view over 2026.9's session databases", () => {
  for (const theme of ["light", "dark"]) {
    test(`the database's chat is listed and the unreadable agent named above it (${theme})`, async () => {
      const harness = await startHarness({ distDir });
      try {
        const agents = join(harness.home, ".openclaw", "agents");
        mkdirSync(join(agents, "main", "agent"), { recursive: true });
        copyFileSync(
          join(webDir, "..", "tests", "fixtures", "openclaw-sessions", "openclaw-agent-2026.9.6.sqlite"),
          join(agents, "main", "agent", "openclaw-agent.sqlite"),
        );
        mkdirSync(join(agents, "ops", "agent"), { recursive: true });
        writeFileSync(join(agents, "ops", "agent", "openclaw-agent.sqlite"), "not a database ".repeat(600));
        const { page } = harness;
        await openChatView(harness, theme);
        await card(page, "agent:main:main:1").getByText("Second question about 日志").waitFor();
        assert.equal(await page.getByTestId("chat-card").count(), 3);
        const notice = page.getByTestId("chat-agent-errors");
        await notice.getByText("智能体 ops 的会话数据库无法读取", { exact: false }).waitFor();
        assert.match((await notice.textContent()) ?? "", /文件不是 SQLite 数据库$/);
        await showTop(page);
        await shot(page, "database-agent-error", theme);
      } finally {
        await harness.close();
      }
    });
  }
});
