import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Locator, Page } from "playwright-core";
import { realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, holdNext, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

type Theme = "light" | "dark";

async function shot(page: Page, state: string, theme: Theme): Promise<void> {
  // A busy machine may hold a row's colour change mid-way; the picture waits for it to end.
  await settled(page);
  await page.screenshot({ path: join(outDir, `agents-${state}-${theme}.png`) });
}

const readJson = (path: string) => JSON.parse(readFileSync(path, "utf8")) as Record<string, unknown>;

interface StoredAgents {
  agents?: { list?: Array<Record<string, unknown>>; entries?: Record<string, Record<string, unknown>> };
  bindings?: unknown;
}

async function openAgents(harness: Harness, theme: Theme, whileLoading?: () => Promise<void>): Promise<void> {
  const { page } = harness;
  await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
  await page.reload();
  const list = whileLoading ? await holdNext(page, "get_agents_list") : undefined;
  await page.getByRole("button", { name: "代理", exact: true }).click();
  await page.locator('main[data-page-id="agents"]').waitFor();
  if (list && whileLoading) {
    await whileLoading();
    await list();
  }
  await page.getByRole("button", { name: "保存配置" }).waitFor();
}

const section = (page: Page, title: string) => page.getByRole("button", { name: new RegExp(`^${title}`) });
const agentRow = (page: Page, name: string) =>
  page.getByRole("list", { name: "代理列表" }).getByRole("button").filter({ hasText: name });
const editorArea = (page: Page) => page.locator("textarea.font-mono").first();
const result = (page: Page) => page.getByTestId("agent-result");
const toTop = (locator: Locator) => locator.evaluate((node) => node.scrollIntoView({ block: "start" }));

/**
 * Creates " Research Bot " from the dialog, allows two tools, forbids one, binds QQ Bot and saves;
 * `whileValidated` runs while the creation waits for the installed release's validation.
 */
async function createResearchBot(harness: Harness, whileValidated?: (dialog: Locator) => Promise<void>): Promise<void> {
  const { page, home } = harness;
  await page.getByRole("button", { name: "新建代理" }).click();
  const dialog = page.getByRole("dialog", { name: "新建代理" });
  await dialog.getByLabel("代理 ID").fill(" Research Bot ");
  await dialog.getByLabel("名称").fill("研究员");
  await dialog.getByLabel("角色描述").fill("检索资料并整理结论");
  await dialog.getByRole("button", { name: "创建" }).click();
  await whileValidated?.(dialog);
  await result(page).getByText("研究员 已创建").waitFor();

  const created = harness.calls.find((call) => call.cmd === "save_agent")!;
  assert.equal(created.ok, true, String(created.error));
  const sent = (created.args as { agent: Record<string, unknown> }).agent;
  assert.equal(sent.id, "research-bot");
  // Left to OpenClaw's rule, which the back end applies: no agents.defaults.workspace here.
  assert.equal(sent.workspace, "");
  assert.deepEqual(sent.mentionPatterns, ["@research-bot"]);
  // The edit copy shows the workspace as the back end stores it.
  assert.equal(
    await page.getByLabel("工作空间", { exact: true }).inputValue(),
    join(home, ".openclaw", "workspace-research-bot"),
  );

  await section(page, "工具权限").click();
  await page.getByRole("button", { name: "允许的工具" }).click();
  await page.getByRole("option").filter({ hasText: "执行命令" }).click();
  await page.getByRole("option").filter({ hasText: "读取文件" }).click();
  await page.getByText("工具 Profile", { exact: true }).click();
  await page.getByRole("button", { name: "禁止的工具" }).click();
  await page.getByRole("option").filter({ hasText: "网关控制" }).click();
  await page.getByText("工具 Profile", { exact: true }).click();
  await section(page, "渠道路由").click();
  await page
    .getByRole("group", { name: "QQ Bot" })
    .getByRole("button", { name: /启用绑定/ })
    .click();
  await page.getByTestId("agent-route-chips").getByText("QQ Bot · 启用绑定").waitFor();
  await page.getByRole("button", { name: "保存配置" }).click();
  await result(page).getByText("研究员 已保存").waitFor();
}

describe("agents page against the test host", () => {
  let harness: Harness;
  let state: string;
  let configPath: string;

  before(async () => {
    harness = await startHarness({ distDir, localStorage: { QUENLOW_SHOW_AGENTS_NAV: "true" } });
    state = join(harness.home, ".openclaw");
    configPath = join(state, "openclaw.json");
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("an agent created from the dialog gets its tools, a route and a saved SOUL.md", async () => {
    const { page, home } = harness;
    await openAgents(harness, "light");
    await agentRow(page, "主智能体").waitFor();

    await createResearchBot(harness);
    // The new agent made main an entry of its own without an identity: main keeps what the page showed for it.
    await agentRow(page, "主智能体").getByText("通用智能助手").waitFor();

    const saved = readJson(configPath) as StoredAgents;
    const entry =
      saved.agents?.list?.find((agent) => agent.id === "research-bot") ?? saved.agents?.entries?.["research-bot"];
    assert.ok(entry, JSON.stringify(saved.agents));
    assert.deepEqual(entry.tools, { allow: ["exec", "read"], deny: ["gateway"] });
    assert.deepEqual(entry.groupChat, { mentionPatterns: ["@research-bot"] });
    assert.deepEqual(saved.bindings, [{ agentId: "research-bot", match: { channel: "qqbot" } }]);

    await section(page, "Bootstrap 文件").click();
    await page.locator("#agent-bootstrap-file").selectOption("SOUL.md");
    const create = page.getByRole("button", { name: "创建 SOUL.md" });
    await create.or(editorArea(page)).waitFor();
    if (await create.isVisible()) {
      await create.click();
      await page.getByText("SOUL.md 已自动保存").waitFor();
    }
    await editorArea(page).fill("# 人格\n冷静、严谨。");
    await page.getByLabel("名称", { exact: true }).click();
    await page.getByText("SOUL.md 已自动保存").waitFor();
    assert.equal(
      readFileSync(join(home, ".openclaw", "workspace-research-bot", "SOUL.md"), "utf8"),
      "# 人格\n冷静、严谨。",
    );
    assert.equal(await page.getByTestId("bootstrap-file-status").textContent(), "已同步");
  });

  for (const theme of ["light", "dark"] as const) {
    test(`the list, the editor, a bootstrap file, a protected file, a refused save, and an agent created and deleted (${theme})`, async () => {
      const { page } = harness;
      await openAgents(harness, theme, async () => {
        await page.getByRole("status").getByText("正在加载代理配置...").waitFor();
        await shot(page, "loading", theme);
      });
      await agentRow(page, "研究员").click();
      await shot(page, "list", theme);

      // The route chips show while their card is collapsed; the tool card is open below them.
      await section(page, "工具权限").click();
      await toTop(section(page, "渠道路由"));
      await shot(page, "editor", theme);

      await section(page, "Bootstrap 文件").click();
      await page.locator("#agent-bootstrap-file").selectOption("SOUL.md");
      await page.waitForFunction(() =>
        document.querySelector<HTMLTextAreaElement>("textarea.font-mono")?.value.includes("冷静、严谨。"),
      );
      await section(page, "工具权限").click();
      await toTop(section(page, "Bootstrap 文件"));
      await shot(page, "bootstrap", theme);

      // With the unified lock on, the main agent's AGENTS.md shows read-only and nothing is written.
      const mainWorkspace = join(state, "workspace");
      mkdirSync(mainWorkspace, { recursive: true });
      writeFileSync(join(mainWorkspace, "AGENTS.md"), "# 规则\n只读内容");
      writeFileSync(join(state, "manager-settings.json"), JSON.stringify({ fileLocks: { enabled: true } }));
      try {
        await openAgents(harness, theme);
        await agentRow(page, "主智能体").click();
        await section(page, "Bootstrap 文件").click();
        await page.getByText("当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。").waitFor();
        const area = editorArea(page);
        assert.equal(await area.inputValue(), "# 规则\n只读内容");
        assert.equal(await area.getAttribute("readonly"), "");
        await area.press("End");
        await page.keyboard.type("改动");
        assert.equal(await area.inputValue(), "# 规则\n只读内容");
        await toTop(section(page, "Bootstrap 文件"));
        await shot(page, "protected", theme);
      } finally {
        writeFileSync(join(state, "manager-settings.json"), JSON.stringify({ fileLocks: { enabled: false } }));
      }
      assert.equal(readFileSync(join(mainWorkspace, "AGENTS.md"), "utf8"), "# 规则\n只读内容");

      // A configuration whose bindings are no list is refused as it stands, and nothing is written.
      const good = readFileSync(configPath, "utf8");
      writeFileSync(configPath, JSON.stringify({ ...JSON.parse(good), bindings: { broken: true } }, null, 2));
      const broken = readFileSync(configPath, "utf8");
      try {
        await openAgents(harness, theme);
        await agentRow(page, "研究员").click();
        await page.getByLabel("名称", { exact: true }).fill("研究员二号");
        await page.getByRole("button", { name: "保存配置" }).click();
        await result(page).getByText("操作失败").waitFor();
        assert.equal(readFileSync(configPath, "utf8"), broken);
        assert.equal(await page.getByLabel("名称", { exact: true }).inputValue(), "研究员二号");
        await result(page).scrollIntoViewIfNeeded();
        await shot(page, "refused", theme);
      } finally {
        writeFileSync(configPath, good);
      }

      // A new agent is listed and selected once it is stored, marked until the list is read again;
      // deleting it asks in the page's own dialog and leaves its line in the bar.
      await openAgents(harness, theme);
      await page.getByRole("button", { name: "新建代理" }).click();
      const dialog = page.getByRole("dialog", { name: "新建代理" });
      await dialog.getByLabel("代理 ID").fill("writer");
      await dialog.getByLabel("名称").fill("写手");
      await dialog.getByLabel("角色描述").fill("撰写报告与周报");
      const saving = await holdNext(page, "save_agent");
      await dialog.getByRole("button", { name: "创建" }).click();
      await dialog.getByRole("button", { name: "创建中..." }).waitFor();
      assert.equal(await dialog.getByRole("button", { name: "取消" }).isDisabled(), true);
      await shot(page, "creating", theme);
      const listing = await holdNext(page, "get_agents_list");
      await saving();
      await dialog.waitFor({ state: "detached" });
      const row = agentRow(page, "写手");
      assert.equal(await row.getAttribute("aria-current"), "true");
      assert.equal(await row.getAttribute("aria-busy"), "true");
      assert.equal(await page.getByLabel("名称", { exact: true }).inputValue(), "写手");
      await shot(page, "created", theme);
      await listing();
      await result(page).getByText("写手 已创建").waitFor();
      assert.equal(await result(page).textContent(), "操作成功写手 已创建");
      assert.equal(await row.getAttribute("aria-busy"), "false");
      await shot(page, "result", theme);

      await page.getByRole("button", { name: "删除代理" }).click();
      const confirm = page.getByRole("dialog", { name: "确认删除代理" });
      await confirm.getByText("删除后，代理 写手 会从列表中移除。").waitFor();
      await shot(page, "delete", theme);
      await confirm.getByRole("button", { name: "确认删除" }).click();
      await result(page).getByText("写手 已删除").waitFor();
      assert.equal(await row.count(), 0);
      await shot(page, "deleted", theme);
    });
  }
});

// What the page saves must be a configuration the installed release accepts,
// and the release must see the new agent in a workspace under the user's home.
for (const release of ["2026.5.7", "2026.9.6"]) {
  describe(`agents page saving for the real OpenClaw ${release}`, () => {
    let harness: Harness;

    before(
      async () => {
        const install = realOpenclawInstall(release);
        harness = await startHarness({ distDir, localStorage: { QUENLOW_SHOW_AGENTS_NAV: "true" } });
        useRealOpenclaw(harness.home, install, harness.gatewayPort);
        await harness.open();
      },
      { timeout: 600_000 },
    );
    after(async () => {
      await harness?.close();
    });

    test(
      "an agent created and saved on the page passes validation and is listed by the release",
      { timeout: 300_000 },
      async () => {
        const { home, page } = harness;
        // One theme each: the same wait, on either release.
        const theme: Theme = release === "2026.5.7" ? "light" : "dark";
        await openAgents(harness, theme);
        await createResearchBot(harness, async (dialog) => {
          // The new agent is judged by the release itself, which takes seconds: the dialog says so.
          await dialog.getByTestId("release-check").getByText("正在让 OpenClaw 校验配置…").waitFor();
          await page.screenshot({ path: join(outDir, `agents-release-check-${theme}.png`) });
        });
        const openclaw = (args: string[]) =>
          execFileSync(join(home, ".local", "bin", "openclaw"), args, {
            env: { ...process.env, HOME: home, OPENCLAW_STATE_DIR: join(home, ".openclaw") },
            encoding: "utf8",
            timeout: 120_000,
          });
        assert.match(openclaw(["config", "validate"]), /Config valid/);
        const listed = JSON.parse(openclaw(["agents", "list", "--json"])) as unknown;
        const agents = (Array.isArray(listed) ? listed : (listed as { agents: unknown[] }).agents) as Array<{
          id: string;
          workspace?: string;
        }>;
        const bot = agents.find((agent) => agent.id === "research-bot");
        assert.ok(bot, JSON.stringify(listed));
        assert.equal(bot.workspace, join(home, ".openclaw", "workspace-research-bot"));
      },
    );
  });
}
