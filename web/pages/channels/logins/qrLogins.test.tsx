import { act } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { FeishuQrStartResult, WeixinQrSession } from "../../../lib/types";
import { fakeBackendPerTest } from "../../../testing/testBridge";
import { button, click, flush } from "../../../testing/testDom";
import { freshRootPerTest } from "../../../testing/testRoot";
import { QR_NOT_AN_ADDRESS, QR_TOO_LONG, QrCode } from "./QrCode";
import { FEISHU_ACCOUNT_MISSING, FEISHU_QR_EXPIRED } from "./useFeishuQrLogin";
import { inputByPlaceholder, noticeIn, seen, showHost, typeInto } from "../../../testing/testChannelLogins";

const feishuStart: FeishuQrStartResult = {
  qr_url: "https://accounts.feishu.cn/oauth/v1/device/verify?user_code=ABCD&from=oc_onboard&tp=ob_cli_app",
  user_code: "ABCD-EFGH",
  device_code: "dev-1",
  interval: 1,
  expire_in: 600,
  domain: "feishu",
};
const pending = (extra: Partial<WeixinQrSession> = {}): WeixinQrSession => ({
  status: "pending",
  message: "等待扫码",
  qr_url: "https://liteapp.weixin.qq.com/q/abc",
  requires_verify_code: false,
  account_id: null,
  ...extra,
});

let weixinPoll: WeixinQrSession;
const backend = fakeBackendPerTest({
  defaults: () => ({
    check_feishu_plugin: () => ({ installed: true, version: "1", plugin_name: "feishu" }),
    check_weixin_plugin: () => ({
      installed: true,
      version: "1",
      plugin_name: "openclaw-weixin",
      bound_account_ids: [],
      install_refusal: null,
    }),
    start_feishu_qr_login: () => feishuStart,
    poll_feishu_qr_login: () => ({ status: "pending", message: "等待用户扫码", domain: "feishu" }),
    start_weixin_qr_login: () => ({ qr_url: "https://liteapp.weixin.qq.com/q/abc", session_key: "wx-s1", message: "" }),
    poll_weixin_qr_login: () => weixinPoll,
    submit_weixin_qr_verify_code: () => "验证码已提交，等待微信确认...",
    cancel_weixin_qr_login: () => "已取消当前微信扫码会话",
    set_weixin_account_display_name: () => "ok",
  }),
  fakeTimers: ["setTimeout", "clearTimeout", "Date"],
  quiet: ["error"],
});
const view = freshRootPerTest();

beforeEach(() => {
  weixinPoll = pending();
  // The document of the tests draws nothing; the code's pixels are checked end to end.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const polls = (cmd: "poll_feishu_qr_login" | "poll_weixin_qr_login") => backend.count(cmd);

describe("Feishu QR login", () => {
  const feishuAccounts = [{ id: "default", values: { name: "主号", appId: "cli_1" } }];

  test("interval 1 polls every 3 s, and after expire_in the code expires without a further call", async () => {
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    expect(noticeIn("login-notice")?.message).toBe("二维码已生成，请直接在当前页面用飞书 / Lark 手机 App 扫码。");
    expect(document.body.textContent).toContain("ABCD-EFGH");

    await advance(2999);
    expect(polls("poll_feishu_qr_login")).toBe(0);
    await advance(1);
    expect(polls("poll_feishu_qr_login")).toBe(1);
    expect(backend.argsOf("poll_feishu_qr_login")[0]).toEqual({
      deviceCode: "dev-1",
      domain: "feishu",
      accountId: "account-2",
    });
    await advance(3000);
    expect(polls("poll_feishu_qr_login")).toBe(2);

    await advance(600_000 - 6000);
    expect(polls("poll_feishu_qr_login")).toBe(199);
    expect(noticeIn("login-notice")).toEqual({ success: false, message: FEISHU_QR_EXPIRED });
    await advance(60_000);
    expect(polls("poll_feishu_qr_login")).toBe(199);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("interval 5 polls every 5 s; a name typed for the new account restarts the wait and goes with the poll", async () => {
    backend.handlers.start_feishu_qr_login = () => ({ ...feishuStart, interval: 5 });
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    await advance(5000);
    expect(polls("poll_feishu_qr_login")).toBe(1);
    await advance(4000);
    typeInto(inputByPlaceholder("例如 海外客服号"), " 海外号 ");
    await advance(4000);
    expect(polls("poll_feishu_qr_login")).toBe(1);
    await advance(1000);
    expect(backend.argsOf("poll_feishu_qr_login")[1]).toEqual({
      deviceCode: "dev-1",
      domain: "feishu",
      accountId: "account-2",
      accountName: "海外号",
    });
    // Leaving the page ends the run with its timer.
    act(() => view.root.render(null));
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a cleared new account id holds polling until an id is typed; an existing account can be chosen", async () => {
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    await advance(2000);
    typeInto(inputByPlaceholder("例如 main、sales、support"), "  ");
    expect(noticeIn("login-notice")).toEqual({ success: false, message: FEISHU_ACCOUNT_MISSING });
    await advance(30_000);
    expect(polls("poll_feishu_qr_login")).toBe(0);
    expect(vi.getTimerCount()).toBe(0);

    typeInto(inputByPlaceholder("例如 main、sales、support"), "Sales Team");
    await advance(3000);
    expect(backend.argsOf("poll_feishu_qr_login").map((args) => args.accountId)).toEqual(["sales-team"]);

    const select = document.querySelector<HTMLSelectElement>('[role="dialog"] select')!;
    expect([...select.options].map((option) => option.text)).toEqual(["覆盖已有账号: 主号 (default)", "创建新账号"]);
    act(() => {
      select.value = "default";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await advance(3000);
    expect(backend.argsOf("poll_feishu_qr_login").map((args) => args.accountId)).toEqual(["sales-team", "default"]);
  });

  test("success closes the dialog, reloads, reselects Feishu, checks the plug-in and reports the back end", async () => {
    backend.handlers.poll_feishu_qr_login = () => ({
      status: "success",
      message: "飞书扫码登录成功，配置已写入账号 account-2",
      domain: "feishu",
    });
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    await advance(3000);
    await flush();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(seen.selected).toEqual(["feishu"]);
    expect(backend.count("check_feishu_plugin")).toBe(2);
    expect(noticeIn("login-notice")).toEqual({ success: true, message: "飞书扫码登录成功，配置已写入账号 account-2" });
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a start answered after another channel was picked opens no dialog and starts no poll", async () => {
    let answer: (result: FeishuQrStartResult) => void = () => {};
    backend.handlers.start_feishu_qr_login = () => new Promise((resolve) => (answer = resolve));
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    await showHost(view, { channel: "slack", accounts: [{ id: "ops", values: {} }] });
    await act(async () => answer(feishuStart));
    await flush();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    await advance(30_000);
    expect(polls("poll_feishu_qr_login")).toBe(0);
  });

  test.each([
    [
      "denied",
      { status: "denied" as const, message: "用户拒绝了授权", domain: "feishu" as const },
      { success: false, message: "用户拒绝了授权" },
    ],
    [
      "a failed poll",
      new Error("请求飞书登录接口失败: timeout"),
      {
        success: false,
        message: "轮询飞书扫码状态失败",
        summary: "请求飞书登录接口失败: timeout",
      },
    ],
  ])("%s stops polling and leaves the dialog open", async (_, answer, notice) => {
    backend.handlers.poll_feishu_qr_login = () => {
      if (answer instanceof Error) throw answer.message;
      return answer;
    };
    await showHost(view, { channel: "feishu", accounts: feishuAccounts });
    click("开始扫码登录");
    await flush();
    await advance(3000);
    expect(noticeIn("login-notice")).toEqual(notice);
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    await advance(30_000);
    expect(polls("poll_feishu_qr_login")).toBe(1);
  });
});

describe("WeChat QR login", () => {
  async function startWeixin(): Promise<void> {
    await showHost(view, { channel: "openclaw-weixin" });
    click("开始扫码登录");
    await flush();
  }

  test("the digits box follows requires_verify_code, with polls every 1.5 s while it is wanted", async () => {
    await startWeixin();
    expect(backend.argsOf("start_weixin_qr_login")).toEqual([{}]);
    expect(noticeIn("login-notice")).toEqual({
      success: true,
      message: "二维码已生成，请直接在当前页面使用手机微信扫码。",
    });
    expect(document.body.textContent).toContain("wx-s1");
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(1);
    expect(document.body.textContent).toContain("大多数微信扫码场景不需要输入数字。");

    weixinPoll = pending({ message: "请在这里输入手机上的数字", requires_verify_code: true });
    await advance(3000);
    expect(polls("poll_weixin_qr_login")).toBe(2);
    expect(document.body.textContent).toContain("请在这里输入手机上的数字");
    expect(button("提交数字").disabled).toBe(true);
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(3);

    typeInto(inputByPlaceholder("请输入手机微信上的数字"), " 4821 ");
    click("提交数字");
    await flush();
    expect(backend.argsOf("submit_weixin_qr_verify_code")).toEqual([{ sessionKey: "wx-s1", verifyCode: "4821" }]);
    expect(document.querySelector('input[placeholder="请输入手机微信上的数字"]')).toBeNull();
    expect(noticeIn("login-notice")).toEqual({ success: true, message: "验证码已提交，等待微信确认..." });

    weixinPoll = pending({ message: "验证码已提交，等待微信确认..." });
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(4);
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(4);
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(5);
    act(() => view.root.render(null));
    expect(vi.getTimerCount()).toBe(0);
  });

  test("closing during a session cancels it once and stops polling", async () => {
    await startWeixin();
    await advance(1500);
    click("关闭");
    await flush();
    expect(backend.argsOf("cancel_weixin_qr_login")).toEqual([{ sessionKey: "wx-s1" }]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  test.each([
    [
      "a typed display name is saved for the new account",
      " 客服微信 ",
      [{ accountId: "wx-9", accountName: "客服微信" }],
    ],
    ["no name typed, no name call", "", []],
  ])("%s; closing after success cancels nothing", async (_, name, nameCalls) => {
    await startWeixin();
    if (name) typeInto(inputByPlaceholder("例如 客服微信"), name);
    weixinPoll = pending({ status: "success", message: "微信连接成功", account_id: "wx-9" });
    await advance(1500);
    await flush();
    expect(backend.argsOf("set_weixin_account_display_name")).toEqual(nameCalls);
    expect(document.body.textContent).toContain("微信扫码登录成功");
    expect(document.body.textContent).toContain("当前登录账号：wx-9");
    expect(seen.selected).toEqual(["openclaw-weixin"]);
    expect(noticeIn("login-notice")).toEqual({ success: true, message: "微信连接成功" });
    click("关闭");
    await flush();
    expect(backend.count("cancel_weixin_qr_login")).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("closing while the name is saved after success cancels nothing, stays closed and still reads the list again", async () => {
    let saved: (answer: string) => void = () => {};
    backend.handlers.set_weixin_account_display_name = () => new Promise((resolve) => (saved = resolve));
    await startWeixin();
    typeInto(inputByPlaceholder("例如 客服微信"), "客服");
    weixinPoll = pending({ status: "success", message: "微信连接成功", account_id: "wx-9" });
    await advance(1500);
    click("关闭");
    await flush();
    await act(async () => saved("ok"));
    await flush();
    expect(backend.count("cancel_weixin_qr_login")).toBe(0);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(seen.selected).toEqual(["openclaw-weixin"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a name that fails to save leaves the account connected and says so", async () => {
    backend.handlers.set_weixin_account_display_name = () => {
      throw "写入配置失败";
    };
    await startWeixin();
    typeInto(inputByPlaceholder("例如 客服微信"), "客服");
    weixinPoll = pending({ status: "success", message: "微信连接成功", account_id: "wx-9" });
    await advance(1500);
    await flush();
    expect(noticeIn("login-notice")).toEqual({
      success: false,
      message: "微信已绑定成功，但显示名称保存失败",
      summary: "写入配置失败",
    });
  });

  test("a new code from the helper is shown and the polling starts again from its first wait", async () => {
    await startWeixin();
    weixinPoll = pending({ qr_url: "https://liteapp.weixin.qq.com/q/new" });
    await advance(1500);
    weixinPoll = pending({ qr_url: "https://liteapp.weixin.qq.com/q/new" });
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(2);
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(2);
    await advance(1500);
    expect(polls("poll_weixin_qr_login")).toBe(3);
  });

  test.each([
    {
      error: "无法连接微信服务器: Failed to start login: TypeError: fetch failed",
      title: "无法连接微信服务器",
      reason: "Failed to start login: TypeError: fetch failed",
    },
    {
      error: "微信插件未返回可展示的二维码内容",
      title: "生成微信二维码失败",
      reason: "微信插件未返回可展示的二维码内容",
    },
  ])("a start without a code keeps the dialog open with '$title', draws nothing, and 重试 starts again", async (c) => {
    backend.handlers.start_weixin_qr_login = () => {
      throw c.error;
    };
    await startWeixin();
    const dialog = document.querySelector('[role="dialog"]')!;
    const alert = dialog.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain(c.title);
    expect(alert.textContent).toContain(c.reason);
    expect(dialog.querySelector("canvas, img")).toBeNull();
    expect(dialog.textContent).not.toContain("会话 ID");
    expect(noticeIn("login-notice")).toEqual({ success: false, message: "生成微信二维码失败", summary: c.error });
    await advance(10_000);
    expect(polls("poll_weixin_qr_login")).toBe(0);

    backend.handlers.start_weixin_qr_login = () => ({
      qr_url: "https://liteapp.weixin.qq.com/q/abc",
      session_key: "wx-s1",
      message: "",
    });
    click("重试");
    await flush();
    expect(backend.count("start_weixin_qr_login")).toBe(2);
    expect(dialog.querySelector('[role="alert"]')).toBeNull();
    expect(dialog.textContent).toContain("wx-s1");
    click("关闭");
    await flush();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});

test.each([
  { text: "https://liteapp.weixin.qq.com/q/abc", drawn: "canvas" },
  { text: "data:image/png;base64,iVBORw0KGgo=", drawn: "img" },
  { text: "Failed to start login: TypeError: fetch failed", drawn: null },
  { text: "", drawn: null },
])("only a login address or a QR image is shown as a code: $text", ({ text, drawn }) => {
  act(() => view.root.render(<QrCode text={text} label="二维码" />));
  expect(document.querySelector("canvas, img")?.tagName.toLowerCase() ?? null).toBe(drawn);
  if (!drawn) expect(document.body.textContent).toBe(QR_NOT_AN_ADDRESS);
});

test("an address too long to encode takes the previous code off the screen and says so", () => {
  const shown = (text: string) => act(() => view.root.render(<QrCode text={text} label="二维码" />));
  shown("https://liteapp.weixin.qq.com/q/abc");
  expect(document.querySelector("canvas")).not.toBeNull();
  shown(`https://liteapp.weixin.qq.com/q/${"x".repeat(4000)}`);
  expect(document.querySelector("canvas")).toBeNull();
  expect(document.body.textContent).toBe(QR_TOO_LONG);
  shown("https://liteapp.weixin.qq.com/q/new");
  expect(document.querySelector("canvas")).not.toBeNull();
});
