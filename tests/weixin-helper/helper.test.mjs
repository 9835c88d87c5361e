// The WeChat login helper's line protocol, driven the way the manager drives
// it: JSON commands on standard input, a bare verify-code line during a wait.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { line, pluginPath, startHelper } from "./harness.mjs";

const QR_1 = "https://fake.weixin.test/qr/1";
const QR_2 = "https://fake.weixin.test/qr/2";
const TIMEOUT = { timeout: 30000 };

const waitCommand = (extra = {}) => ({
  accountId: null,
  command: "wait",
  currentQrDataUrl: QR_1,
  sessionKey: "fake-session-1",
  sourcePath: pluginPath,
  timeoutMs: 480000,
  ...extra,
});

describe("a login through the helper", TIMEOUT, () => {
  let helper;
  before(async () => (helper = await startHelper()));
  after(() => helper.close());

  test("start answers the plug-in's result in one start_result line", async () => {
    helper.send({ accountId: "Bot A", command: "start", force: true, sourcePath: pluginPath });
    assert.deepEqual(await helper.untilProtocolLine(), [
      line({
        kind: "start_result",
        result: { message: "使用微信扫描以下二维码，以完成连接。", sessionKey: "fake-session-1", qrDataUrl: QR_1 },
      }),
    ]);
    const [start] = await helper.calls();
    assert.deepEqual(start, { call: "start", args: { accountId: "Bot A", force: true, verbose: false } });
  });

  test("wait reports the plug-in's progress, passes the bare code line to it and answers the newest address", async () => {
    helper.send(waitCommand());
    assert.equal(await helper.nextLine(), line({ event: "status", message: "已扫码，正在等待微信确认连接..." }));
    assert.equal(await helper.nextLine(), line({ event: "need_verify_code", message: "请输入手机微信上显示的数字。" }));
    helper.sendRaw("123456\n");
    assert.deepEqual(await helper.untilProtocolLine(), [
      line({ event: "qr_update", message: "二维码已刷新，请使用新的二维码继续扫码。", qrDataUrl: QR_2 }),
      line({
        kind: "wait_result",
        result: { connected: true, message: "✅ 与微信连接成功！", accountId: "fake-bot@im.bot" },
        latestQrDataUrl: QR_2,
      }),
    ]);
    const calls = await helper.calls();
    assert.deepEqual(calls.slice(1), [
      {
        call: "wait",
        args: { accountId: null, timeoutMs: 480000, currentQrDataUrl: QR_1, sessionKey: "fake-session-1" },
      },
      { call: "read", line: "123456" },
    ]);
  });

  test("a code line written before the plug-in reads it still reaches the plug-in, not the command loop", async () => {
    const go = path.join(helper.dir, "go");
    await helper.setScenario({
      waitSteps: [{ print: "输入手机微信显示的数字，以继续连接：" }, { awaitFile: go }, { readLine: true }],
    });
    helper.send(waitCommand());
    assert.equal(await helper.nextLine(), line({ event: "need_verify_code", message: "请输入手机微信上显示的数字。" }));
    // The helper holds the line while neither it nor the plug-in reads.
    helper.sendRaw("654321\n");
    await writeFile(go, "");
    const [reply] = await helper.untilProtocolLine();
    assert.equal(JSON.parse(reply).kind, "wait_result");
    assert.deepEqual((await helper.calls()).at(-1), { call: "read", line: "654321" });
  });

  test("after a wait the helper takes commands again and no longer swallows what a start prints", async () => {
    await helper.setScenario({ startPrint: "plug-in banner" });
    helper.send({ accountId: null, command: "start", force: true, sourcePath: pluginPath });
    const lines = await helper.untilProtocolLine();
    assert.equal(lines[0], "plug-in banner");
    assert.equal(JSON.parse(lines[1]).kind, "start_result");
  });
});

describe("events made of what the plug-in prints during a wait", TIMEOUT, () => {
  const status = (message) => ({ event: "status", message });
  const code = (message) => ({ event: "need_verify_code", message });
  const qr = (qrDataUrl) => ({ event: "qr_update", message: "二维码已刷新，请使用新的二维码继续扫码。", qrDataUrl });
  const CODE = "请输入手机微信上显示的数字。";

  // Each print is one chunk written by the plug-in.
  const cases = [
    { name: "scan seen", prints: ["⏳ 正在验证..."], events: [status("已扫码，正在等待微信确认连接...")] },
    {
      name: "already connected",
      prints: ["该微信已连接过此 OpenClaw，无需重复连接"],
      events: [status("该微信已经连接过当前 OpenClaw，无需重复扫码。")],
    },
    {
      name: "code asked once per chunk, however often the chunk says it",
      prints: ["输入手机微信显示的数字，以继续连接：\n输入手机微信显示的数字，以继续连接："],
      events: [code(CODE)],
    },
    {
      name: "wrong code",
      prints: ["你输入的数字不匹配"],
      events: [code("验证码不匹配，请重新输入手机微信上的数字。")],
    },
    {
      name: "too many wrong codes",
      prints: ["多次输入错误"],
      events: [code("验证码多次输入错误，二维码可能会刷新，请留意新二维码。")],
    },
    { name: "only the first phrase of the table counts", prints: ["正在验证 多次输入错误"], events: [status("已扫码，正在等待微信确认连接...")] },
    {
      name: "a phrase and a new address in one chunk",
      prints: ["输入手机微信显示的数字，以继续连接： https://x.test/qr/9"],
      events: [code(CODE), qr("https://x.test/qr/9")],
    },
    {
      name: "the address the wait started with, and the same new address twice, refresh once",
      prints: [`old ${QR_1}`, "新二维码 https://x.test/qr/9", "again https://x.test/qr/9"],
      events: [qr("https://x.test/qr/9")],
    },
    {
      name: "the last address of a chunk, without closing brackets and commas",
      prints: ["(http://x.test/a) 二维码:[https://x.test/qr/b?c=1]),", "<https://x.test/qr/c>,"],
      events: [qr("https://x.test/qr/b?c=1"), qr("https://x.test/qr/c")],
    },
    { name: "other text", prints: ["连接中 ftp://x.test/qr"], events: [] },
  ];

  let helper;
  before(async () => (helper = await startHelper()));
  after(() => helper.close());

  for (const { name, prints, events } of cases) {
    test(name, async () => {
      await helper.setScenario({ waitSteps: prints.map((print) => ({ print })) });
      helper.send(waitCommand());
      const lines = await helper.untilProtocolLine();
      assert.deepEqual(lines.slice(0, -1), events.map(line));
      assert.equal(JSON.parse(lines.at(-1)).kind, "wait_result");
    });
  }
});

describe("commands the helper answers with an error line and survives", TIMEOUT, () => {
  let helper;
  before(async () => (helper = await startHelper()));
  after(() => helper.close());

  const error = (message) => line({ kind: "error", message });

  test("empty lines are skipped and a line that is not JSON is refused, all from one chunk", async () => {
    helper.sendRaw("\n   \n{oops\n");
    const [reply] = await helper.untilProtocolLine();
    assert.match(JSON.parse(reply).message, /^无法解析 helper 命令: \S/);
    assert.equal(reply, error(JSON.parse(reply).message));
  });

  test("an unknown command is named", async () => {
    helper.send({ command: "login" });
    assert.deepEqual(await helper.untilProtocolLine(), [error("未知 helper 命令: login")]);
    helper.send({});
    assert.deepEqual(await helper.untilProtocolLine(), [error("未知 helper 命令: undefined")]);
  });

  test("a verify code left over after a wait is skipped, not answered as a command", async () => {
    helper.sendRaw("123456\n");
    helper.send({ command: "login" });
    assert.deepEqual(await helper.untilProtocolLine(), [error("未知 helper 命令: login")]);
  });

  test("a missing entry file is named by its absolute path", async () => {
    helper.send({ accountId: null, command: "start", force: true, sourcePath: "missing/index.mjs" });
    assert.deepEqual(await helper.untilProtocolLine(), [
      error(`Error: 微信插件入口不存在: ${path.join(helper.dir, "missing", "index.mjs")}`),
    ]);
  });

  test("what the plug-in throws is the error line, and a failed wait gives standard output back", async () => {
    await helper.setScenario({ startError: "扫码服务不可用" });
    helper.send({ accountId: null, command: "start", force: true, sourcePath: pluginPath });
    assert.deepEqual(await helper.untilProtocolLine(), [error("Error: 扫码服务不可用")]);

    await helper.setScenario({ waitSteps: [{ print: "正在验证" }, { throw: "等待失败" }] });
    helper.send(waitCommand());
    assert.deepEqual(await helper.untilProtocolLine(), [
      line({ event: "status", message: "已扫码，正在等待微信确认连接..." }),
      error("Error: 等待失败"),
    ]);
    await helper.setScenario({ startPrint: "printed after the failed wait" });
    helper.send({ accountId: null, command: "start", force: true, sourcePath: pluginPath });
    assert.equal((await helper.untilProtocolLine())[0], "printed after the failed wait");
  });

  test("a wait without a numeric timeout or a current address passes 480000 and no address", async () => {
    await helper.setScenario({ waitSteps: [] });
    helper.send(waitCommand({ timeoutMs: "abc", currentQrDataUrl: null, accountId: "bot-a" }));
    const [reply] = await helper.untilProtocolLine();
    assert.equal(JSON.parse(reply).latestQrDataUrl, null);
    helper.send(waitCommand({ timeoutMs: 5 }));
    await helper.untilProtocolLine();
    const waits = (await helper.calls()).filter((call) => call.call === "wait").slice(-2);
    assert.deepEqual(
      waits.map((call) => call.args),
      [
        { accountId: "bot-a", timeoutMs: 480000, sessionKey: "fake-session-1" },
        { accountId: null, timeoutMs: 5, currentQrDataUrl: QR_1, sessionKey: "fake-session-1" },
      ],
    );
  });
});

describe("the plug-in's entry", TIMEOUT, () => {
  let helper;
  before(async () => (helper = await startHelper()));
  after(() => helper.close());

  // An entry file without the QR login, with or without src/channel.js beside it.
  async function pluginFolder(name, { channel }) {
    const folder = path.join(helper.dir, name);
    await mkdir(path.join(folder, "src"), { recursive: true });
    await writeFile(path.join(folder, "index.mjs"), "export const weixinPlugin = { id: 'openclaw-weixin' };\n");
    if (channel)
      await writeFile(path.join(folder, "src", "channel.js"), `export * from ${JSON.stringify(pathToFileURL(pluginPath).href)};\n`);
    return path.join(folder, "index.mjs");
  }

  test("without the login functions it is served from src/channel.js beside it", async () => {
    helper.send({ accountId: null, command: "start", force: true, sourcePath: await pluginFolder("fallback", { channel: true }) });
    const [reply] = await helper.untilProtocolLine();
    assert.equal(JSON.parse(reply).kind, "start_result");
  });

  test("without them anywhere it is refused", async () => {
    helper.send({ accountId: null, command: "start", force: true, sourcePath: await pluginFolder("bare", { channel: false }) });
    assert.deepEqual(await helper.untilProtocolLine(), [
      line({ kind: "error", message: "Error: 微信插件未暴露二维码登录网关能力" }),
    ]);
  });
});
