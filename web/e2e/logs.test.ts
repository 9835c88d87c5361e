import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

// The gateway's own output: coloured lines, every twentieth a failure with a
// stack trace under it.
const STACK = ["    at fetch (net.js:12:3)", "    at run (agent.js:40:9)"];
const ESC = "\u001b";
function gatewayLine(i: number): string[] {
  const time = `2026-12-14T17:${String(10 + Math.floor(i / 60)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}.250+00:00`;
  const failed = i % 20 === 0;
  const colour = failed ? "31" : "36";
  const text = failed ? `request ${i} failed: upstream timeout` : `request ${i} served in 12ms`;
  const head = `${ESC}[90m${time}${ESC}[39m ${ESC}[${colour}m[gateway]${ESC}[39m ${ESC}[${colour}m${text}${ESC}[39m`;
  return failed ? [head, ...STACK] : [head];
}
const gatewayLines = Array.from({ length: 260 }, (_, i) => gatewayLine(i)).flat();
// eslint-disable-next-line no-control-regex -- the escape character is what the pattern removes
const plain = (line: string) => line.replace(/\u001b\[[0-9;]*m/g, "");
const failures = Array.from({ length: 260 }, (_, i) => i)
  .filter((i) => i % 20 === 0)
  .map((i) => gatewayLine(i).map(plain).join("\n"));

function writeFixtures(home: string): void {
  const state = join(home, ".openclaw");
  mkdirSync(join(state, "logs"), { recursive: true });
  writeFileSync(join(state, "logs", "gateway.log"), `${gatewayLines.join("\n")}\n`);
  writeFileSync(join(state, "logs", "manager.log"), "[2026-12-14 17:10:00] [服务] 开始启动 OpenClaw 服务\n");
  // A folder where a log should be: its page fails to open.
  mkdirSync(join(state, "stdout.log"));
  // The desktop's download folder, where exports land.
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
}

const shot = (page: Page, state: string, theme: string) =>
  page.screenshot({ path: join(outDir, `logs-${state}-${theme}.png`) });
const entries = (page: Page) => page.getByTestId("raw-log-entry");

async function openLogsPage(harness: Harness): Promise<void> {
  const { page } = harness;
  await page.getByRole("button", { name: "日志中心", exact: true }).waitFor();
  await page.getByRole("button", { name: "日志中心", exact: true }).click();
  await page.locator('main[data-page-id="logs"]').waitFor();
  await page.getByRole("tab", { name: "聚合日志", selected: true }).waitFor();
}

async function showRawGateway(page: Page): Promise<void> {
  await page.getByRole("tab", { name: "原始日志" }).click();
  await entries(page).last().getByText("request 259 served in 12ms").waitFor();
}

async function applyKeyword(page: Page, keyword: string): Promise<void> {
  const field = page.getByPlaceholder("筛选原始日志关键词");
  await field.fill(keyword);
  await field.press("Enter");
}

/** Exports through `click`; the file is where the page's message says, in the download folder of `home`. */
async function readDownload(
  page: Page,
  home: string,
  click: () => Promise<void>,
): Promise<{ name: string; text: string }> {
  const selector = '[data-testid="logs-export-message"]';
  const before = await page.evaluate((s) => document.querySelector(s)?.textContent ?? "", selector);
  await click();
  // A new export says a new path: the earlier file is never replaced.
  await page.waitForFunction(
    ([s, earlier]) => {
      const text = document.querySelector(s)?.textContent ?? "";
      return text !== "" && text !== earlier;
    },
    [selector, before] as const,
  );
  const message = (await page.locator(selector).textContent()) ?? "";
  const prefix = `日志已导出到 ${join(home, "下载")}/`;
  assert.ok(message.startsWith(prefix), `message ${message}`);
  const path = message.slice("日志已导出到 ".length);
  return { name: basename(path), text: readFileSync(path, "utf8") };
}

describe("logs page against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir });
    writeFixtures(harness.home);
    await harness.open();
    await openLogsPage(harness);
  });
  after(async () => {
    await harness?.close();
  });

  test("the aggregated view shows the front end's own log", async () => {
    const { page } = harness;
    const rows = page.getByTestId("runtime-log-list").locator("[data-level]");
    await rows.last().waitFor();
    const logged = await page.evaluate(() => window.logStore!.getAll().map((entry) => entry.message));
    assert.ok(logged.includes("🦞 App 组件已挂载"));
    const count = await rows.count();
    assert.ok(count > 0 && count <= 100, `${count} rows rendered`);
    await settled(page);
    await shot(page, "runtime", "light");
  });

  test("the raw view lists the log sources and shows the newest page of the gateway log", async () => {
    const { page } = harness;
    await showRawGateway(page);
    const sources = await page.getByLabel("日志文件").locator("option").allTextContents();
    assert.deepEqual(sources, ["管理器日志", "gateway.log", "gateway.err.log", "stderr.log", "stdout.log"]);
    assert.equal(await page.getByLabel("日志文件").inputValue(), "gateway");

    const pageCall = harness.calls.find((call) => call.cmd === "get_log_file_page" && call.ok);
    const answer = pageCall?.value as { lines: string[]; has_more: boolean; bytes_read: number };
    assert.deepEqual(
      answer.lines,
      gatewayLines.slice(-200).map((line) => line.trim()),
    );
    assert.equal(answer.has_more, true);
    // Coloured time stamps still start entries: one entry a request, with its stack.
    const shown = await entries(page).allTextContents();
    assert.ok(shown.some((text) => text.startsWith("[2026-12-14 17:14:19] [gateway] request 259 served")));
    assert.ok(shown.every((text) => !text.includes(ESC)));

    const download = await readDownload(page, harness.home, () =>
      page.getByRole("button", { name: "导出日志" }).click(),
    );
    assert.match(download.name, /^gateway\.log-\d{4}-\d{2}-\d{2}\.txt$/);
    for (const line of answer.lines) assert.ok(download.text.includes(plain(line).trim()), `download lacks ${line}`);
    await settled(page);
    await shot(page, "raw", "light");
  });

  test("a keyword shows the matching entries whole, and their download holds them", async () => {
    const { page } = harness;
    await applyKeyword(page, "  TIMEOUT ");
    await page.waitForFunction(
      (count) => document.querySelectorAll('[data-testid="raw-log-entry"]').length === count,
      failures.length,
    );
    const search = harness.calls.find((call) => call.cmd === "search_log_file");
    assert.deepEqual(search?.args, { fileId: "gateway", keyword: "TIMEOUT", limit: 200 });
    const shown = await entries(page).allTextContents();
    assert.ok(shown.every((text) => text.includes("upstream timeout") && text.includes("at run (agent.js:40:9)")));

    const download = await readDownload(page, harness.home, () =>
      page.getByRole("button", { name: "导出日志" }).click(),
    );
    assert.equal(download.text, failures.join("\n\n"));
    await shot(page, "search", "light");
  });

  test("a missing log shows the empty state and an unreadable one the error", async () => {
    const { page } = harness;
    await applyKeyword(page, "");
    await page.getByLabel("日志文件").selectOption("stderr");
    await page.getByText("当前日志文件暂无内容").waitFor();
    await shot(page, "empty", "light");

    await page.getByLabel("日志文件").selectOption("stdout");
    await page
      .getByRole("alert")
      .getByText("读取原始日志失败：打开日志文件失败: Is a directory (os error 21)")
      .waitFor();
    assert.equal(await page.getByText("当前日志文件暂无内容").count(), 0);
    await shot(page, "error", "light");
  });

  test("the same states in the dark theme", async () => {
    const { page } = harness;
    await page.evaluate(() => localStorage.setItem("quenlow-theme", "dark"));
    await page.reload();
    await openLogsPage(harness);
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains("dark")));
    await page.getByTestId("runtime-log-list").locator("[data-level]").last().waitFor();
    await settled(page);
    await shot(page, "runtime", "dark");
    await showRawGateway(page);
    await settled(page);
    await shot(page, "raw", "dark");
    await applyKeyword(page, "timeout");
    await page.waitForFunction(
      (count) => document.querySelectorAll('[data-testid="raw-log-entry"]').length === count,
      failures.length,
    );
    await shot(page, "search", "dark");
    await applyKeyword(page, "");
    await page.getByLabel("日志文件").selectOption("stderr");
    await page.getByText("当前日志文件暂无内容").waitFor();
    await shot(page, "empty", "dark");
    await page.getByLabel("日志文件").selectOption("stdout");
    await page.getByRole("alert").waitFor();
    await shot(page, "error", "dark");
  });
});

describe("logs page while a page of a log is on its way", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir, holdCommands: ["get_log_file_page"] });
    writeFixtures(harness.home);
  });
  after(async () => {
    await harness?.close();
  });

  test("the raw view says it is reading, in both themes", async () => {
    const { page } = harness;
    for (const theme of ["light", "dark"]) {
      await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme).catch(() => undefined);
      await harness.open();
      await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
      await page.reload();
      await openLogsPage(harness);
      await page.getByRole("tab", { name: "原始日志" }).click();
      await page.getByText("正在读取原始日志...").waitFor();
      await settled(page);
      await shot(page, "loading", theme);
    }
    harness.release("get_log_file_page");
  });
});
