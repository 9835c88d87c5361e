import { act } from "react";
import { beforeEach, expect, test } from "vitest";
import { type BeforeLeaveHandler, type Navigation, NavigationContext } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { ChannelConfig, ChannelTestResult } from "../../lib/types";
import ChannelsPage from "./index";
import { LEAVE_QUESTION } from "./useChannelsPage";

let stored: ChannelConfig[] = [];
const backend = fakeBackendPerTest({
  defaults: () => ({
    get_channels_config: () => structuredClone(stored),
    save_channel_config: ({ channel }) => `${channel.channel_type} 配置已保存`,
    check_feishu_plugin: () => ({ installed: true, version: "1", plugin_name: "feishu" }),
    check_qqbot_plugin: () => ({ installed: true, version: "1", plugin_name: "qqbot" }),
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

let guard: BeforeLeaveHandler | null = null;
const navigation: Navigation = {
  inMainWindow: true,
  currentPage: "channels",
  navigateTo: () => undefined,
  registerBeforeLeave: (handler) => {
    guard = handler;
    return () => {
      if (guard === handler) guard = null;
    };
  },
  showAgentsNav: true,
  setShowAgentsNav: () => undefined,
};

beforeEach(() => {
  guard = null;
  stored = ["telegram", "feishu", "qqbot"].map((id) => ({
    id,
    channel_type: id,
    enabled: id === "telegram",
    config: id === "telegram" ? { accounts: { ops: { botToken: "1:old" }, news: { botToken: "2:x" } } } : {},
    written_to: null,
  }));
});

async function open(): Promise<void> {
  act(() =>
    view.root.render(
      <NavigationContext.Provider value={navigation}>
        <ChannelsPage />
      </NavigationContext.Provider>,
    ),
  );
  await flush();
}

function inputOf(label: string): HTMLInputElement {
  const found = [...document.querySelectorAll("label")].find((node) => node.textContent?.includes(label));
  if (!found) throw new Error(`no field "${label}" in: ${document.body.textContent}`);
  const control = found.htmlFor ? document.getElementById(found.htmlFor) : found.querySelector("input");
  return control as HTMLInputElement;
}

function type(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const channelButton = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('ul[aria-label="渠道列表"] button')].find((b) =>
    b.textContent?.includes(name),
  )!;

test("a reload that fails after a save keeps the form and shows the failure; saving again keeps every account", async () => {
  await open();
  act(() => channelButton("Telegram").click());
  type(inputOf("Bot Token"), "1:new");
  backend.handlers.get_channels_config = () => {
    throw "读取配置文件失败: busy";
  };

  click("保存通道配置");
  await flush();
  expect(document.body.textContent).toContain("获取渠道配置失败");
  expect(document.body.textContent).toContain("Telegram 配置已保存");
  expect(inputOf("Bot Token").value).toBe("1:new");

  // The saved channel is what the page now holds: a further edit is saved with every account.
  type(inputOf("Bot Token"), "1:newer");
  click("保存通道配置");
  await flush();
  const [, second] = backend.argsOf("save_channel_config");
  expect(second.channel.config.accounts).toMatchObject({ ops: { botToken: "1:newer" }, news: { botToken: "2:x" } });
});

test("a channel that is off reads so in the list and the head card until a save of a change switches it on", async () => {
  stored[0].enabled = false;
  let validated: () => void = () => undefined;
  backend.handlers.save_channel_config = async ({ channel }) => {
    // The save waits for OpenClaw's own validation, and the bar says so beside its buttons.
    backend.emit("config:checking", {});
    await new Promise<void>((resolve) => (validated = resolve));
    stored[0] = { ...stored[0], enabled: true, config: { ...stored[0].config, ...channel.config } };
    return "telegram 配置已保存";
  };
  await open();
  expect(channelButton("Telegram").textContent).toContain("已停用");
  expect(channelButton("飞书").textContent).toContain("未配置");
  act(() => channelButton("Telegram").click());
  expect(document.body.textContent).toContain("状态: 已停用");
  expect(document.body.textContent).toContain("OpenClaw 不会运行它");

  type(inputOf("Bot Token"), "1:new");
  click("保存通道配置");
  await flush();
  const bar = () => document.querySelector('[data-testid="channel-action-bar"]')!.textContent;
  expect(bar()).toContain("正在让 OpenClaw 校验配置…");
  act(() => validated());
  await flush();
  expect(bar()).not.toContain("正在让 OpenClaw 校验配置…");
  expect(document.body.textContent).toContain("Telegram 配置已保存");
  expect(channelButton("Telegram").textContent).toContain("已配置");
  expect(document.body.textContent).toContain("状态: 已配置");
  expect(document.body.textContent).not.toContain("OpenClaw 不会运行它");
});

test("the first display selects the first channel in catalogue order and checks its plug-in; an incomplete form is refused", async () => {
  await open();
  expect(channelButton("飞书").getAttribute("aria-current")).toBe("true");
  expect(backend.count("check_feishu_plugin")).toBe(1);
  act(() => channelButton("Telegram").click());
  await flush();
  expect(backend.calls.filter((call) => call.cmd.startsWith("check_"))).toHaveLength(1);
  act(() => channelButton("QQ Bot").click());
  click("保存通道配置");
  await flush();
  expect(document.body.textContent).toContain("请先填写 App ID");
  expect(backend.count("save_channel_config")).toBe(0);
  expect(button("保存通道配置").disabled).toBe(false);
});

test("accounts are added from the dialog, made default and deleted in the form only", async () => {
  await open();
  act(() => channelButton("Telegram").click());
  const dialogInput = () => inputOf("账号 ID");
  const accountButtons = () =>
    [...document.querySelectorAll('[aria-label="账号列表"] button')]
      .map((node) => node.textContent ?? "")
      .filter((text) => text.includes("账号 ID:"));

  click("新增账号");
  type(dialogInput(), " Sales Team! ");
  click("添加");
  expect(accountButtons()).toEqual([
    expect.stringContaining("账号 ID: ops"),
    expect.stringContaining("账号 ID: news"),
    expect.stringContaining("账号 ID: sales-team"),
  ]);
  expect(document.body.textContent).toContain("选中账号：sales-team");

  click("新增账号");
  type(dialogInput(), "SALES team");
  click("添加");
  expect(document.body.textContent).toContain("该账号 ID 已存在");
  click("取消");

  click("设为默认");
  expect(accountButtons()[2]).toContain("默认");
  click("删除账号");
  expect(accountButtons()).toHaveLength(2);
  expect(accountButtons()[0]).toContain("默认");
  expect(backend.count("save_channel_config")).toBe(0);
});

test("a failed first load shows the failure with a retry that loads the page again", async () => {
  backend.handlers.get_channels_config = () => {
    throw "读取配置文件失败: busy";
  };
  await open();
  expect(document.querySelector('[role="alert"]')?.textContent).toContain("获取渠道配置失败: 读取配置文件失败: busy");
  expect(document.body.textContent).not.toContain("请选择左侧渠道进行配置");

  backend.handlers.get_channels_config = () => structuredClone(stored);
  click("重试");
  await flush();
  expect(channelButton("飞书").getAttribute("aria-current")).toBe("true");
  expect(document.querySelector('[role="alert"]')).toBeNull();
});

test("the DingTalk note shows its plug-in package as code", async () => {
  stored.push({ id: "dingtalk", channel_type: "dingtalk", enabled: false, config: {}, written_to: null });
  backend.handlers.check_dingtalk_plugin = () => ({ installed: true, version: "1", plugin_name: "dingtalk" });
  await open();
  act(() => channelButton("钉钉").click());
  await flush();
  const note = document.querySelector("h2 + p")!;
  expect(note.querySelector("code")?.textContent).toBe("@largezhou/ddingtalk");
  expect(note.textContent).not.toContain("`");
});

test.each([
  ["openclaw.json itself", null, "写入: openclaw.json"],
  ["an included file", "channels.json5", "写入: channels.json5"],
])("the header names the file a save writes: %s", async (_where, file, tag) => {
  stored = stored.map((channel) => ({ ...channel, written_to: file }));
  await open();
  act(() => channelButton("Telegram").click());
  await flush();
  expect(document.body.textContent).toContain(tag);
});

test("a save that fails after a switch shows its failure over its own channel; the add dialog closes on a switch", async () => {
  let fail: (reason: string) => void = () => undefined;
  backend.handlers.save_channel_config = () =>
    new Promise((_, reject) => {
      fail = reject;
    });
  await open();
  act(() => channelButton("Telegram").click());
  click("保存通道配置");
  await flush();
  click("新增账号");
  expect(document.querySelector('[role="dialog"]')).not.toBeNull();
  act(() => channelButton("QQ Bot").click());
  expect(document.querySelector('[role="dialog"]')).toBeNull();

  fail("写入配置文件失败: busy");
  await flush();
  expect(channelButton("Telegram").getAttribute("aria-current")).toBe("true");
  expect(document.body.textContent).toContain("保存失败");
});

test("the credential test answers in the action bar beside its button, which stays busy until then", async () => {
  let answer: (result: ChannelTestResult) => void = () => undefined;
  backend.handlers.test_channel = () => new Promise((resolve) => (answer = resolve));
  await open();
  act(() => channelButton("Telegram").click());
  click("凭证测试");
  await flush();
  expect(button("凭证测试").disabled).toBe(true);
  expect(backend.argsOf("test_channel")).toEqual([{ channelType: "telegram", accountId: "ops" }]);

  const error = "Config warnings:\n- plugins.entries.x: y\nRequest failed with status code 401";
  await act(async () => answer({ success: false, channel: "telegram", message: "Telegram 连接失败", error }));
  await flush();
  const bar = button("凭证测试").closest('[data-testid="channel-action-bar"]')!;
  expect(bar.querySelector('[data-testid="channel-test-result"]')?.textContent).toBe(
    "凭证测试失败Telegram 连接失败接口请求失败：HTTP 401",
  );
  expect(button("凭证测试").disabled).toBe(false);

  act(() => channelButton("QQ Bot").click());
  expect(document.querySelector('[data-testid="channel-test-result"]')).toBeNull();
});

test("leaving with an unsaved token asks in the page's dialog; staying keeps it, a save lets the page go freely", async () => {
  await open();
  act(() => channelButton("Telegram").click());
  expect(guard).toBeNull();
  type(inputOf("Bot Token"), "1:typed");
  expect(guard).not.toBeNull();

  const asked = (): Promise<boolean | void> => {
    let answer!: Promise<boolean | void>;
    act(() => void (answer = Promise.resolve(guard!())));
    return answer;
  };
  const inDialog = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find(
      (node) => node.textContent?.trim() === label,
    )!;
  const stay = asked();
  await flush();
  expect(document.querySelector('[role="dialog"]')?.textContent).toContain(LEAVE_QUESTION);
  act(() => inDialog("取消").click());
  expect(await stay).toBe(false);
  expect(inputOf("Bot Token").value).toBe("1:typed");

  const go = asked();
  await flush();
  act(() => inDialog("放弃修改").click());
  expect(await go).toBe(true);

  stored[0].config = { accounts: { ops: { botToken: "1:typed" }, news: { botToken: "2:x" } } };
  click("保存通道配置");
  await flush();
  await flush();
  expect(guard).toBeNull();
});
