import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type PortBlock, reservePortBlock } from "./portBlocks.ts";
import { endGateway, realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

// As long as the back end waits for the real gateway to listen in tests: its
// start takes minutes when the tests beside it hold every core.
const GATEWAY_UP_MS = 300_000;

async function shot(page: Page, state: string, theme: string): Promise<void> {
  // Tall enough for the whole page, terminal card included.
  await page.setViewportSize({ width: 1280, height: 1320 });
  await settled(page);
  await page.screenshot({ path: join(outDir, `dashboard-${state}-${theme}.png`) });
  await page.setViewportSize({ width: 1280, height: 800 });
}

async function useTheme(harness: Harness, theme: "light" | "dark"): Promise<void> {
  const { page } = harness;
  await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
  await page.reload();
  await dashboardShown(page);
}

async function dashboardShown(page: Page): Promise<void> {
  await page.locator('main[data-page-id="dashboard"]').waitFor();
  await page.getByRole("heading", { name: "OpenClaw 核心引擎" }).waitFor();
  await page.getByTestId("service-state").waitFor();
  await page.locator(".xterm-rows").waitFor();
}

const serviceState = (page: Page) => page.getByTestId("service-state");
const terminalLine = (page: Page, text: string) =>
  page.locator(".xterm-rows > div").filter({ hasText: new RegExp(`^${text}\\s*$`) });

describe("dashboard against the test host and the real OpenClaw", () => {
  let harness: Harness;
  let ports: PortBlock;
  const opened: string[] = [];

  before(
    async () => {
      const install = realOpenclawInstall("2026.5.7");
      ports = await reservePortBlock();
      harness = await startHarness({
        distDir,
        // The system browser is not opened from a test; what the page asks it to open is kept.
        harnessPluginAnswers: { "plugin:shell|open": (args) => void opened.push((args as { path: string }).path) },
      });
      useRealOpenclaw(harness.home, install, ports.port);
      await harness.open();
      await dashboardShown(harness.page);
    },
    { timeout: 600_000 },
  );
  after(async () => {
    if (harness) await endGateway(harness);
    await harness?.close();
    ports?.release();
  });

  test("the gateway shows stopped, with its configured port and the machine's facts", async () => {
    const { page } = harness;
    await serviceState(page).getByText("已停止").waitFor();
    assert.equal(await page.getByTestId("fact-运行端口").textContent(), String(ports.port));
    assert.equal(await page.getByTestId("fact-内存占用").textContent(), "--");
    await page
      .getByTestId("row-openclaw")
      .getByText(/^当前：.*2026\.5\.7/)
      .waitFor();
    await page
      .getByTestId("row-node")
      .getByText(/^✓ v24\./)
      .waitFor();
    await page
      .getByTestId("tile-OpenClaw")
      .getByText(/2026\.5\.7/)
      .waitFor();
    await page
      .getByTestId("tile-操作系统")
      .getByText(/^Linux /)
      .waitFor();
    assert.ok(await page.getByRole("button", { name: "启动服务" }).isEnabled());
    await shot(page, "stopped", "light");
    await useTheme(harness, "dark");
    await serviceState(page).getByText("已停止").waitFor();
    await page
      .getByTestId("tile-OpenClaw")
      .getByText(/2026\.5\.7/)
      .waitFor();
    await shot(page, "stopped", "dark");
    await useTheme(harness, "light");
  });

  test("a fresh configuration needs no memory repair; a list naming other plug-ins gets memory-core added", async () => {
    const { page } = harness;
    const row = page.getByTestId("row-openclaw");
    // Without plugins.allow every bundled plug-in loads, memory-core among them.
    await row.getByText("无需操作").waitFor();
    assert.equal(await row.getByText("Memory 插件未完整启用，建议补齐 memory-core。").count(), 0);

    const file = join(harness.home, ".openclaw", "openclaw.json");
    const fresh = readFileSync(file, "utf8");
    writeFileSync(file, JSON.stringify({ ...JSON.parse(fresh), plugins: { allow: ["openai"] } }, null, 2));
    await page.reload();
    await dashboardShown(page);
    await row.getByText("Memory 插件未完整启用，建议补齐 memory-core。").waitFor();
    await row.getByRole("button", { name: "修复配置" }).click();
    const repaired =
      "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 `agents.defaults.memorySearch.enabled`。 若服务正在运行，建议重启后再继续使用。";
    // Its back-quoted names stand as code, without their backticks.
    await page.getByTestId("environment-message").getByText(repaired.replaceAll("`", "")).waitFor();
    await row.getByText("无需操作").waitFor();
    // The repair's word stands right below the row that asked, in both themes.
    for (const theme of ["light", "dark"] as const) {
      await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
      await shot(page, "repaired", theme);
    }
    await page.evaluate(() => document.documentElement.classList.remove("dark"));
    const config = (await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_config"))) as {
      plugins: { allow: string[]; slots: { memory: string } };
      agents: { defaults: { memorySearch: { enabled: boolean } } };
    };
    assert.deepEqual(config.plugins.allow, ["openai", "memory-core"]);
    assert.equal(config.plugins.slots.memory, "memory-core");
    assert.equal(config.agents.defaults.memorySearch.enabled, true);
    // The later tests run the gateway of the fresh configuration.
    writeFileSync(file, fresh);
  });

  test("a command typed into the terminal shows its output, also after a visit to the logs page", async () => {
    const { page } = harness;
    await page.getByTestId("terminal-container").click();
    await page.keyboard.type("echo qnl-hello");
    await page.keyboard.press("Enter");
    await terminalLine(page, "qnl-hello").waitFor();
    // The session's first output reaches the card twice (snapshot and event) and is drawn once.
    const command =
      (await page
        .locator(".xterm-rows > div")
        .filter({ hasText: /echo qnl-hello\s*$/ })
        .textContent()) ?? "";
    const prompt = command.slice(0, command.indexOf("echo qnl-hello"));
    assert.ok(
      prompt.trim() !== "" && prompt !== prompt.slice(0, prompt.length / 2).repeat(2),
      `command row ${command}`,
    );

    await page.getByRole("button", { name: "查看日志中心" }).click();
    // The logs page shown means the dashboard has left (the page area slides one out before the next
    // mounts): coming back mounts a new terminal view, which replays the session.
    await page.getByRole("tab", { name: "聊天排查" }).waitFor();
    await page.getByRole("button", { name: "仪表盘" }).click();
    await dashboardShown(page);
    // The page comes back scrolled to its top, the terminal below the fold: the
    // widget draws its rows once it is in view, as it is for whoever looks at it.
    await page.getByTestId("terminal-container").scrollIntoViewIfNeeded();
    await terminalLine(page, "qnl-hello").waitFor();
    // The session is the same one: it still answers.
    await page.getByTestId("terminal-container").click();
    await page.keyboard.type("echo qnl-again");
    await page.keyboard.press("Enter");
    await terminalLine(page, "qnl-again").waitFor();
    const creates = harness.calls.filter((call) => call.cmd === "terminal_create_session");
    assert.ok(creates.every((call) => (call.args as { sessionId: string }).sessionId === "dashboard-terminal"));
    // Sizes go to the session once it exists: no resize fails (and lands in the log as an error).
    const failedResizes = harness.calls.filter((call) => call.cmd === "terminal_resize" && call.ok === false);
    assert.deepEqual(failedResizes, []);
    assert.ok(
      harness.calls.some((call) => call.cmd === "terminal_resize"),
      "the card sends its size",
    );
  });

  test(
    "start brings the gateway up with its pid and port; the web page opens once it answers",
    { timeout: 600_000 },
    async () => {
      const { page } = harness;
      // No provider has a key yet: the start asks first, and is left undone.
      await page.getByRole("button", { name: "启动服务" }).click();
      const keyDialog = page.getByRole("dialog", { name: "AI 模型还没设置" });
      await keyDialog.waitFor();
      for (const theme of ["light", "dark"] as const) {
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await shot(page, "key-dialog", theme);
      }
      await page.evaluate(() => document.documentElement.classList.toggle("dark", false));
      await keyDialog.getByRole("button", { name: "先不启动" }).click();
      await keyDialog.waitFor({ state: "detached" });
      await serviceState(page).getByText("已停止").waitFor();

      // Once a provider with a key and a default model are set, the start goes ahead without asking.
      await page.evaluate(async () => {
        const invoke = window.__QUENLOW_BRIDGE__!.invoke;
        await invoke("save_provider", {
          providerName: "zai",
          baseUrl: "https://open.bigmodel.cn/api/paas/v4",
          apiKey: "zk-e2e-key-0001",
          apiType: "openai-completions",
          models: [{ id: "glm-4.6", name: "GLM-4.6" }],
        });
        await invoke("set_primary_model", { modelId: "zai/glm-4.6" });
      });
      await page.getByRole("button", { name: "启动服务" }).click();
      await page.getByRole("button", { name: "启动中..." }).waitFor();
      assert.equal(await keyDialog.count(), 0);
      // Until the gateway listens, the card and the sidebar say it starts, never stopped.
      await serviceState(page).getByText("启动中").waitFor();
      await page.getByTestId("system-status").getByText("启动中").waitFor();
      for (const theme of ["light", "dark"] as const) {
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await shot(page, "starting", theme);
      }
      await page.evaluate(() => document.documentElement.classList.toggle("dark", false));
      const overviews = harness.calls.filter((call) => call.cmd === "get_ai_config");
      assert.ok(overviews.length >= 2, `get_ai_config calls: ${overviews.length}`);
      assert.ok(
        overviews.every((call) => call.ok === true && call.answeredBy === "host"),
        JSON.stringify(overviews),
      );
      // The card stays busy until the web layer answers or the wait runs out.
      await page.getByRole("button", { name: "停止服务" }).waitFor({ timeout: GATEWAY_UP_MS });
      await serviceState(page)
        .getByText(/^运行中 · PID \d+$/)
        .waitFor({ timeout: GATEWAY_UP_MS });
      const status = await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_service_status"));
      const { running, pid, port } = status as { running: boolean; pid: number; port: number };
      assert.equal(running, true);
      assert.equal(port, ports.port);
      assert.equal(await serviceState(page).textContent(), `运行中 · PID ${pid}`);
      assert.equal(await page.getByTestId("fact-运行端口").textContent(), String(ports.port));
      await page
        .getByTestId("fact-内存占用")
        .getByText(/^\d+ MB$/)
        .waitFor();

      const message = await page.getByTestId("service-message").textContent();
      if (message === "服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。") {
        assert.equal(opened.length, 1);
        assert.match(opened[0], new RegExp(`^http://127\\.0\\.0\\.1:${ports.port}\\b`));
      } else {
        assert.equal(message, "服务还在启动中，请继续观察终端输出。");
      }
      await page.getByRole("button", { name: "复制访问链接" }).waitFor();
      await shot(page, "running", "light");
      await useTheme(harness, "dark");
      await serviceState(page)
        .getByText(/^运行中/)
        .waitFor();
      await page
        .getByTestId("fact-内存占用")
        .getByText(/^\d+ MB$/)
        .waitFor();
      await shot(page, "running", "dark");
      await useTheme(harness, "light");
    },
  );

  test(
    "a change that OpenClaw leaves to the manager shows 重启中 until the gateway serves again",
    { timeout: 600_000 },
    async () => {
      const { page } = harness;
      await serviceState(page)
        .getByText(/^运行中 · PID \d+$/)
        .waitFor();
      // With its own reload turned off, OpenClaw takes no change up: the
      // manager restarts it once, and the page says so meanwhile.
      const saved = await page.evaluate(async () => {
        const invoke = window.__QUENLOW_BRIDGE__!.invoke;
        const config = (await invoke("get_config")) as { gateway?: Record<string, unknown> };
        config.gateway = { ...config.gateway, reload: { mode: "off" } };
        return invoke("save_config", { config });
      });
      assert.equal(saved, "配置已保存");
      await serviceState(page)
        .getByText(/^重启中/)
        .waitFor({ timeout: 30_000 });
      await page.getByTestId("system-status").getByText("重启中").waitFor({ timeout: 30_000 });
      for (const theme of ["light", "dark"] as const) {
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await shot(page, "restarting", theme);
      }
      await page.evaluate(() => document.documentElement.classList.toggle("dark", false));
      await serviceState(page)
        .getByText(/^运行中 · PID \d+$/)
        .waitFor({ timeout: GATEWAY_UP_MS });
      await page.getByText("RUNNING", { exact: true }).waitFor({ timeout: 30_000 });
    },
  );

  test(
    "a port changed outside the manager shows where the gateway still runs, and 重启 moves it there",
    { timeout: 600_000 },
    async () => {
      const { page } = harness;
      await serviceState(page)
        .getByText(/^运行中/)
        .waitFor();
      const before = (await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_service_status"))) as {
        pid: number;
      };
      // As `openclaw config set gateway.port …` in a terminal writes it.
      const moved = await reservePortBlock();
      const configPath = join(harness.home, ".openclaw", "openclaw.json");
      const setPort = (port: number) => {
        const config = JSON.parse(readFileSync(configPath, "utf8")) as { gateway: { port: number } };
        config.gateway.port = port;
        writeFileSync(configPath, JSON.stringify(config, null, 2));
      };
      try {
        setPort(moved.port);
        const notice = page.getByTestId("service-moved-port");
        await notice.waitFor({ timeout: 30_000 });
        assert.match(
          (await notice.textContent()) ?? "",
          new RegExp(`端口 ${ports.port} 上运行，配置文件中的端口已改为 ${moved.port}`),
        );
        assert.equal(await serviceState(page).textContent(), `运行中 · PID ${before.pid}`);
        assert.equal(await page.getByTestId("fact-运行端口").textContent(), String(ports.port));
        for (const theme of ["light", "dark"] as const) {
          await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
          await shot(page, "moved-port", theme);
        }
        await page.evaluate(() => document.documentElement.classList.toggle("dark", false));

        await page.getByRole("button", { name: "重启", exact: true }).first().click();
        await page.getByTestId("fact-运行端口").getByText(String(moved.port)).waitFor({ timeout: GATEWAY_UP_MS });
        await serviceState(page)
          .getByText(/^运行中 · PID \d+$/)
          .waitFor({ timeout: GATEWAY_UP_MS });
        // The restart's own wait goes on until the web layer answers: the card reads
        // 运行中 before that and its button 重启中..., and the notice is hidden meanwhile.
        await page.getByRole("button", { name: "停止服务" }).waitFor({ timeout: GATEWAY_UP_MS });
        await notice.waitFor({ state: "detached" });
        const after = (await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_service_status"))) as {
          pid: number;
          port: number;
        };
        assert.equal(after.port, moved.port);
        assert.notEqual(after.pid, before.pid);
        assert.throws(() => process.kill(before.pid, 0));
      } finally {
        // Back to the block the other tests use; the stop below ends the gateway where it runs.
        setPort(ports.port);
        moved.release();
      }
    },
  );

  test("stop brings it back to stopped", { timeout: 120_000 }, async () => {
    const { page } = harness;
    await serviceState(page)
      .getByText(/^运行中/)
      .waitFor();
    await page.getByRole("button", { name: "停止服务" }).click();
    await page.getByRole("button", { name: "启动服务" }).waitFor({ timeout: 60_000 });
    await serviceState(page).getByText("已停止").waitFor();
    const stop = harness.calls.find((call) => call.cmd === "stop_service");
    assert.equal(stop?.ok, true);
    const message = await page.getByTestId("service-message").textContent();
    assert.ok(message?.startsWith(String(stop?.value)), `message ${message}`);
    const status = await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_service_status"));
    assert.equal((status as { running: boolean }).running, false);
  });
  test("a failed restart shows its reason with 重启 beside it in the card and the sidebar", async () => {
    const { page } = harness;
    await serviceState(page).getByText("已停止").waitFor();
    // The status as the back end reports a saved change whose restart failed.
    const reason = "服务启动超时（90秒），gateway.err.log: Error: listen EADDRINUSE 127.0.0.1";
    await page.evaluate((failure) => {
      const bridge = window.__QUENLOW_BRIDGE__!;
      const invoke = bridge.invoke.bind(bridge);
      (window as unknown as { __restoreInvoke: () => void }).__restoreInvoke = () => void (bridge.invoke = invoke);
      bridge.invoke = async (cmd: string, args?: unknown) => {
        const answer = await invoke(cmd, args as Record<string, unknown>);
        return cmd === "get_service_status"
          ? { ...(answer as object), activity: "failed", failure, failure_cause: "save" }
          : answer;
      };
    }, reason);
    try {
      await serviceState(page).getByText("重启失败").waitFor({ timeout: 30_000 });
      await page.getByTestId("system-status").getByText("重启失败").waitFor({ timeout: 30_000 });
      await page.getByTestId("service-failure").getByText(reason, { exact: false }).waitFor();
      await page.getByTestId("sidebar-restart").waitFor();
      assert.ok(await page.getByRole("button", { name: "重启", exact: true }).first().isEnabled());
      for (const theme of ["light", "dark"] as const) {
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await shot(page, "failed", theme);
      }
      await page.evaluate(() => document.documentElement.classList.toggle("dark", false));
    } finally {
      await page.evaluate(() => (window as unknown as { __restoreInvoke: () => void }).__restoreInvoke());
    }
    await page.getByText("STOPPED", { exact: true }).waitFor({ timeout: 30_000 });
  });

  test(
    "a gateway that exits by itself after being ready turns the card to stopped with its last error lines",
    { timeout: 600_000 },
    async () => {
      const { page } = harness;
      await page.getByRole("button", { name: "启动服务" }).click();
      await serviceState(page)
        .getByText(/^运行中 · PID \d+$/)
        .waitFor({ timeout: GATEWAY_UP_MS });
      await page.getByRole("button", { name: "停止服务" }).waitFor({ timeout: GATEWAY_UP_MS });
      const { pid } = (await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("get_service_status"))) as {
        pid: number;
      };
      // A killed process writes no last words: the test writes them for it.
      appendFileSync(join(harness.home, ".openclaw", "logs", "gateway.err.log"), "Error: ended by the e2e test\n");
      process.kill(pid, "SIGKILL");
      await serviceState(page).getByText("已停止").waitFor({ timeout: 30_000 });
      const notice = page.getByTestId("service-message");
      await notice.getByText(/^OpenClaw 服务已自行退出，gateway\.err\.log 最后几行：/).waitFor({ timeout: 30_000 });
      assert.match((await page.getByTestId("service-exit-lines").textContent()) ?? "", /Error: ended by the e2e test$/);
      assert.equal(await notice.getAttribute("role"), "alert");
      const text = (await notice.textContent()) ?? "";
      assert.ok(!text.includes("服务已启动"), `notice ${text}`);
      const read = harness.calls.find((call) => call.cmd === "get_log_file_page");
      assert.deepEqual(read?.args, { fileId: "gateway_err", lines: 6 });
      // The sidebar reads the status on its own beat: the shots wait until it agrees.
      await page.getByText("STOPPED", { exact: true }).waitFor({ timeout: 30_000 });
      for (const theme of ["light", "dark"] as const) {
        // The class alone switches the colours; a reload would be a new showing of the page.
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await shot(page, "stopped-after-ready", theme);
      }
      await page.evaluate(() => document.documentElement.classList.toggle("dark", false));
      // Shown again after a visit elsewhere, the card has no word of the exit.
      await page.getByRole("button", { name: "查看日志中心" }).click();
      // The logs page itself, not only its id: until the dashboard has slid out, going back keeps it.
      await page.getByRole("tab", { name: "聚合日志" }).waitFor();
      await page.getByRole("button", { name: "仪表盘" }).click();
      await dashboardShown(page);
      await serviceState(page).getByText("已停止").waitFor();
      const again = page.getByTestId("service-message");
      assert.equal(await again.count(), 0, (await again.count()) ? ((await again.textContent()) ?? "") : "");
    },
  );
});
