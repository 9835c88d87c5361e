import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { type Harness, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
const fixtureDist = join(outDir, "fixture-dist");

mkdirSync(outDir, { recursive: true });

// Figures of the run, written to the build folder for reading, never asserted on.
const timing: Record<string, number> = {};

const frameReady = (harness: Harness) =>
  harness.page.getByRole("button", { name: "日志中心", exact: true }).waitFor({ state: "visible" });

function failedCall(harness: Harness, cmd: string) {
  return harness.calls.find((call) => call.cmd === cmd && call.ok === false);
}

describe("application frame against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir, holdCommands: ["check_environment"] });
  });
  after(async () => {
    await harness?.close();
    writeFileSync(join(outDir, "timing.json"), `${JSON.stringify(timing, null, 2)}\n`);
    for (const [name, ms] of Object.entries(timing)) console.log(`# ${name}: ${ms} ms`);
  });

  test("splash gives way to the frame once check_environment settles", async () => {
    const started = performance.now();
    await harness.open();
    const { page } = harness;
    await page.getByText("正在启动...").waitFor();
    assert.equal(await page.getByRole("navigation").count(), 0);

    harness.release("check_environment");
    await frameReady(harness);
    const interactiveMs = Math.round(performance.now() - started);
    await page.getByRole("button", { name: "日志中心", exact: true }).click({ trial: true });
    timing.firstLoadWithSplashHeldMs = interactiveMs;

    const check = harness.calls.find((call) => call.cmd === "check_environment");
    assert.ok(check && check.answeredBy === "host", "check_environment went to the back end");
    assert.equal(await page.getByTestId("splash").count(), 0);
  });

  test("sidebar lists the pages with the agents entry hidden and a stopped gateway", async () => {
    const { page } = harness;
    const entries = await page
      .locator("nav button[data-page]")
      .evaluateAll((buttons) => buttons.map((button) => button.getAttribute("data-page")));
    assert.deepEqual(entries, [
      "dashboard",
      "logs",
      "ai",
      "multimodal",
      "channels",
      "skills",
      "cron",
      "memory",
      "security",
      "settings",
      "about",
    ]);
    // The card shows the back end's answer, not its default before the first poll.
    await page.waitForFunction(
      (port) => document.querySelector('[data-testid="system-status"]')?.textContent?.includes(`Gateway ${port}`),
      harness.gatewayPort,
    );
    const status = page.getByTestId("system-status");
    assert.equal(await status.getByText("STOPPED").count(), 1);
    assert.ok(harness.calls.some((call) => call.cmd === "get_service_status" && call.ok === true));
    await page.getByRole("heading", { name: "OpenClaw 核心引擎" }).waitFor();
  });

  test("bridge answers come from the back end", async () => {
    const version = await harness.page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_client_version"));
    assert.match(String(version), /^\d+\.\d+\.\d+/);
    const refusal = await harness.page.evaluate(() =>
      window.__QUENLOW_BRIDGE__!.invoke("no_such_command").then(
        () => null,
        (error: unknown) => error,
      ),
    );
    assert.equal(refusal, "Command no_such_command not found");
  });

  test("a failed command shows its fixed prefix and the error text unchanged", async () => {
    const { page, context } = harness;
    // The fallback's port is the last status's: wait until the frame has read one.
    await page.getByText(`Gateway ${harness.gatewayPort}`).waitFor();
    // An openclaw.json that cannot be parsed makes get_dashboard_url fail.
    const configPath = join(harness.home, ".openclaw", "openclaw.json");
    const config = readFileSync(configPath, "utf8");
    writeFileSync(configPath, "{broken");
    // The fallback opens the gateway's local address (the port of the last
    // status) in a new window; the harness blocks the request.
    const address = `127.0.0.1:${harness.gatewayPort}`;
    const fallback = context.waitForEvent("request", (request) => new URL(request.url()).host === address);
    const popup = context.waitForEvent("page");
    await page.getByRole("button", { name: "打开网页端" }).click();
    await fallback;
    await (await popup).close();
    // Back to the home's own port: the status poll goes on.
    writeFileSync(configPath, config);

    // Whichever step failed (the address or the shell open), its error text follows the prefix as answered.
    const failed = failedCall(harness, "get_dashboard_url") ?? failedCall(harness, "plugin:shell|open");
    assert.ok(failed, "one of the two steps was refused");
    const line = harness.consoleLines.find((text) => text.startsWith("打开 Dashboard 失败:"));
    assert.equal(line, `打开 Dashboard 失败: ${String(failed.error)}`);

    const logged = await page.evaluate((cmd) => {
      const entry = window.logStore!.getAll().find((item) => item.message === `❌ API 错误: ${cmd}`);
      return entry ? entry.args[0] : null;
    }, failed.cmd);
    if (failed.cmd === "get_dashboard_url") assert.equal(logged, failed.error);
  });

  test("page switch logs the move and shows the target page", async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "关于" }).click();
    await page.locator('main[data-page-id="about"]').waitFor();
    await page.getByRole("heading", { name: "关于" }).waitFor();
    const moves = await page.evaluate(() =>
      window
        .logStore!.getAll()
        .filter((entry) => entry.message === "👆 用户操作: 页面切换")
        .map((entry) => entry.args[0]),
    );
    assert.deepEqual(moves.at(-1), { from: "dashboard", to: "about" });
  });

  test("back-end log events reach the log store", async () => {
    const { page } = harness;
    await harness.emit("service:log", { line: null, lines: ["[服务] 网关已启动", ""] });
    await harness.emit("terminal:data", { session_id: "e2e", data: "echo hi\r\nhi\r\npartial", chunks: null });
    await harness.emit("terminal:exit", { session_id: "e2e", exit_code: 0 });
    const lines = await page.evaluate(() =>
      window
        .logStore!.getAll()
        .filter((entry) => entry.source !== "frontend")
        .map((entry) => `${entry.module}|${entry.message}`),
    );
    assert.deepEqual(lines.slice(-4), [
      "Service|[服务] 网关已启动",
      "Terminal|echo hi",
      "Terminal|hi",
      "Terminal|partial",
    ]);
  });

  test("screenshots of the frame in light and dark theme", async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "仪表盘" }).click();
    await page.locator('main[data-page-id="dashboard"]').waitFor();
    await settled(page);
    await page.screenshot({ path: join(outDir, "frame-light.png") });
    await page.evaluate(() => localStorage.setItem("quenlow-theme", "dark"));
    const started = performance.now();
    await page.reload();
    await frameReady(harness);
    timing.reloadToInteractiveFrameMs = Math.round(performance.now() - started);
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains("dark")));
    await settled(page);
    await page.screenshot({ path: join(outDir, "frame-dark.png") });
  });
});

describe("page switch with a before-leave handler", () => {
  let harness: Harness;

  before(async () => {
    await build({
      root: webDir,
      configFile: join(webDir, "vite.config.ts"),
      logLevel: "warn",
      build: {
        outDir: fixtureDist,
        emptyOutDir: true,
        rollupOptions: { input: join(webDir, "e2e", "fixture", "index.html") },
      },
    });
    harness = await startHarness({ distDir: fixtureDist, documentPath: "e2e/fixture/index.html" });
    await harness.open();
    await frameReady(harness);
    await harness.page.getByRole("button", { name: "大模型" }).click();
    await harness.page.getByTestId("guarded-page").waitFor();
  });
  after(async () => {
    await harness?.close();
  });

  const leaveCalls = () =>
    harness.page.evaluate(() => (window as Window & { __leaveCalls?: number }).__leaveCalls ?? 0);
  const setAnswer = (answer: boolean | "fail") =>
    harness.page.evaluate((value) => {
      (window as Window & { __leaveAnswer?: boolean | "fail" }).__leaveAnswer = value;
    }, answer);

  test("a handler answering false keeps the page, a failing one keeps it and logs, true moves on", async () => {
    const { page } = harness;
    await setAnswer(false);
    await page.getByRole("button", { name: "定时任务" }).click();
    await page.waitForFunction(() => ((window as Window & { __leaveCalls?: number }).__leaveCalls ?? 0) >= 1);
    assert.equal(await page.locator("main").getAttribute("data-page-id"), "ai");

    await setAnswer("fail");
    await page.getByRole("button", { name: "定时任务" }).click();
    await page.waitForFunction(() =>
      window.logStore!.getAll().some((entry) => entry.message === "页面切换前自动保存失败"),
    );
    assert.equal(await page.locator("main").getAttribute("data-page-id"), "ai");

    await setAnswer(true);
    await page.getByRole("button", { name: "定时任务" }).click();
    await page.locator('main[data-page-id="cron"]').waitFor();
    assert.equal(await leaveCalls(), 3);
    const failures = await page.evaluate(() =>
      window
        .logStore!.getAll()
        .filter((entry) => entry.message === "页面切换前自动保存失败")
        .map((entry) => entry.args[0]),
    );
    assert.deepEqual(failures, ["保存失败"]);
  });
});

describe("stored preferences", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir, localStorage: { "openclaw-theme": "dark", "openclaw-language": "en" } });
  });
  after(async () => {
    await harness?.close();
  });

  test("the older theme key gives a dark page and is carried over; English headers where they exist", async () => {
    const { page } = harness;
    const t0 = performance.now();
    await harness.open();
    const t1 = performance.now();
    await frameReady(harness);
    console.log(
      `# stored-preferences load: goto ${Math.round(t1 - t0)} ms, frame ${Math.round(performance.now() - t1)} ms`,
    );
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    assert.equal(await page.evaluate(() => localStorage.getItem("quenlow-theme")), "dark");
    await page.getByRole("heading", { name: "Overview" }).waitFor();
    await page.getByRole("button", { name: "技能库" }).click();
    await page.getByRole("heading", { name: "技能库" }).waitFor();
  });
});
