import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { endGateway, realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

/** The page's state in both themes, the whole page unless told otherwise. */
async function shots(page: Page, state: string, fullPage = true): Promise<void> {
  await shootThemes(page, join(outDir, `cron-${state}`), { fullPage });
}

async function openCronPage(page: Page): Promise<void> {
  await page.getByRole("button", { name: "定时任务", exact: true }).click();
  await page.locator('main[data-page-id="cron"]').waitFor();
}

const card = (page: Page, name: string) =>
  page.getByTestId("cron-job-card").filter({ has: page.getByRole("heading", { name, exact: true }) });

/** The page on the test host, with the fake `openclaw` as the managed install answering by `rules`. */
async function startWithFakeOpenclaw(name: string, rules: unknown[]): Promise<Harness> {
  const hostDir = dirname(process.env.QUENLOW_TEST_HOST ?? "");
  const scenario = join(outDir, `cron-${name}-scenario.json`);
  writeFileSync(scenario, JSON.stringify({ rules }));
  process.env.FAKE_OPENCLAW_SCENARIO = scenario;
  const harness = await startHarness({ distDir });
  delete process.env.FAKE_OPENCLAW_SCENARIO;
  const node = join(harness.home, "openclaw", ".runtime", "node", "bin");
  mkdirSync(node, { recursive: true });
  writeFileSync(join(harness.home, "openclaw", "openclaw.mjs"), "// entry\n");
  symlinkSync(join(hostDir, "fake-openclaw"), join(node, "node"));
  await harness.open();
  return harness;
}

describe("scheduled-tasks page with no jobs", () => {
  let harness: Harness;
  before(async () => {
    // The list answers late, and empty.
    harness = await startWithFakeOpenclaw("empty", [{ args: ["cron", "list"], stdout: '{"jobs":[]}', sleep_ms: 4000 }]);
  });
  after(async () => {
    await harness?.close();
  });

  test("an empty list invites the first job", async () => {
    const { page } = harness;
    await openCronPage(page);
    // The list answers late: the page says it is loading meanwhile.
    await page.getByText("正在加载 Cron 任务...").waitFor();
    await shots(page, "loading");
    await page.getByText("还没有 Cron 任务，先在下方创建一个。").waitFor();
    assert.equal(harness.calls.filter((call) => call.cmd === "list_cron_jobs").length, 1);
    await shots(page, "empty");
  });
});

describe("the edit dialog in the window's default size", () => {
  let harness: Harness;
  const job = {
    id: "o1",
    name: "单次提醒",
    enabled: true,
    schedule: { kind: "at", at: "2030-05-01T01:00:00.000Z" },
    sessionTarget: "isolated",
    payload: { kind: "agentTurn", message: "提醒我复盘本周" },
  };
  // OpenClaw's refusal of a time gone, as both releases word it.
  const past =
    "GatewayClientRequestError: schedule.at is in the past: 2020-01-01T01:00:00.000Z (3506400 minutes ago). " +
    "Current time: 2026-09-01T01:00:00.000Z";
  before(async () => {
    harness = await startWithFakeOpenclaw("dialog", [
      { args: ["cron", "list"], stdout: JSON.stringify({ jobs: [job] }) },
      { args: ["cron", "edit"], stderr: past, exit: 1 },
    ]);
    await harness.page.setViewportSize({ width: 1200, height: 800 });
  });
  after(async () => {
    await harness?.close();
  });

  /** Each button lies inside the dialog and the window, and a click at its middle meets it, without a scroll. */
  async function actionsInView(page: Page, state: string): Promise<void> {
    const dialog = page.getByRole("dialog");
    const panel = await dialog.boundingBox();
    assert.ok(panel);
    for (const name of ["取消", "保存修改"]) {
      const box = await dialog.getByRole("button", { name, exact: true }).boundingBox();
      assert.ok(box, `${state}: ${name} is drawn`);
      const inside = (outer: { x: number; y: number; width: number; height: number }) =>
        box.x >= outer.x &&
        box.y >= outer.y &&
        box.x + box.width <= outer.x + outer.width &&
        box.y + box.height <= outer.y + outer.height;
      assert.ok(inside(panel), `${state}: ${name} (${JSON.stringify(box)}) inside the dialog ${JSON.stringify(panel)}`);
      assert.ok(inside({ x: 0, y: 0, width: 1200, height: 800 }), `${state}: ${name} inside the window`);
      const met = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.textContent?.trim() ?? null,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      assert.equal(met, name, `${state}: a click on ${name} meets it`);
    }
  }

  test("a refused edit keeps 取消 and 保存修改 in view and clickable, in both themes", async () => {
    const { page } = harness;
    await openCronPage(page);
    await card(page, "单次提醒").getByRole("button", { name: "编辑" }).click();
    const dialog = page.getByRole("dialog");
    const schedule = dialog.getByLabel("调度值");
    await actionsInView(page, "edit");

    // A format the manager refuses itself, then a time OpenClaw refuses as gone.
    const refusals: Array<[string, string, RegExp]> = [
      ["edit-refused", "明天 9 点", /单次执行时间格式不正确/],
      ["edit-past", "2020-01-01 09:00", /单次执行时间 .* 已过去/],
    ];
    for (const [state, typed, said] of refusals) {
      await schedule.fill(typed);
      await dialog.getByRole("button", { name: "保存修改" }).click();
      await dialog.getByText(said).waitFor({ timeout: 60_000 });
      for (const theme of ["light", "dark"] as const) {
        await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
        await actionsInView(page, `${state} (${theme})`);
      }
      await shots(page, state, false);
    }

    // A click where the user sees 取消 closes the dialog.
    const cancel = await dialog.getByRole("button", { name: "取消", exact: true }).boundingBox();
    assert.ok(cancel);
    await page.mouse.click(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    await dialog.waitFor({ state: "detached" });
  });
});

describe("scheduled-tasks page on the real OpenClaw 2026.9.6", () => {
  let harness: Harness;
  before(
    async () => {
      const install = realOpenclawInstall("2026.9.6");
      harness = await startHarness({ distDir });
      useRealOpenclaw(harness.home, install, harness.gatewayPort);
      await harness.open();
    },
    { timeout: 600_000 },
  );
  after(async () => {
    if (harness) await endGateway(harness);
    await harness?.close();
  });

  test("a stopped gateway offers the service start", { timeout: 120_000 }, async () => {
    const { page } = harness;
    await openCronPage(page);
    const banner = page.getByTestId("cron-error");
    await banner.getByText("读取 Cron 任务失败: 无法连接本地 Gateway。", { exact: false }).waitFor({ timeout: 90_000 });
    await banner.getByRole("button", { name: "前往仪表盘" }).waitFor();
    await shots(page, "error");
  });

  test("after the start the list shows the release's own jobs read-only", { timeout: 400_000 }, async () => {
    const { page } = harness;
    await page.getByTestId("cron-error").getByRole("button", { name: "启动服务" }).click();
    // The start answers before the gateway listens, and the page reads its list again at once. The start's job
    // ends once the gateway's port answers; from then on read again, each read after the last one has ended,
    // until the list comes (a gateway still starting may refuse a read or two).
    await page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("wait_service_job"));
    const list = page.getByTestId("cron-job-list");
    const refresh = page.getByRole("button", { name: "刷新列表" });
    const readsEnded = () => refresh.and(page.locator(":enabled")).waitFor({ timeout: 120_000 });
    await readsEnded();
    for (let attempt = 0; attempt < 30 && !(await list.isVisible()); attempt++) {
      const from = harness.calls.length;
      await refresh.click();
      await harness.waitForCall("list_cron_jobs", { from, answered: true, timeout: 120_000 });
      await readsEnded();
    }
    await list.waitFor({ timeout: 60_000 });
    const system = page.getByTestId("cron-job-card").filter({ hasText: "系统任务 · 只读" });
    await system.first().waitFor();
    assert.equal(await system.first().getByRole("button", { name: "删除" }).count(), 0);
    assert.equal(await system.first().getByRole("button", { name: "编辑" }).count(), 0);
    await shots(page, "list");
  });

  test("a job made with a preset is switched off and removed", { timeout: 300_000 }, async () => {
    const { page } = harness;
    const form = page.locator("form", { has: page.getByRole("button", { name: "创建任务" }) });
    await form.getByLabel("任务名称").fill("-e2e 日报");
    await form.getByRole("button", { name: "每 15 分钟" }).click();
    assert.equal(await form.getByLabel("调度值").inputValue(), "*/15 * * * *");
    await form.getByLabel("任务消息").fill("总结昨天的运营数据");
    await shots(page, "form");

    const lists = () => harness.calls.filter((call) => call.cmd === "list_cron_jobs").length;
    const before = lists();
    await form.getByRole("button", { name: "创建任务" }).click();
    await form.getByText("Cron 任务已创建").waitFor({ timeout: 120_000 });
    await form.getByRole("button", { name: "创建任务" }).scrollIntoViewIfNeeded();
    await shots(page, "created", false);
    const added = harness.calls.find((call) => call.cmd === "add_cron_job");
    assert.deepEqual(
      { ...(added?.args as Record<string, unknown>) },
      {
        name: "-e2e 日报",
        scheduleKind: "cron",
        scheduleValue: "*/15 * * * *",
        message: "总结昨天的运营数据",
        sessionTarget: "isolated",
        agentId: null,
        tz: null,
        channel: null,
        destination: null,
        model: null,
        tools: null,
        thinking: null,
        noDeliver: true,
        announce: false,
        bestEffortDeliver: false,
        lightContext: false,
      },
    );
    const job = card(page, "-e2e 日报");
    await job.waitFor({ timeout: 120_000 });
    // One create, then one list read.
    assert.equal(lists(), before + 1);

    const ids = () => page.getByTestId("cron-job-card").evaluateAll((cards) => cards.map((c) => c.dataset.jobId));
    const order = await ids();
    await job.getByRole("button", { name: "停用" }).click();
    // The result stands beside the card's buttons, and the card keeps its place.
    await job.getByText("任务已停用").waitFor({ timeout: 120_000 });
    await job.getByText("已停用", { exact: true }).waitFor({ timeout: 60_000 });
    assert.deepEqual(await ids(), order);
    await job.scrollIntoViewIfNeeded();
    await shots(page, "switched-off", false);

    await job.getByRole("button", { name: "删除" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("确认删除 Cron 任务“-e2e 日报”吗？").waitFor();
    await shots(page, "delete-confirm", false);
    await dialog.getByRole("button", { name: "删除" }).click();
    await page.getByTestId("cron-removed").getByText("任务已删除").waitFor({ timeout: 120_000 });
    await job.waitFor({ state: "detached", timeout: 60_000 });
    await shots(page, "deleted", false);
  });

  test("a one-off job shows its time and keeps it through an unchanged edit", { timeout: 300_000 }, async () => {
    const { page } = harness;
    const form = page.locator("form", { has: page.getByRole("button", { name: "创建任务" }) });
    await form.getByLabel("任务名称").fill("e2e 单次提醒");
    await form.getByRole("button", { name: "单次执行" }).click();
    // The one-off starts empty; a time OpenClaw cannot take is said in Chinese before it is asked.
    assert.equal(await form.getByLabel("调度值").inputValue(), "");
    await form.getByLabel("调度值").fill("明天 9 点");
    await form.getByLabel("任务消息").fill("提醒我复盘本周");
    await form.getByRole("button", { name: "创建任务" }).click();
    // Its example is a date to come.
    await form
      .getByText(/单次执行时间格式不正确：请填写本地日期和时间，例如 \d{4}-\d\d-\d\d 09:00/)
      .waitFor({ timeout: 120_000 });
    await shots(page, "one-off-refused", false);
    // The local date and time as the user writes it, in the user's own time zone.
    await form.getByLabel("调度值").fill("2030-05-01 9:00");
    await form.getByRole("button", { name: "创建任务" }).click();
    await form.getByText("Cron 任务已创建").waitFor({ timeout: 120_000 });
    const job = card(page, "e2e 单次提醒");
    await job.waitFor({ timeout: 120_000 });
    const at = await page.evaluate(() => new Date(2030, 4, 1, 9).getTime());
    const shown = await page.evaluate((ms) => new Date(ms).toLocaleString("zh-CN", { hour12: false }), at);
    await job.getByText(`单次 ${shown}`).waitFor();
    await job.getByText("内部运行", { exact: true }).waitFor();
    await job.scrollIntoViewIfNeeded();
    await shots(page, "one-off", false);

    await job.getByRole("button", { name: "编辑" }).click();
    const dialog = page.getByRole("dialog");
    // As the user typed it, in their own time zone: never the raw UTC text.
    assert.equal(await dialog.getByLabel("调度值").inputValue(), "2030-05-01 09:00");
    await shots(page, "one-off-edit", false);
    await dialog.getByRole("button", { name: "保存修改" }).click();
    await job.getByText("任务已更新").waitFor({ timeout: 120_000 });
    await job.getByText(`单次 ${shown}`).waitFor();

    await job.getByRole("button", { name: "删除" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
    await job.waitFor({ state: "detached", timeout: 120_000 });
  });

  test(
    "a run started from its card ends there with its reason, and the history has its times",
    { timeout: 400_000 },
    async () => {
      const { page } = harness;
      const form = page.locator("form", { has: page.getByRole("button", { name: "创建任务" }) });
      await form.getByLabel("任务名称").fill("e2e 立即执行");
      await form.getByLabel("任务消息").fill("总结今天的待办");
      await form.getByRole("button", { name: "创建任务" }).click();
      await form.getByText("Cron 任务已创建").waitFor({ timeout: 120_000 });
      const job = card(page, "e2e 立即执行");
      await job.waitFor({ timeout: 120_000 });

      // No model has a key here: the run fails, and the card says so once it ended, without "刷新列表".
      const lists = harness.calls.filter((call) => call.cmd === "list_cron_jobs").length;
      await job.getByRole("button", { name: "立即执行" }).click();
      await job.getByText("任务已提交执行").waitFor({ timeout: 120_000 });
      await job.getByTestId("cron-failure").waitFor({ timeout: 240_000 });
      assert.equal(await job.getByTestId("cron-job-status").textContent(), "error");
      assert.ok(harness.calls.filter((call) => call.cmd === "list_cron_jobs").length > lists);
      assert.ok(harness.calls.some((call) => call.cmd === "get_cron_job_runs"));
      await job.scrollIntoViewIfNeeded();
      await shots(page, "run-failed", false);

      await job.getByRole("button", { name: "运行历史" }).click();
      const dialog = page.getByRole("dialog");
      const run = dialog.getByTestId("cron-run").first();
      await run.waitFor({ timeout: 120_000 });
      assert.doesNotMatch((await run.textContent()) ?? "", /暂无/);
      await run.getByTestId("cron-failure").waitFor();
      await shots(page, "run-history", false);
      await dialog.getByRole("button", { name: "关闭" }).click();

      await job.getByRole("button", { name: "删除" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
      await job.waitFor({ state: "detached", timeout: 120_000 });
    },
  );
});
