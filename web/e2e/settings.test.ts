import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Locator, Page } from "playwright-core";
import { realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

async function shots(page: Page, state: string, anchor: Locator): Promise<void> {
  await page.setViewportSize({ width: 1280, height: 1000 });
  await anchor.evaluate((node) => node.scrollIntoView({ block: "start" }));
  await shootThemes(page, join(outDir, `settings-${state}`));
  await page.setViewportSize({ width: 1280, height: 800 });
}

const readJson = (path: string) => JSON.parse(readFileSync(path, "utf8"));

/** Waits until what is on disk passes the check. */
async function until(check: () => boolean): Promise<void> {
  for (let tries = 0; !check(); tries++) {
    assert.ok(tries < 100, "the file did not change");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
const switchOf = (page: Page, label: string) => page.getByRole("switch", { name: label, exact: true });
const card = (page: Page, title: string) =>
  page.locator("section").filter({ has: page.getByRole("heading", { name: title, exact: true }) });

async function waitChecked(page: Page, label: string, checked: boolean): Promise<void> {
  await page.waitForFunction(
    ([name, value]) =>
      document.querySelector(`[role="switch"][aria-label="${name}"]`)?.getAttribute("aria-checked") === value &&
      !(document.querySelector(`[role="switch"][aria-label="${name}"]`) as HTMLButtonElement).disabled,
    [label, String(checked)] as const,
  );
}

/** Leaves for the about page and comes back: the settings page is made and loaded afresh. */
async function revisit(page: Page): Promise<void> {
  await page.getByRole("button", { name: "关于", exact: true }).click();
  // The page area slides the old page out before the new one mounts: a click back while the
  // settings page is still leaving would keep it mounted, and it would not read again.
  await page.getByTestId("about-version").waitFor();
  await page.getByRole("button", { name: "系统设置", exact: true }).click();
  await page.locator('main[data-page-id="settings"]').waitFor();
}

describe("settings page against the test host", () => {
  let harness: Harness;
  let state: string;

  before(async () => {
    harness = await startHarness({ distDir });
    state = join(harness.home, ".openclaw");
    // Something for each safe kind of leftover to show: logs and a cached package.
    mkdirSync(join(state, "logs"), { recursive: true });
    writeFileSync(join(state, "logs", "gateway.log"), "gateway started\n".repeat(4096));
    mkdirSync(join(state, "cache", "packages"), { recursive: true });
    writeFileSync(join(state, "cache", "packages", "OpenClaw.zip"), Buffer.alloc(3 * 1024 * 1024, 7));
    // A built-in lock name in the state folder, for the lock to hold.
    mkdirSync(join(state, "workspace"), { recursive: true });
    writeFileSync(join(state, "workspace", "AGENTS.md"), "# Agents\n");
    await harness.open();
    await page().getByRole("button", { name: "系统设置", exact: true }).click();
    await page().locator('main[data-page-id="settings"]').waitFor();
    await switchOf(page(), "防睡眠").waitFor();
  });
  after(async () => {
    await harness?.close();
  });
  const page = () => harness.page;

  test("keep-awake and autostart switch on and off, and are written where they belong", async () => {
    const settingsFile = join(state, "manager-settings.json");
    const autostartEntry = join(harness.home, ".config", "autostart", "Quenlow.desktop");
    assert.equal(await switchOf(page(), "防睡眠").getAttribute("aria-checked"), "false");
    await shots(page(), "general", card(page(), "通用设置"));

    await switchOf(page(), "防睡眠").click();
    await waitChecked(page(), "防睡眠", true);
    assert.deepEqual(readJson(settingsFile).preventSleep, { enabled: true });
    await switchOf(page(), "开机自启动").click();
    await waitChecked(page(), "开机自启动", true);
    assert.match(readFileSync(autostartEntry, "utf8"), /--quenlow-autostart-service/);
    await shots(page(), "switches-on", card(page(), "通用设置"));

    await switchOf(page(), "开机自启动").click();
    await waitChecked(page(), "开机自启动", false);
    assert.equal(existsSync(autostartEntry), false);
    await switchOf(page(), "防睡眠").click();
    await waitChecked(page(), "防睡眠", false);
    assert.deepEqual(readJson(settingsFile).preventSleep, { enabled: false });
    assert.equal(await card(page(), "通用设置").getByRole("alert").count(), 0);

    // The agents entry's switch says what it did, and its line is the page's one line.
    await switchOf(page(), "显示代理入口").click();
    await waitChecked(page(), "显示代理入口", true);
    await card(page(), "通用设置").getByText("代理入口已显示").waitFor();
    assert.equal(await card(page(), "通用设置").getByRole("status").count(), 1);
    await page().getByRole("button", { name: "代理", exact: true }).waitFor();
    await shots(page(), "agents-nav-shown", card(page(), "通用设置"));
    await switchOf(page(), "显示代理入口").click();
    await waitChecked(page(), "显示代理入口", false);
  });

  test("switching the gateway to LAN writes a custom bind with a new token, shown in the field", async () => {
    const security = card(page(), "安全设置");
    await security.getByLabel("网页访问方式", { exact: true }).selectOption("0.0.0.0");
    await page().getByText("现在你开启了局域网访问", { exact: false }).waitFor();
    const token = security.getByLabel("访问口令 (Gateway 网关令牌)", { exact: true });
    await page().waitForFunction(() =>
      /^[0-9a-f]{48}$/.test((document.querySelector('input[autocomplete="off"]') as HTMLInputElement).value),
    );
    const config = readJson(join(state, "openclaw.json"));
    assert.equal(config.gateway.bind, "custom");
    assert.equal(config.gateway.customBindHost, "0.0.0.0");
    assert.equal(config.gateway.port, harness.gatewayPort);
    assert.equal(config.gateway.auth.mode, "token");
    assert.equal(await token.inputValue(), config.gateway.auth.token);
    await security.getByRole("button", { name: "显示口令" }).click();
    await shots(page(), "lan", security);
  });

  test("LAN access refused under Tailscale serve says why beside the access mode, and writes nothing", async () => {
    const security = card(page(), "安全设置");
    const mode = security.getByLabel("网页访问方式", { exact: true });
    const configPath = join(state, "openclaw.json");
    await mode.selectOption("127.0.0.1");
    await until(() => readJson(configPath).gateway.bind === "loopback");
    const config = readJson(configPath);
    writeFileSync(
      configPath,
      JSON.stringify({ ...config, gateway: { ...config.gateway, tailscale: { mode: "serve" } } }),
    );
    const before = readFileSync(configPath, "utf8");

    await mode.selectOption("0.0.0.0");
    const refusal = security
      .getByRole("alert")
      .filter({ hasText: "同步网页访问方式失败: 当前配置通过 Tailscale serve" });
    await refusal.waitFor();
    assert.equal(await mode.inputValue(), "127.0.0.1");
    assert.equal(readFileSync(configPath, "utf8"), before);
    await shots(page(), "access-refused", security.getByText("网页访问方式", { exact: true }));

    writeFileSync(configPath, JSON.stringify(config));
    await mode.selectOption("0.0.0.0");
    await refusal.waitFor({ state: "detached" });
    await until(() => readJson(configPath).gateway.bind === "custom");
  });

  test("storage shows sizes and cleans the package cache alone", async () => {
    const storage = card(page(), "存储清理");
    const cache = storage.locator('[data-storage-item="package-cache"]');
    await cache.getByText("3.0 MB").waitFor();
    await storage.locator('[data-storage-item="logs"]').getByTestId("storage-size").waitFor();
    await shots(page(), "storage", storage);

    await cache.getByRole("button", { name: "立即清理" }).click();
    const confirm = page().getByRole("dialog");
    await confirm.getByText("确定要清理“下载缓存”吗？").waitFor();
    await shots(page(), "clean-confirm", storage);
    await confirm.getByRole("button", { name: "确定" }).click();
    await storage.getByTestId("storage-result").getByText("已清理“下载缓存”", { exact: false }).waitFor();
    assert.equal(existsSync(join(state, "cache", "packages", "OpenClaw.zip")), false);
    assert.ok(existsSync(join(state, "logs", "gateway.log")));
    await cache.waitFor({ state: "detached" });
    await shots(page(), "cleaned", storage);
  });

  test("the file lock switches on and off, with the status read each time", async () => {
    const lock = card(page(), "统一文件锁");
    await switchOf(page(), "保护关键记忆与引导文件").click();
    await waitChecked(page(), "保护关键记忆与引导文件", true);
    assert.equal(readJson(join(state, "manager-settings.json")).fileLocks.enabled, true);
    await lock
      .getByTestId("file-lock-enforced")
      .getByText(/^真实锁定 \d+ \/ 1$/)
      .waitFor();
    await shots(page(), "lock-on", lock);

    await switchOf(page(), "保护关键记忆与引导文件").click();
    await waitChecked(page(), "保护关键记忆与引导文件", false);
    assert.equal(readJson(join(state, "manager-settings.json")).fileLocks.enabled, false);
    await lock.getByTestId("file-lock-enforced").getByText("真实锁定 0 / 0").waitFor();
    writeFileSync(join(state, "workspace", "AGENTS.md"), "# Agents, writable again\n");
    await shots(page(), "lock-off", lock);
  });

  test("settings that cannot be read show the error and are not overwritten; a good read restores the page", async () => {
    // The manager's own file, not openclaw.json: the frame keeps polling the harness's gateway port meanwhile.
    const settingsFile = join(state, "manager-settings.json");
    const good = readFileSync(settingsFile, "utf8");
    const configBefore = readFileSync(join(state, "openclaw.json"), "utf8");
    const saves = () => harness.calls.filter((call) => call.cmd === "save_config").length;
    const savesBefore = saves();
    writeFileSync(settingsFile, "{ fileLocks: ");
    await revisit(page());
    await page().getByText("加载设置失败: ", { exact: false }).waitFor();
    assert.equal(await switchOf(page(), "防睡眠").count(), 0);
    await page().getByText("在文件管理器中打开").waitFor();
    await shots(page(), "load-failed", page().getByTestId("settings-page"));
    assert.equal(readFileSync(settingsFile, "utf8"), "{ fileLocks: ");
    assert.equal(readFileSync(join(state, "openclaw.json"), "utf8"), configBefore);
    assert.equal(saves(), savesBefore);

    writeFileSync(settingsFile, good);
    await page().getByRole("button", { name: "重试" }).click();
    await switchOf(page(), "防睡眠").waitFor();
    assert.equal(await page().getByLabel("网页访问方式", { exact: true }).inputValue(), "0.0.0.0");
  });
});

// The refusal banner against the real release's own verdict: a time zone the
// release refuses is mended by choosing one on the page, and the banner goes
// with that save, without a page change; a file broken and mended by hand is
// asked about again on return to the window, and a save on it stands with the
// release's word as its warning.
describe("settings page on a file the real OpenClaw 2026.9.6 refuses", () => {
  let harness: Harness;
  let configPath: string;

  before(
    async () => {
      const install = realOpenclawInstall("2026.9.6");
      harness = await startHarness({ distDir });
      useRealOpenclaw(harness.home, install, harness.gatewayPort);
      configPath = join(harness.home, ".openclaw", "openclaw.json");
      const config = readJson(configPath);
      config.agents = { defaults: { userTimezone: 8 } };
      writeFileSync(configPath, JSON.stringify(config, null, 2));
      await harness.open();
    },
    { timeout: 600_000 },
  );
  after(async () => {
    await harness?.close();
  });

  test(
    "the banner names the refused time zone, goes once a save has mended it, and follows edits by hand",
    { timeout: 600_000 },
    async () => {
      const page = harness.page;
      await page.getByRole("button", { name: "系统设置", exact: true }).click();
      await page.locator('main[data-page-id="settings"]').waitFor();
      const banner = page.getByRole("alert").filter({ hasText: "不接受当前的 openclaw.json" });
      await banner.getByText("agents.defaults.userTimezone", { exact: false }).waitFor({ timeout: 120_000 });
      await switchOf(page, "防睡眠").waitFor();
      await shots(page, "banner-refused", card(page, "通用设置"));
      await page.getByLabel("时区", { exact: true }).selectOption("Asia/Tokyo");
      await banner.waitFor({ state: "detached", timeout: 120_000 });
      assert.equal(readJson(configPath).agents?.defaults?.userTimezone, "Asia/Tokyo");
      assert.equal(await page.locator('main[data-page-id="settings"]').count(), 1);
      assert.equal(await page.getByLabel("时区", { exact: true }).inputValue(), "Asia/Tokyo");
      await shots(page, "banner-mended", card(page, "通用设置"));

      // Broken by hand in a section the page never writes: coming back to the window shows the banner again.
      const broken = readJson(configPath);
      broken.channels = { telegram: { groups: { "*": { requireMentions: true } } } };
      writeFileSync(configPath, JSON.stringify(broken, null, 2));
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await banner.getByText("channels.telegram.groups.*", { exact: false }).waitFor({ timeout: 120_000 });

      // A time zone saved into that file stands, and says the release's word beside it, amber, not as a failure.
      await page.getByLabel("时区", { exact: true }).selectOption("Europe/London");
      const general = card(page, "通用设置");
      const warning = general.getByRole("status").filter({ hasText: "配置已保存，但 OpenClaw 仍不接受该配置文件" });
      await warning.waitFor({ timeout: 120_000 });
      assert.match((await warning.textContent()) ?? "", /channels\.telegram\.groups\.\*/);
      assert.equal(await general.getByText("同步时区失败", { exact: false }).count(), 0);
      assert.equal(readJson(configPath).agents?.defaults?.userTimezone, "Europe/London");
      assert.equal(await page.getByLabel("时区", { exact: true }).inputValue(), "Europe/London");
      await shots(page, "saved-refused", general);

      // Mended by hand again: the next return to the window takes the banner away.
      const mended = readJson(configPath);
      delete mended.channels;
      writeFileSync(configPath, JSON.stringify(mended, null, 2));
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await banner.waitFor({ state: "detached", timeout: 120_000 });
    },
  );
});
