// The memory page against the test host: with a stand-in `openclaw` whose
// memory answers the test sets (the plug-in diagnosis and its repair, a search
// with results, the empty and failed states), the workspace files of the test
// home opened and saved; and against the real OpenClaw releases, whose gateway
// the manager starts and the page's own socket reads the live status from.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page, WebSocket } from "playwright-core";
import { endGateway, realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { APP_ORIGIN, type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

type Theme = "light" | "dark";

// What the user reads of a text: its back-quoted names stand as code, without their backticks.
const shown = (quoted: string) => quoted.replaceAll("`", "");

async function shot(page: Page, state: string): Promise<void> {
  await shootThemes(page, join(outDir, `memory-${state}`), { fullPage: true });
}

async function openMemory(harness: Harness, theme: Theme = "light"): Promise<void> {
  const { page } = harness;
  await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
  await page.reload();
  await page.getByRole("button", { name: "记忆中心", exact: true }).click();
  await page.locator('main[data-page-id="memory"]').waitFor();
  await page.getByRole("heading", { name: "工作区文件" }).waitFor();
}

// ---- The stand-in `openclaw` ----

interface Rule {
  args: string[];
  stdout?: string;
  stderr?: string;
  exit?: number;
  sleep_ms?: number;
}

const readyStatus = [
  {
    agentId: "main",
    agentName: "主智能体",
    status: { files: 1, chunks: 3, dirty: false, custom: { searchMode: "hybrid" } },
    scan: { totalFiles: 1 },
    embeddingProbe: { ok: true },
  },
];
const searchAnswer = {
  results: [
    { path: "MEMORY.md#L3", score: 0.8731, snippet: "实验室网络的 router vlan 是 10。" },
    { title: "部署记录", score: 0.41, text: "deployment 走 blue/green，回滚命令见 runbook。" },
  ],
};
const promoteAnswer = {
  candidates: [{ key: "memory/2026-12-14.md:1", finalScore: 0.62, snippet: "今天整理了部署记录。" }],
};
const rules = {
  missingCore: [{ args: ["memory"], stdout: 'Error: memory CLI unavailable: plugins.allow excludes "memory"\n' }],
  ready: [
    { args: ["memory", "status"], stdout: JSON.stringify(readyStatus) },
    { args: ["memory", "search"], stdout: JSON.stringify(searchAnswer) },
    { args: ["memory", "promote"], stdout: JSON.stringify(promoteAnswer) },
  ],
  empty: [
    // The deep probe takes its time, as one waiting on an embedding provider does: the plain status comes first.
    {
      args: ["memory", "status", "--json", "--deep"],
      stdout: JSON.stringify([{ agentId: "main", status: { files: 0 }, embeddingProbe: { ok: false } }]),
      sleep_ms: 8000,
    },
    { args: ["memory", "status"], stdout: JSON.stringify([{ agentId: "main", status: { files: 0 } }]) },
  ],
  gatewayDown: [
    {
      args: ["memory"],
      stderr: "gateway closed (1006 abnormal closure)\nGateway target: ws://127.0.0.1:1\n",
      exit: 1,
    },
  ],
} satisfies Record<string, Rule[]>;

describe("memory page against the test host", () => {
  let harness: Harness;
  const setRules = (list: Rule[]) =>
    writeFileSync(process.env.FAKE_OPENCLAW_SCENARIO!, JSON.stringify({ rules: list }));
  let workspace: string;

  before(async () => {
    const host = process.env.QUENLOW_TEST_HOST!;
    process.env.FAKE_OPENCLAW_SCENARIO = join(outDir, "memory-scenario.json");
    setRules(rules.missingCore);
    // The first reads are held so that the page's first frame can be seen.
    harness = await startHarness({
      distDir,
      holdCommands: ["repair_memory_plugin_config", "get_memory_status", "get_memory_workspace_overview"],
    });
    // A launcher found in the npm folder, as a global npm install leaves it.
    mkdirSync(join(harness.home, ".npm-global", "bin"), { recursive: true });
    symlinkSync(join(dirname(host), "fake-openclaw"), join(harness.home, ".npm-global", "bin", "openclaw"));
    workspace = join(harness.home, ".openclaw", "workspace");
    mkdirSync(join(workspace, "memory"), { recursive: true });
    writeFileSync(join(workspace, "MEMORY.md"), "# 长期记忆\n\n- 实验室网络的 router vlan 是 10。\n");
    writeFileSync(join(workspace, "memory", "2026-12-14.md"), "- 今天整理了部署记录。\n");
    const configPath = join(harness.home, ".openclaw", "openclaw.json");
    const config = JSON.parse(readFileSync(configPath, "utf8")) as Record<string, unknown>;
    writeFileSync(
      configPath,
      JSON.stringify({
        ...config,
        plugins: { allow: ["openai"] },
        agents: { defaults: { memorySearch: { enabled: true } } },
      }),
    );
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("a missing memory-core is diagnosed with the repair offered, and the repair clears it", async () => {
    const { page } = harness;
    await openMemory(harness);
    // Before the status and the list answer: their loading states, no switched-off search, no counts.
    await page.getByText("正在读取工作区文件...").waitFor();
    assert.equal(await page.getByTestId("memory-search-off").count(), 0);
    assert.equal(await page.getByText(/已发现 \d+ 个 workspace/).count(), 0);
    await shot(page, "loading");
    harness.release("get_memory_status");
    harness.release("get_memory_workspace_overview");
    const error = page.getByTestId("memory-status-error");
    await error.getByText(shown("当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。")).waitFor();
    const repair = page.getByRole("button", { name: "快速启用 Memory CLI" });
    await repair.waitFor();
    assert.equal(await page.getByRole("button", { name: "强制重建索引" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "搜索", exact: true }).isDisabled(), true);
    await shot(page, "plugin-problem");

    await repair.click();
    // The back end has repaired the configuration; from now on `openclaw memory` answers.
    await harness.waitForCall("repair_memory_plugin_config");
    setRules(rules.ready);
    harness.release("repair_memory_plugin_config");
    await page
      .getByTestId("memory-repair-outcome")
      .getByText(
        shown(
          "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 `agents.defaults.memorySearch.enabled`。",
        ),
      )
      .waitFor();
    await page.getByTestId("memory-card-Memory 文件").getByText("1 个").waitFor();
    assert.equal(await repair.count(), 0);
    assert.equal(await page.getByTestId("memory-status-error").count(), 0);
    const saved = JSON.parse(readFileSync(join(harness.home, ".openclaw", "openclaw.json"), "utf8")) as {
      plugins: { allow: string[] };
    };
    assert.ok(saved.plugins.allow.includes("memory-core"), JSON.stringify(saved.plugins));
    await shot(page, "repaired");
  });

  test("a search lists what OpenClaw found", async () => {
    const { page } = harness;
    await page.getByRole("textbox", { name: "搜索记忆" }).fill("router vlan");
    await page.getByRole("button", { name: "搜索", exact: true }).click();
    const items = page.getByTestId("memory-item");
    await items.first().getByText("MEMORY.md#L3").waitFor();
    assert.match((await items.nth(0).textContent()) ?? "", /score 0\.873/);
    assert.match((await items.nth(1).textContent()) ?? "", /部署记录/);
    const search = harness.calls.findLast((call) => call.cmd === "search_memory");
    assert.deepEqual(search?.args, { query: "router vlan", maxResults: 8 });
    await page.getByRole("heading", { name: "搜索记忆" }).scrollIntoViewIfNeeded();
    await shot(page, "search");

    await page.getByRole("button", { name: "预览候选" }).click();
    await page.getByTestId("memory-promotion-outcome").getByText("已刷新提升候选").waitFor();
    await page.getByTestId("memory-item").getByText("今天整理了部署记录。").waitFor();
    await page.getByTestId("memory-item").last().scrollIntoViewIfNeeded();
    await shot(page, "promotion");
  });

  test("a workspace file is opened, edited and saved when the editor loses focus", async () => {
    const { page } = harness;
    const file = page.getByTestId("memory-file");
    const editor = file.locator("textarea");
    await editor.waitFor();
    assert.equal(await editor.inputValue(), "# 长期记忆\n\n- 实验室网络的 router vlan 是 10。\n");
    await editor.fill("# 长期记忆\n\n- 实验室网络的 router vlan 是 10。\n- 周会改到周四。\n");
    await page.getByTestId("memory-file-badge").getByText("待保存").waitFor();
    await page.getByRole("heading", { name: "工作区文件" }).click();
    await page.getByTestId("memory-save-notice").getByText("MEMORY.md 已保存").waitFor();
    await page.getByTestId("memory-file-badge").getByText("已同步").waitFor();
    assert.equal(
      readFileSync(join(workspace, "MEMORY.md"), "utf8"),
      "# 长期记忆\n\n- 实验室网络的 router vlan 是 10。\n- 周会改到周四。\n",
    );
    await page.getByLabel("选择文件").selectOption({ label: "主智能体 · 2026-12-14.md · 已存在" });
    await page.waitForFunction(() =>
      document.querySelector<HTMLTextAreaElement>('[data-testid="memory-file"] textarea')?.value.includes("部署记录"),
    );
    await page.getByRole("heading", { name: "工作区文件" }).scrollIntoViewIfNeeded();
    await shot(page, "file");
  });

  test("empty and failed states", async () => {
    const { page } = harness;
    setRules(rules.empty);
    await openMemory(harness);
    // The plain status is on the cards while the probe runs; what only the probe tells is marked as pending.
    await page.getByTestId("memory-card-Memory 文件").getByText("0 个").waitFor();
    await page.getByTestId("memory-card-Embeddings").getByText("检测中…").waitFor();
    assert.equal(await page.getByText("记忆搜索还差一步配置").count(), 0);
    await shot(page, "probing");
    await page.getByTestId("memory-card-Embeddings").getByText("0/1 就绪").waitFor({ timeout: 30_000 });
    await page
      .getByTestId("memory-advice")
      .getByText(/都还没有可索引的记忆文件/)
      .waitFor();
    await page.getByText("记忆搜索还差一步配置").waitFor();
    await shot(page, "empty");

    setRules(rules.gatewayDown);
    await openMemory(harness);
    const error = page.getByTestId("memory-status-error");
    await error.getByText("无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。").waitFor();
    await error.getByRole("button", { name: "启动服务" }).waitFor();
    await shot(page, "error");

    // The re-index meets the same closed gateway: the answer stands by its button.
    await page.getByRole("button", { name: "强制重建索引" }).click();
    await page
      .getByTestId("memory-index-result")
      .getByText("无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。")
      .waitFor();
    await shot(page, "index-failed");

    // The live read went to a gateway that is not there: its address was printed, never the token.
    const token = (
      JSON.parse(readFileSync(join(harness.home, ".openclaw", "openclaw.json"), "utf8")) as {
        gateway?: { auth?: { token?: string } };
      }
    ).gateway?.auth?.token;
    const logged = await page.evaluate(() => JSON.stringify(window.logStore!.getAll()));
    if (token) {
      assert.ok(!logged.includes(token), "the front end's log holds the gateway token");
      assert.ok(!harness.consoleLines.some((line) => line.includes(token)), "the console holds the gateway token");
    }
  });

  test("memory search switched off on purpose reads as off, with its switch at hand, not as a failure", async () => {
    const { page } = harness;
    // What both releases answer with the search off: an empty list, the sentence on standard error.
    setRules([{ args: ["memory", "status"], stdout: "[]\n", stderr: "Memory search disabled.\n" }]);
    const configPath = join(harness.home, ".openclaw", "openclaw.json");
    const config = JSON.parse(readFileSync(configPath, "utf8")) as Record<string, unknown>;
    writeFileSync(
      configPath,
      JSON.stringify({ ...config, agents: { defaults: { memorySearch: { enabled: false } } } }),
    );
    await openMemory(harness);
    const off = page.getByTestId("memory-search-off");
    await off.getByText("Memory Search 当前已关闭").waitFor();
    await off.getByRole("button", { name: "打开 Memory Search" }).waitFor();
    assert.equal(await page.getByTestId("memory-status-error").count(), 0);
    assert.equal(await page.getByText("当前无法读取 Memory 状态").count(), 0);
    await shot(page, "off");
  });
});

// ---- The real gateway ----

interface Frames {
  sockets: string[];
  sent: unknown[];
  received: unknown[];
}

function watchSockets(page: Page): Frames {
  const frames: Frames = { sockets: [], sent: [], received: [] };
  const parse = (payload: string | Buffer) => {
    try {
      return JSON.parse(String(payload)) as unknown;
    } catch {
      return payload;
    }
  };
  page.on("websocket", (socket: WebSocket) => {
    frames.sockets.push(socket.url());
    socket.on("framesent", (frame) => frames.sent.push(parse(frame.payload)));
    socket.on("framereceived", (frame) => frames.received.push(parse(frame.payload)));
  });
  return frames;
}

for (const release of ["2026.5.7", "2026.9.6"]) {
  describe(`memory page live status from the real OpenClaw ${release} gateway`, () => {
    let harness: Harness;

    before(
      async () => {
        const install = realOpenclawInstall(release);
        harness = await startHarness({ distDir });
        useRealOpenclaw(harness.home, install, harness.gatewayPort);
        // The test's browser shows the page under its own origin, which the gateway must let in like the window's.
        const configPath = join(harness.home, ".openclaw", "openclaw.json");
        const config = JSON.parse(readFileSync(configPath, "utf8")) as { gateway: Record<string, unknown> };
        config.gateway.controlUi = { allowedOrigins: [APP_ORIGIN] };
        writeFileSync(configPath, JSON.stringify(config, null, 2));
        // The headless browser asks before a page reaches a loopback port; the window's web view does not.
        await harness.context.grantPermissions(["local-network-access"], { origin: APP_ORIGIN });
        await harness.open();
      },
      { timeout: 600_000 },
    );
    after(async () => {
      if (harness) await endGateway(harness);
      await harness?.close();
    });

    test(
      "the page's socket connects with the signed parameters and shows the gateway's dreaming status",
      { timeout: 600_000 },
      async () => {
        const { page } = harness;
        const invoke = (cmd: string, args: Record<string, unknown> = {}) =>
          page.evaluate(([name, values]) => window.__QUENLOW_BRIDGE__!.invoke(name, values), [cmd, args] as const);
        await invoke("start_service");
        // The start's job ends once the gateway's port answers (a failed start fails here, with its reason):
        // from then on its HTTP server is there for the page's socket.
        await invoke("wait_service_job");

        const frames = watchSockets(page);
        await openMemory(harness);
        const live = page.getByTestId("memory-live");
        // A gateway still starting answers "retry shortly"; the page asks again, then reads.
        await live.getByText(/^实时/).waitFor({ timeout: 120_000 });
        const shown = (await live.textContent()) ?? "";
        const summary = JSON.stringify({
          sockets: frames.sockets,
          sent: frames.sent,
          received: frames.received,
          console: harness.consoleLines.filter((line) => line.includes("WebSocket")),
          service: await invoke("get_service_status"),
        });
        assert.match(shown, /^实时状态：总信号 \d+/, `${shown}\n${summary.slice(0, 4000)}`);
        const connect = frames.sent.find((frame) => (frame as { method?: string }).method === "connect") as {
          params: { minProtocol: number; maxProtocol: number; device: { nonce: string }; auth?: { token: string } };
        };
        assert.equal(connect.params.minProtocol, 3);
        assert.equal(connect.params.maxProtocol, 4);
        const challenge = frames.received.find(
          (frame) => (frame as { event?: string }).event === "connect.challenge",
        ) as {
          payload: { nonce: string };
        };
        assert.equal(connect.params.device.nonce, challenge.payload.nonce);
        const token = await invoke("get_or_create_gateway_token");
        assert.equal(connect.params.auth?.token, token);
        const statusRequest = frames.sent.find(
          (frame) => (frame as { method?: string }).method === "doctor.memory.status",
        ) as { id: string };
        const answer = frames.received.find((frame) => (frame as { id?: string }).id === statusRequest.id) as {
          ok: boolean;
        };
        assert.equal(answer.ok, true);
        assert.ok(frames.sockets.length >= 1);
        for (const url of frames.sockets) {
          assert.equal(url, `ws://127.0.0.1:${harness.gatewayPort}/ws`);
        }
        const logged = await page.evaluate(() => JSON.stringify(window.logStore!.getAll()));
        assert.ok(!logged.includes(String(token)), "the front end's log holds the gateway token");
        // The status read runs the release's CLI: the shot waits for its answer, not its skeletons.
        await page
          .locator('[data-testid="memory-status-cards"], [data-testid="memory-status-error"]')
          .or(page.getByText("暂未读取到 Memory 状态"))
          .first()
          .waitFor({ timeout: 120_000 });
        await page.getByRole("heading", { name: "Dreaming" }).scrollIntoViewIfNeeded();
        await shot(page, `live-${release}`);
      },
    );
  });
}
