import { act } from "react";
import { describe, expect, test, vi } from "vitest";
import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import { fakeBackendPerTest } from "../../../testing/testBridge";
import { button, click, flush } from "../../../testing/testDom";
import { freshRootPerTest } from "../../../testing/testRoot";
import type { ChannelsPageContext } from "../pageContext";
import { accountForTest, pairingApplies } from "./loginRules";
import { inputByPlaceholder, noticeIn, seen, showHost, testTypes, typeInto } from "../../../testing/testChannelLogins";

const installed: WeixinPluginStatus = {
  installed: true,
  version: "1.2.3",
  plugin_name: "openclaw-weixin",
  bound_account_ids: [" wx-1 ", ""],
  install_refusal: null,
};
const missing = { installed: false, version: null, plugin_name: null };

const backend = fakeBackendPerTest({
  defaults: () => ({
    check_feishu_plugin: () => missing,
    check_qqbot_plugin: () => missing,
    check_dingtalk_plugin: () => missing,
    check_weixin_plugin: () => installed,
    install_feishu_plugin: () => "飞书插件已安装",
    test_channel: () => ({ success: true, channel: "slack", message: "Slack 连接正常", error: null }),
    approve_channel_pairing: () => ({
      success: true,
      channel: "dingtalk",
      message: "dingtalk 配对码已批准",
      error: null,
    }),
    start_channel_login: () => {
      throw "请在终端中运行:\nopenclaw channels add --channel qqbot";
    },
  }),
  fakeTimers: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
  quiet: ["error"],
});
const view = freshRootPerTest();

const boxText = (label: string) =>
  [...document.querySelectorAll("div")].find((node) => node.firstChild?.textContent === label)?.lastChild?.textContent;
const pluginBoxes = () => ["安装状态", "当前版本", "插件名称"].map(boxText);
const hasButton = (label: string) => [...document.querySelectorAll("button")].some((b) => b.textContent === label);

describe("plug-in card", () => {
  test.each([
    [
      "an installed plug-in shows its version and name, no install",
      "openclaw-weixin",
      ["已安装", "1.2.3", "openclaw-weixin"],
      false,
    ],
    ["a missing plug-in offers the install", "feishu", ["未安装", "未识别", "未识别"], true],
  ])("%s", async (_, channel, boxes, offered) => {
    await showHost(view, { channel });
    expect(pluginBoxes()).toEqual(boxes);
    expect(hasButton("安装插件")).toBe(offered);
  });

  test("a failing check reads as not installed and is written to the console", async () => {
    backend.handlers.check_weixin_plugin = () => {
      throw "plugins list 超时";
    };
    await showHost(view, { channel: "openclaw-weixin" });
    expect(pluginBoxes()).toEqual(["未安装", "未识别", "未识别"]);
    expect(console.error).toHaveBeenCalledWith("检查微信插件失败:", "plugins list 超时");
  });

  test.each([
    ["the older answer first", [0, 1], "检测中..."],
    ["the older answer last", [1, 0], "已安装"],
  ])("overlapping checks of one type: only the latest answer counts (%s)", async (_, order, between) => {
    const answers: Array<(status: PluginStatus) => void> = [];
    backend.handlers.check_feishu_plugin = () => new Promise((resolve) => answers.push(resolve));
    await showHost(view, { channel: "feishu" });
    await showHost(view, { channel: "qqbot" });
    await showHost(view, { channel: "feishu" });
    expect(answers).toHaveLength(2);
    const results: PluginStatus[] = [missing, { installed: true, version: "0.1.0", plugin_name: "feishu" }];
    await act(async () => answers[order[0]](results[order[0]]));
    expect(boxText("安装状态")).toBe(between);
    await act(async () => answers[order[1]](results[order[1]]));
    expect(pluginBoxes()).toEqual(["已安装", "0.1.0", "feishu"]);
  });

  test("install runs, checks again and reports the back end's answer; a failure names the plug-in", async () => {
    await showHost(view, { channel: "feishu" });
    backend.handlers.check_feishu_plugin = () => ({ installed: true, version: "0.1.0", plugin_name: "feishu" });
    click("安装插件");
    await flush();
    expect(backend.calls.map((call) => call.cmd)).toEqual([
      "check_feishu_plugin",
      "install_feishu_plugin",
      "check_feishu_plugin",
    ]);
    expect(noticeIn("plugin-notice")).toEqual({ success: true, message: "飞书插件已安装" });
    expect(hasButton("安装插件")).toBe(false);

    backend.handlers.check_feishu_plugin = () => missing;
    backend.handlers.install_feishu_plugin = () => {
      throw "npm 安装失败，请手动运行: openclaw plugins install @openclaw/feishu";
    };
    click("刷新");
    await flush();
    click("安装插件");
    await flush();
    expect(noticeIn("plugin-notice")).toEqual({
      success: false,
      message: "安装飞书插件失败",
      summary: "npm 安装失败，请手动运行: openclaw plugins install @openclaw/feishu",
    });
  });
});

describe("before an install is tried", () => {
  const why = () => document.querySelector('[data-testid="plugin-install-blocked"]')?.textContent ?? null;

  test("安装插件 waits for the card's check, and says so", async () => {
    let answer: (status: PluginStatus) => void = () => undefined;
    backend.handlers.check_feishu_plugin = () => new Promise((resolve) => (answer = resolve));
    await showHost(view, { channel: "feishu" });
    expect(button("安装插件").disabled).toBe(true);
    expect(button("安装插件").title).toBe("正在检测插件状态，检测完成后即可安装");
    expect(why()).toBe("正在检测插件状态，检测完成后即可安装");
    await act(async () => answer(missing));
    expect(button("安装插件").disabled).toBe(false);
    expect(why()).toBeNull();
  });

  test("a release the WeChat plug-in cannot install on is said up front, with no install or login to try", async () => {
    const refusal = "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本";
    backend.handlers.check_weixin_plugin = () => ({ ...missing, bound_account_ids: [], install_refusal: refusal });
    await showHost(view, { channel: "openclaw-weixin" });
    expect(why()).toBe(`${refusal}，请先更新 OpenClaw`);
    expect(button("安装插件").disabled).toBe(true);
    expect(button("开始扫码登录").disabled).toBe(true);
  });
});

describe("WeChat plug-in install", () => {
  const certificate =
    "npm error request to https://registry.npmjs.org/@tencent-weixin%2fopenclaw-weixin failed, reason: self-signed certificate in certificate chain";
  test.each([
    {
      what: "npm's reason, then the command; another try is offered",
      error: `安装微信插件失败: ${certificate}\n\n请手动执行: openclaw plugins install @tencent-weixin/openclaw-weixin@2.4.9`,
      summary: `${certificate}\n请手动执行: openclaw plugins install @tencent-weixin/openclaw-weixin@2.4.9`,
      again: true,
    },
    {
      what: "a release no published version fits, and no command; no try that cannot work",
      error: "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本",
      summary: "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本",
      again: false,
    },
  ])("shows each step as it begins, then $what", async ({ error, summary, again }) => {
    backend.handlers.check_weixin_plugin = () => ({ ...missing, bound_account_ids: [], install_refusal: null });
    let refuse: (reason: string) => void = () => undefined;
    backend.handlers.install_weixin_plugin = () =>
      new Promise<string>((_, reject) => {
        refuse = reject;
      });
    await showHost(view, { channel: "openclaw-weixin" });
    click("安装插件");
    await flush();
    const step = () => document.querySelector('[data-testid="plugin-install-step"]')?.textContent ?? null;
    expect(button("安装中...").disabled).toBe(true);
    expect(step()).toContain("正在开始安装");
    act(() => backend.emit("channels:plugin-install", { channel: "openclaw-weixin", step: "正在读取已发布的版本…" }));
    expect(step()).toContain("正在读取已发布的版本…");
    // Another channel's install is not this card's.
    act(() => backend.emit("channels:plugin-install", { channel: "feishu", step: "正在检查插件状态…" }));
    expect(step()).toContain("正在读取已发布的版本…");
    act(() =>
      backend.emit("channels:plugin-install", {
        channel: "openclaw-weixin",
        step: "正在下载并启用 @tencent-weixin/openclaw-weixin@2.4.9（由 OpenClaw 完成，通常需要一到两分钟）…",
      }),
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(42_000);
    });
    expect(step()).toContain("正在下载并启用 @tencent-weixin/openclaw-weixin@2.4.9");
    expect(step()).toContain("本步已用 42 秒");

    refuse(error);
    await flush();
    expect(step()).toBeNull();
    expect(noticeIn("plugin-notice")).toEqual({ success: false, message: "安装微信插件失败", summary });
    expect(button("安装插件").disabled).toBe(!again);
    const why = document.querySelector('[data-testid="plugin-install-blocked"]');
    expect(why?.textContent ?? null).toBe(again ? null : "当前 OpenClaw 版本无法安装，请先更新 OpenClaw");
    // The reason stands under the card's header, not beside its buttons where it squeezes the title.
    expect(button("安装插件").parentElement?.contains(why)).toBe(false);
    // Without a plug-in that can come, there is no login to start either.
    expect(button("开始扫码登录").disabled).toBe(!again);
  });
});

describe("credential test", () => {
  test("a dirty form is refused without a call", async () => {
    await showHost(view, { channel: "slack", accounts: [{ id: "default", values: {} }], dirty: true });
    await act(() => seen.runTest());
    expect(noticeIn("channel-test-result")).toEqual({ success: false, message: "请先保存当前修改后再进行凭证测试" });
    expect(backend.count("test_channel")).toBe(0);
  });

  test.each([
    [
      "slack",
      [
        { id: "default", values: {} },
        { id: "sales", values: {} },
      ],
      "sales",
      { channelType: "slack", accountId: "sales" },
    ],
    ["qqbot", [{ id: "default", values: {} }], "default", { channelType: "qqbot" }],
  ])("testing %s sends the account its type names", async (channel, accounts, selectedAccountId, sent) => {
    await showHost(view, { channel, accounts, selectedAccountId });
    await act(() => seen.runTest());
    expect(backend.argsOf("test_channel")).toEqual([sent]);
    expect(noticeIn("channel-test-result")).toEqual({ success: true, message: "Slack 连接正常" });
  });

  test("a late answer does not show under the channel selected meanwhile", async () => {
    let answer: (result: { success: boolean; channel: string; message: string; error: null }) => void = () => {};
    backend.handlers.test_channel = () => new Promise((resolve) => (answer = resolve));
    await showHost(view, { channel: "slack", accounts: [{ id: "default", values: {} }] });
    const running = seen.runTest();
    await showHost(view, { channel: "qqbot" });
    await act(async () => {
      answer({ success: true, channel: "slack", message: "Slack 连接正常", error: null });
      await running;
    });
    expect(noticeIn("channel-test-result")).toBeNull();
  });
});

describe("pairing", () => {
  const ctxOf = (channel: string, channelValues: Record<string, string>, accountPolicy?: string) =>
    ({
      selectedChannel: { id: channel, channel_type: channel, enabled: true, config: {} },
      typeDef: testTypes[channel],
      channelValues,
      selectedAccount: accountPolicy === undefined ? null : { id: "sales", values: { dmPolicy: accountPolicy } },
      defaultAccountId: "default",
    }) as Pick<
      ChannelsPageContext,
      "selectedChannel" | "typeDef" | "channelValues" | "selectedAccount" | "defaultAccountId"
    >;

  test.each([
    ["dingtalk with the channel policy pairing", ctxOf("dingtalk", { dmPolicy: " Pairing " }), true, null],
    ["dingtalk with its default allowlist", ctxOf("dingtalk", { dmPolicy: "allowlist" }), false, null],
    ["slack with the selected account in pairing", ctxOf("slack", { dmPolicy: "open" }, "pairing"), true, "sales"],
    ["slack with the selected account open", ctxOf("slack", { dmPolicy: "pairing" }, "open"), false, "sales"],
    [
      "slack without accounts falls back to the channel policy",
      ctxOf("slack", { dmPolicy: "pairing" }),
      true,
      "default",
    ],
    ["WeChat never", ctxOf("openclaw-weixin", {}, "pairing"), false, "sales"],
    ["a type without a private-chat policy", ctxOf("qqbot", { dmPolicy: "pairing" }), false, null],
  ])("%s", (_, ctx, applies, account) => {
    expect(pairingApplies(ctx)).toBe(applies);
    expect(accountForTest(ctx)).toBe(account);
  });

  test("the channel-level panel approves the trimmed code and empties it on success", async () => {
    await showHost(view, { channel: "dingtalk", channelValues: { dmPolicy: "pairing" } });
    expect(document.querySelectorAll('[data-testid="pairing-panel"]')).toHaveLength(1);
    expect(document.body.textContent).toContain("openclaw pairing approve --channel dingtalk <code>");
    typeInto(inputByPlaceholder("输入配对码，例如 123456"), "  ABC123 ");
    click("批准配对码");
    await flush();
    expect(backend.argsOf("approve_channel_pairing")).toEqual([{ channelType: "dingtalk", pairingCode: "ABC123" }]);
    expect(noticeIn("pairing-notice")).toEqual({ success: true, message: "dingtalk 配对码已批准" });
    expect(inputByPlaceholder("输入配对码，例如 123456").value).toBe("");
  });

  test("a late approval touches neither the notice nor the code of the account selected meanwhile", async () => {
    let answer: (result: { success: boolean; channel: string; message: string; error: null }) => void = () => {};
    backend.handlers.approve_channel_pairing = () => new Promise((resolve) => (answer = resolve));
    const accounts = [
      { id: "sales", values: { dmPolicy: "pairing" } },
      { id: "support", values: { dmPolicy: "pairing" } },
    ];
    await showHost(view, { channel: "slack", accounts, selectedAccountId: "sales" });
    typeInto(inputByPlaceholder("输入配对码，例如 123456"), "111111");
    click("批准配对码");
    await flush();
    await showHost(view, { channel: "slack", accounts, selectedAccountId: "support" });
    typeInto(inputByPlaceholder("输入配对码，例如 123456"), "222222");
    expect(button("批准配对码").disabled).toBe(false);
    await act(async () => answer({ success: true, channel: "slack", message: "slack 配对码已批准", error: null }));
    await flush();
    expect(noticeIn("pairing-notice")).toBeNull();
    expect(inputByPlaceholder("输入配对码，例如 123456").value).toBe("222222");
    expect(button("批准配对码").disabled).toBe(false);
  });

  test("a dirty form is refused before the call", async () => {
    await showHost(view, {
      channel: "slack",
      accounts: [{ id: "sales", values: { dmPolicy: "pairing" } }],
      dirty: true,
    });
    expect(document.body.textContent).toContain("openclaw pairing approve --channel slack --account sales <code>");
    typeInto(inputByPlaceholder("输入配对码，例如 123456"), "123456");
    click("批准配对码");
    await flush();
    expect(noticeIn("pairing-notice")).toEqual({ success: false, message: "请先保存当前渠道配置，再执行配对码批准" });
    expect(backend.count("approve_channel_pairing")).toBe(0);
  });
});

test("the QQ Bot wizard shows its start text, then the back end's instruction, and is usable again", async () => {
  let fail: (reason: string) => void = () => {};
  backend.handlers.start_channel_login = () => new Promise((_, reject) => (fail = reject));
  await showHost(view, { channel: "qqbot" });
  click("打开配置向导");
  await flush();
  expect(noticeIn("wizard-notice")).toEqual({
    success: true,
    message: "已启动 QQ Bot 配置向导，请在弹出的终端中按上游流程填写 AppID / AppSecret。",
  });
  expect(button("启动中...").disabled).toBe(true);
  expect(button("安装插件").disabled).toBe(true);
  await act(async () => fail("请在终端中运行:\nopenclaw channels add --channel qqbot"));
  await flush();
  expect(backend.argsOf("start_channel_login")).toEqual([{ channelType: "qqbot" }]);
  expect(noticeIn("wizard-notice")).toEqual({
    success: false,
    message: "启动 QQ Bot 配置向导失败",
    summary: "openclaw channels add --channel qqbot",
  });
  expect(button("打开配置向导").disabled).toBe(false);
});
