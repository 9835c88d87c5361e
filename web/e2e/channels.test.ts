import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

const shots = (page: Page, state: string) => shootThemes(page, join(outDir, `channels-${state}`));

const readJson = (path: string) => JSON.parse(readFileSync(path, "utf8")) as Record<string, unknown>;

const channelButton = (page: Page, name: string) =>
  page.getByRole("list", { name: "渠道列表" }).getByRole("button").filter({ hasText: name });
const notice = (page: Page) => page.getByTestId("channel-notice");

async function openChannels(page: Page): Promise<void> {
  await page.getByRole("button", { name: "连接渠道", exact: true }).click();
  await page.locator('main[data-page-id="channels"]').waitFor();
  await page.getByRole("button", { name: "保存通道配置" }).waitFor();
}

describe("channels page against the test host", () => {
  let harness: Harness;
  let configPath: string;

  before(async () => {
    harness = await startHarness({ distDir });
    configPath = join(harness.home, ".openclaw", "openclaw.json");
    // Slack keeps a channel rule and a policy at the channel level, as an older configuration may;
    // iMessage is set up but switched off.
    const config = readJson(configPath);
    config.channels = {
      slack: { dmPolicy: "open", channels: { C0123456789: { requireMention: false } } },
      imessage: { enabled: false, cliPath: "imsg" },
    };
    writeFileSync(configPath, `${JSON.stringify(config, null, 2)}\n`);
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("telegram configured from its default account is saved and listed as configured", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "飞书 / Lark").waitFor();
    assert.equal(await channelButton(page, "飞书 / Lark").getAttribute("aria-current"), "true");
    await channelButton(page, "Telegram").click();
    await page.getByText("Telegram 群聊必看").waitFor();
    assert.match((await channelButton(page, "Telegram").textContent()) ?? "", /未配置/);

    await page.getByRole("textbox", { name: /^Bot Token/ }).fill("123456:telegram-e2e");
    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("Telegram 配置已保存").waitFor();

    const saved = harness.calls.find((call) => call.cmd === "save_channel_config")!;
    assert.equal(saved.ok, true, String(saved.error));
    const telegram = (readJson(configPath).channels as Record<string, Record<string, unknown>>).telegram;
    assert.equal(telegram.defaultAccount, "default");
    assert.deepEqual(telegram.accounts, {
      default: {
        name: "默认账号",
        enabled: true,
        botToken: "123456:telegram-e2e",
        dmPolicy: "pairing",
        groupPolicy: "allowlist",
      },
    });
    await channelButton(page, "Telegram").getByText("已配置").waitFor();
    await page.getByRole("heading", { name: "Telegram", exact: true }).scrollIntoViewIfNeeded();
    await shots(page, "list");

    // The names in the account and group-rule texts stand as code, without their backticks.
    // At the top of the view: the action bar stays at its foot, over what is under it.
    await page.getByRole("heading", { name: "账号配置" }).evaluate((node) => node.scrollIntoView({ block: "start" }));
    await shots(page, "accounts");
    const empty = page.getByText(/^还没有配置 Telegram 群规则。/);
    await empty.scrollIntoViewIfNeeded();
    assert.deepEqual(await empty.locator("code").allTextContents(), ["-100...", "*"]);
    assert.doesNotMatch((await empty.textContent()) ?? "", /`/);
    await shots(page, "group-rules");
  });

  test("the credential test answers in the action bar, beside its button and in view", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "Telegram").click();
    await page.getByText("Telegram 群聊必看").waitFor();
    const bar = page.getByTestId("channel-action-bar");
    await bar.getByRole("button", { name: "凭证测试" }).click();
    const result = bar.getByTestId("channel-test-result");
    await result.waitFor({ timeout: 60_000 });
    assert.match((await result.textContent()) ?? "", /^凭证测试(成功|失败)/);
    const call = harness.calls.find((entry) => entry.cmd === "test_channel");
    assert.deepEqual(call?.args, { channelType: "telegram", accountId: "default" });
    assert.equal(await bar.getByRole("button", { name: "凭证测试" }).isEnabled(), true);
    const box = (await result.boundingBox())!;
    assert.ok(box.y + box.height <= page.viewportSize()!.height, "the result is in view");
    await shots(page, "credential-test");
  });

  test("a channel form with its rule editors keeps the channel-level rules in the account when saved", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "Slack").click();
    await page.getByText("Slack 频道规则").waitFor();
    await page.getByRole("textbox", { name: /^Bot Token/ }).fill("xoxb-e2e");
    const rules = page.getByText("Slack 频道规则");
    await rules.scrollIntoViewIfNeeded();
    await shots(page, "form-rules");

    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("Slack 配置已保存").waitFor();
    const slack = (readJson(configPath).channels as Record<string, Record<string, unknown>>).slack;
    assert.equal(slack.channels, undefined);
    assert.equal(slack.dmPolicy, undefined);
    const account = (slack.accounts as Record<string, Record<string, unknown>>).default;
    assert.equal(account.dmPolicy, "open");
    assert.deepEqual(account.channels, { C0123456789: { requireMention: false } });
  });

  test("an incomplete form is refused before anything is sent", async () => {
    const { page } = harness;
    await openChannels(page);
    const before = harness.calls.filter((call) => call.cmd === "save_channel_config").length;

    await channelButton(page, "QQ Bot").click();
    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("请先填写 App ID").waitFor();

    await channelButton(page, "Discord").click();
    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("账号 default 缺少 Bot Token").waitFor();
    assert.equal(harness.calls.filter((call) => call.cmd === "save_channel_config").length, before);
    await notice(page).scrollIntoViewIfNeeded();
    await shots(page, "refused-save");
  });

  test("a channel switched off reads so until a save of a change switches it and its plug-in on", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "iMessage").getByText("已停用").waitFor();
    await channelButton(page, "iMessage").click();
    await page.getByText("状态: 已停用").waitFor();
    await page.getByRole("heading", { name: "iMessage", exact: true }).scrollIntoViewIfNeeded();
    await shots(page, "off");

    await page.getByRole("textbox", { name: /^imsg CLI 路径/ }).fill("/usr/local/bin/imsg");
    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("iMessage 配置已保存").waitFor();
    const file = readJson(configPath);
    const imessage = (file.channels as Record<string, Record<string, unknown>>).imessage;
    assert.equal(imessage.enabled, true);
    const entries = (file.plugins as Record<string, Record<string, Record<string, unknown>>>).entries;
    assert.equal(entries.imessage.enabled, true);
    await channelButton(page, "iMessage").getByText("已配置").waitFor();
    await page.getByText("状态: 已配置").waitFor();
  });

  test("a result that grows the action bar leaves the Bot Token field above it, in view", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "Discord").click();
    const token = page.getByRole("textbox", { name: /^Bot Token/ });
    await token.fill("");
    const bar = page.getByTestId("channel-action-bar");
    // The field just above the bar's top, as it stands while the user types into it.
    const barTop = (await bar.boundingBox())!.y;
    await token.evaluate((node, top) => {
      const scroller = node.closest("main") ?? document.scrollingElement!;
      scroller.scrollBy({ top: node.getBoundingClientRect().bottom - top + 8 });
    }, barTop);
    await page.getByRole("button", { name: "保存通道配置" }).click();
    await notice(page).getByText("账号 default 缺少 Bot Token").waitFor();
    await page.waitForTimeout(300);
    const field = (await token.boundingBox())!;
    const grown = (await bar.boundingBox())!;
    assert.ok(
      field.y + field.height <= grown.y,
      `the field (${field.y}+${field.height}) is under the bar (${grown.y})`,
    );
    assert.ok(field.y >= 0, "the field is in view");
    await shots(page, "result-bar");
  });

  test("leaving with an unsaved token asks in the page's dialog; staying keeps the token", async () => {
    const { page } = harness;
    await openChannels(page);
    await channelButton(page, "Telegram").click();
    await page.getByRole("textbox", { name: /^Bot Token/ }).fill("123456:unsaved");
    await page.getByRole("button", { name: "仪表盘", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "放弃未保存的修改？" });
    await dialog.getByText("当前渠道的修改尚未保存，离开后将丢失。确定离开吗？").waitFor();
    await shots(page, "leave-confirm");
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.locator('main[data-page-id="channels"]').count(), 1);
    assert.equal(await page.getByRole("textbox", { name: /^Bot Token/ }).inputValue(), "123456:unsaved");

    await page.getByRole("button", { name: "仪表盘", exact: true }).click();
    await dialog.getByRole("button", { name: "放弃修改" }).click();
    await page.locator('main[data-page-id="dashboard"]').waitFor();
  });
});
