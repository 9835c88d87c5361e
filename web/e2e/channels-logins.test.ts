import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import jsQR from "jsqr";
import type { Page } from "playwright-core";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });
const fakePlugin = resolve(webDir, "..", "tests", "fixtures", "weixin-plugin");
const weixinPlan = join(outDir, "channels-logins-weixin-plan.json");

const shots = (page: Page, state: string) => shootThemes(page, join(outDir, `channels-${state}`));

const channelButton = (page: Page, name: string) =>
  page.getByRole("list", { name: "渠道列表" }).getByRole("button").filter({ hasText: name });

async function openChannels(page: Page): Promise<void> {
  await page.getByRole("button", { name: "连接渠道", exact: true }).click();
  await page.locator('main[data-page-id="channels"]').waitFor();
  await page.getByRole("button", { name: "保存通道配置" }).waitFor();
}

/** Waits (a smooth scroll takes a moment) until the element stands in view above the sticky action bar. */
async function clearOfActionBar(page: Page, testId: string): Promise<void> {
  await page.waitForFunction((id) => {
    const node = document.querySelector(`[data-testid="${id}"]`)?.getBoundingClientRect();
    const bar = document.querySelector('[data-testid="channel-action-bar"]')?.getBoundingClientRect();
    return node !== undefined && bar !== undefined && node.top >= 0 && node.bottom <= bar.top;
  }, testId);
}

/** The text that the QR code drawn on the named canvas encodes, read back from its pixels. */
async function decodeQr(page: Page, label: string): Promise<string | undefined> {
  const image = await page.getByRole("img", { name: label }).evaluate((node) => {
    const canvas = node as HTMLCanvasElement;
    const pixels = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
    return { width: pixels.width, height: pixels.height, data: Array.from(pixels.data) };
  });
  assert.deepEqual([image.width, image.height], [320, 320]);
  return jsQR(Uint8ClampedArray.from(image.data), image.width, image.height)?.data;
}

describe("channel plug-ins and the WeChat QR login against the test host", () => {
  let harness: Harness;

  before(async () => {
    // The fake `openclaw` as a launcher found on this machine (no managed
    // runtime, so the login helper runs on the Node of the search path). Its
    // plug-in list names the fake WeChat plug-in module as the plug-in's source.
    const hostDir = dirname(process.env.QUENLOW_TEST_HOST ?? "");
    const scenario = join(outDir, "channels-logins-scenario.json");
    const inventory = { plugins: [{ id: "openclaw-weixin", version: "1.0.0", source: join(fakePlugin, "index.mjs") }] };
    // An install that takes a while and then fails the way npm does when it
    // cannot trust the registry's certificate (colours and all).
    const installFailure = [
      "npm view failed: npm error code SELF_SIGNED_CERT_IN_CHAIN",
      "npm error request to https://registry.npmjs.org/@openclaw%2fqqbot failed, reason: \u001b[1mself-signed certificate in certificate chain\u001b[22m",
      "npm error A complete log of this run can be found in: /home/u/.npm/_logs/1-debug-0.log",
    ].join("\n");
    writeFileSync(
      scenario,
      JSON.stringify({
        rules: [
          { args: ["plugins", "list"], stdout: JSON.stringify(inventory) },
          { args: ["plugins", "install"], sleep_ms: 2500, stderr: installFailure, exit: 1 },
        ],
      }),
    );
    process.env.FAKE_OPENCLAW_SCENARIO = scenario;
    // The fake plug-in's wait never ends, so that the dialog keeps its first
    // code; read from a file at every call, so that a test can change it.
    writeFileSync(weixinPlan, JSON.stringify({ waitSteps: [{ hang: true }] }));
    process.env.FAKE_WEIXIN_SCENARIO = weixinPlan;
    harness = await startHarness({ distDir });
    delete process.env.FAKE_OPENCLAW_SCENARIO;
    delete process.env.FAKE_WEIXIN_SCENARIO;
    const launchers = join(harness.home, ".npm-global", "bin");
    mkdirSync(launchers, { recursive: true });
    symlinkSync(join(hostDir, "fake-openclaw"), join(launchers, "openclaw"));
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("a channel whose plug-in is missing offers its install", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "QQ Bot").click();
    const card = page.getByTestId("plugin-card");
    await card.getByRole("button", { name: "安装插件" }).waitFor();
    await card.getByText("未安装").waitFor();
    assert.equal(await card.getByText("未识别").count(), 2);
    await page.getByRole("button", { name: "打开配置向导" }).waitFor();
    // Clear of the sticky action bar.
    await card.evaluate((node) => node.scrollIntoView({ block: "center" }));
    await shots(page, "plugin-install");

    await card.getByRole("button", { name: "安装插件" }).click();
    const step = card.getByTestId("plugin-install-step");
    await step.getByText("正在下载并启用 @openclaw/qqbot").waitFor();
    await shots(page, "plugin-installing");
    const notice = card.getByTestId("plugin-notice");
    await notice.waitFor({ timeout: 30_000 });
    const text = await notice.innerText();
    assert.match(text, /安装 QQ Bot 插件失败/);
    // npm's reason, without its colours, then the command.
    assert.match(
      text,
      /failed, reason: self-signed certificate in certificate chain\n请手动执行: openclaw plugins install @openclaw\/qqbot/,
    );
    assert.ok(!text.includes("\u001b") && !text.includes("A complete log"), text);
    await shots(page, "plugin-install-failed");

    // Asked again from the page's top, the step and then the result come into
    // view above the sticky action bar instead of standing behind it.
    await page.locator("main").evaluate((node) => node.scrollTo({ top: 0 }));
    await page.evaluate(() => document.scrollingElement?.scrollTo({ top: 0 }));
    await card.getByRole("button", { name: "安装插件" }).click();
    await step.getByText("正在下载并启用 @openclaw/qqbot").waitFor();
    await clearOfActionBar(page, "plugin-install-step");
    await shots(page, "plugin-installing-default-scroll");
    await notice.waitFor({ timeout: 30_000 });
    await clearOfActionBar(page, "plugin-notice");
  });

  test("the WeChat QR dialog draws the helper's address as a code that decodes to it", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "微信").click();
    await page.getByRole("button", { name: "开始扫码登录" }).click();
    const dialog = page.getByRole("dialog", { name: "微信扫码登录" });
    await dialog.getByRole("img", { name: "微信扫码二维码" }).waitFor({ timeout: 30_000 });

    const start = harness.calls.find((call) => call.cmd === "start_weixin_qr_login");
    assert.equal(start?.ok, true, String(start?.error));
    const { qr_url: qrUrl } = start!.value as { qr_url: string };
    assert.equal(qrUrl, "https://fake.weixin.test/qr/1");
    assert.equal(await decodeQr(page, "微信扫码二维码"), qrUrl);
    await shots(page, "qr-dialog");

    await dialog.getByRole("button", { name: "关闭" }).last().click();
    await dialog.waitFor({ state: "detached" });
  });

  test("with WeChat's server out of reach the dialog says so, draws no code, and 重试 asks again", async () => {
    const { page } = harness;
    writeFileSync(
      weixinPlan,
      JSON.stringify({ qrDataUrl: null, startMessage: "Failed to start login: TypeError: fetch failed" }),
    );
    await openChannels(page);
    await channelButton(page, "微信").click();
    await page.getByRole("button", { name: "开始扫码登录" }).click();
    const dialog = page.getByRole("dialog", { name: "微信扫码登录" });
    const failure = dialog.getByRole("alert").filter({ hasText: "无法连接微信服务器" });
    await failure.waitFor({ timeout: 30_000 });
    await failure.getByText("Failed to start login: TypeError: fetch failed").waitFor();
    assert.equal(await dialog.locator("canvas, img").count(), 0);
    await shots(page, "qr-unreachable");

    writeFileSync(weixinPlan, JSON.stringify({ waitSteps: [{ hang: true }] }));
    await failure.getByRole("button", { name: "重试" }).click();
    await dialog.getByRole("img", { name: "微信扫码二维码" }).waitFor({ timeout: 30_000 });
    await dialog.getByRole("button", { name: "关闭" }).last().click();
    await dialog.waitFor({ state: "detached" });
    // Nothing set WeChat up in the file: the list still shows it unconfigured.
    await openChannels(page);
    assert.doesNotMatch(await channelButton(page, "微信").innerText(), /已配置/);
  });

  test("an OpenClaw too old for the published WeChat plug-in: the reason under the card's title before any try, no login to start", async () => {
    const { page } = harness;
    // The answers of a release the published plug-in does not fit, as 2026.5.7 gives them.
    await page.evaluate(() => {
      const bridge = window.__QUENLOW_BRIDGE__!;
      const invoke = bridge.invoke.bind(bridge);
      (window as unknown as { __restoreInvoke: () => void }).__restoreInvoke = () => void (bridge.invoke = invoke);
      bridge.invoke = async (cmd: string, args?: unknown) => {
        if (cmd === "check_weixin_plugin")
          return {
            installed: false,
            version: null,
            plugin_name: null,
            bound_account_ids: [],
            install_refusal: "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本",
          };
        return invoke(cmd, args as Record<string, unknown>);
      };
    });
    try {
      await openChannels(page);
      await channelButton(page, "微信").click();
      const card = page.getByTestId("plugin-card");
      await card.getByText("未安装").waitFor();
      await card
        .getByTestId("plugin-install-blocked")
        .getByText("当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本，请先更新 OpenClaw")
        .waitFor();
      assert.equal(await card.getByRole("button", { name: "安装插件" }).isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: "开始扫码登录" }).isDisabled(), true);
      // The title keeps its one line, also in a window of the smallest usual width.
      await page.setViewportSize({ width: 1024, height: 800 });
      const title = card.getByRole("heading", { name: "插件状态", exact: true });
      const { height } = (await title.boundingBox())!;
      const lineHeight = await title.evaluate((node) => parseFloat(getComputedStyle(node).lineHeight));
      assert.ok(height < lineHeight * 1.5, `title ${height}px for a line of ${lineHeight}px`);
      await page.setViewportSize({ width: 1280, height: 800 });
      await card.evaluate((node) => node.scrollIntoView({ block: "center" }));
      await shots(page, "weixin-install-blocked");
    } finally {
      await page.evaluate(() => (window as unknown as { __restoreInvoke: () => void }).__restoreInvoke());
    }
  });
});
