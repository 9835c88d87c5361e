// The skills page against the test host and the real OpenClaw 2026.5.7: the
// list merges what the release reports with a registered local skill, a
// switch and the settings are saved where the release and the manager read
// them, a listing the release refuses says why, and the page's states are
// shot in both themes.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, holdNext, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

// One listing runs `openclaw skills list --json`: 20 to 60 s on a busy machine.
const LIST_MS = 180_000;
const SECRET = "sk-e2e-skill-0123456789";

const shots = (page: Page, state: string) => shootThemes(page, join(outDir, `skills-${state}`));

/** A local skill in the managed folder, registered with a settings form. */
function registerLocalSkill(state: string): void {
  const folder = join(state, "skills", "weather-bot");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "SKILL.md"), "---\nname: weather-bot\ndescription: 查询城市天气。\n---\n\n# Weather\n");
  const write = (file: string, value: unknown) => writeFileSync(join(state, file), JSON.stringify(value, null, 2));
  write("local-skill-metadata.json", {
    "weather-bot": { id: "weather-bot", name: "Weather Bot", description: "", icon: "☀️", source_path: folder },
  });
  const field = (key: string, label: string, extra: object) => ({
    key,
    label,
    field_type: "text",
    placeholder: null,
    options: null,
    required: false,
    default_value: null,
    help_text: null,
    ...extra,
  });
  write("skill-config-schemas.json", {
    "weather-bot": [
      field("apiKey", "API Key", { field_type: "password", required: true, placeholder: "sk-..." }),
      field("city", "默认城市", {
        field_type: "select",
        options: [
          { value: "beijing", label: "北京" },
          { value: "shanghai", label: "上海" },
        ],
        default_value: "beijing",
      }),
      field("units", "温度单位", { placeholder: "metric", help_text: "metric 或 imperial" }),
    ],
  });
}

const card = (page: Page, id: string) => page.locator(`article[data-skill-id="${id}"]`);
const switchOf = (page: Page, name: string) => page.getByRole("switch", { name: `启用 ${name}` });

async function waitForCall(harness: Harness, cmd: string, after: number): Promise<void> {
  await harness.waitForCall(cmd, { from: after, answered: true, timeout: LIST_MS });
}

describe("skills page against the test host and the real OpenClaw", () => {
  let harness: Harness;
  let state: string;

  before(
    async () => {
      const install = realOpenclawInstall("2026.5.7");
      harness = await startHarness({ distDir });
      useRealOpenclaw(harness.home, install, harness.gatewayPort);
      state = join(harness.home, ".openclaw");
      registerLocalSkill(state);
      await harness.open();
      await harness.page.getByRole("button", { name: "技能库", exact: true }).click();
      await harness.page.locator('main[data-page-id="skills"]').waitFor();
    },
    { timeout: 600_000 },
  );
  after(async () => {
    await harness?.close();
  });

  test("a first visit scans, then lists the release's skills and the local one", { timeout: LIST_MS }, async () => {
    const { page } = harness;
    await page.getByText("正在扫描技能，请稍等...").waitFor();
    // Nothing is counted before a list is there.
    assert.deepEqual(await page.getByRole("tab").allTextContents(), ["全部", "内置", "其他"]);
    await shots(page, "loading");
    await card(page, "weather-bot").waitFor({ timeout: LIST_MS });
    await card(page, "1password").waitFor();
    await card(page, "weather-bot").getByText("本地", { exact: true }).waitFor();
    await card(page, "1password").getByText("内置", { exact: true }).waitFor();
    assert.equal(await card(page, "1password").getByRole("button", { name: "卸载" }).count(), 0);
    await page.getByRole("tab", { name: /^内置 \(\d+\)$/ }).waitFor();
    await shots(page, "list");
  });

  test("a search for nothing says so while the tab counts stay", async () => {
    const { page } = harness;
    const all = await page.getByRole("tab", { name: /^全部/ }).textContent();
    await page.getByLabel("搜索技能").fill("no-such-skill");
    await page.getByText("没有找到匹配的技能").waitFor();
    assert.equal(await page.getByRole("tab", { name: /^全部/ }).textContent(), all);
    await shots(page, "empty");
    await page.getByLabel("搜索技能").fill("");
  });

  test(
    "a second visit shows the cached cards while it scans, and acts once the scan is in",
    { timeout: LIST_MS },
    async () => {
      const { page } = harness;
      const all = await page.getByRole("tab", { name: /^全部/ }).textContent();
      await page.getByRole("button", { name: "关于", exact: true }).click();
      // The skills page has left only once the next one shows: a page called back
      // while it slides out stays as it was.
      await page.getByTestId("about-version").waitFor();
      // The scan is held, so the passing state is there to be looked at on a fast machine too.
      const scanned = await holdNext(page, "get_skills_list");
      await page.getByRole("button", { name: "技能库", exact: true }).click();
      await card(page, "weather-bot").waitFor();
      assert.equal(await switchOf(page, "Weather Bot").isDisabled(), true);
      await page.getByRole("status", { name: "正在扫描技能，请稍等..." }).waitFor();
      assert.equal(await page.getByRole("tab", { name: /^全部/ }).textContent(), all);
      await shots(page, "scanning");
      await scanned();
      await page.waitForFunction(
        () => !document.querySelector<HTMLButtonElement>('[role="switch"][aria-label="启用 Weather Bot"]')?.disabled,
        undefined,
        { timeout: LIST_MS },
      );
    },
  );

  test(
    "switching skills saves them where the release and the manager read them",
    { timeout: LIST_MS * 2 },
    async () => {
      const { page } = harness;
      // A local skill's switch is kept in the manager's state file.
      const shown = (await switchOf(page, "Weather Bot").getAttribute("aria-checked")) === "true";
      let mark = harness.calls.length;
      await switchOf(page, "Weather Bot").click();
      await waitForCall(harness, "get_skills_list", mark);
      const stateFile = JSON.parse(readFileSync(join(state, "local-skill-state.json"), "utf8"));
      assert.equal(stateFile["weather-bot"].enabled, !shown);

      mark = harness.calls.length;
      await switchOf(page, "1password").click();
      await waitForCall(harness, "get_skills_list", mark);
      const config = JSON.parse(readFileSync(join(state, "openclaw.json"), "utf8"));
      assert.deepEqual(config.skills.entries["1password"], { enabled: false, config: {} });
      assert.equal(config.plugins?.allow, undefined);
      // The release's own report, merged again, keeps it off.
      assert.equal(await switchOf(page, "1password").getAttribute("aria-checked"), "false");
    },
  );

  test(
    "the settings form saves the local skill's values and the cache keeps no key",
    { timeout: LIST_MS },
    async () => {
      const { page } = harness;
      await card(page, "weather-bot").getByRole("button", { name: "配置" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("配置 Weather Bot").waitFor();
      await dialog.getByLabel(/^API Key/).fill(SECRET);
      await dialog.getByLabel(/^温度单位/).fill("metric");
      await shots(page, "settings");
      // A state file that cannot be written: the refusal shows by the button, the form stays as typed.
      const stateFile = join(state, "local-skill-state.json");
      renameSync(stateFile, `${stateFile}.kept`);
      mkdirSync(stateFile);
      try {
        await dialog.getByRole("button", { name: "保存配置" }).click();
        await dialog.getByRole("alert").waitFor();
        assert.equal(await dialog.getByLabel(/^温度单位/).inputValue(), "metric");
        await shots(page, "settings-failed");
      } finally {
        rmSync(stateFile, { recursive: true });
        renameSync(`${stateFile}.kept`, stateFile);
      }
      const mark = harness.calls.length;
      await dialog.getByRole("button", { name: "保存配置" }).click();
      await dialog.waitFor({ state: "detached" });
      // The saved values count at once: the required key is there, and the card says so.
      await card(page, "weather-bot").getByText("技能 weather-bot 配置已保存").waitFor();
      await shots(page, "settings-saved");
      await waitForCall(harness, "get_skills_list", mark);
      const saved = JSON.parse(readFileSync(stateFile, "utf8"));
      assert.deepEqual(saved["weather-bot"].config, { apiKey: SECRET, city: "beijing", units: "metric" });
      await page.waitForFunction(() => (localStorage.getItem("quenlow.skills.cache.v1") ?? "").includes("metric"));
      const cache = await page.evaluate(() => localStorage.getItem("quenlow.skills.cache.v1") ?? "");
      assert.ok(!cache.includes(SECRET), "the cached list holds the key");
    },
  );

  test("a local folder installed through the dialog shows in the list", { timeout: LIST_MS }, async () => {
    const { page } = harness;
    const folder = join(harness.home, "downloads", "Echo Tool");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "SKILL.md"), "---\nname: echo-tool\ndescription: 原样回显输入。\n---\n\n# Echo\n");
    await page.getByRole("button", { name: "安装本地技能" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("本地路径", { exact: true }).click();
    await dialog.locator("#custom-skill-source").fill(folder);
    await shots(page, "install-dialog");
    const mark = harness.calls.length;
    await dialog.getByRole("button", { name: "安装", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: LIST_MS });
    await waitForCall(harness, "get_skills_list", mark);
    await card(page, "echo-tool").waitFor();
    await card(page, "echo-tool").getByText("本地", { exact: true }).waitFor();
  });

  test(
    "an uninstall that fails says why in its dialog; one that succeeds takes the card away at once",
    { timeout: LIST_MS },
    async () => {
      const { page } = harness;
      const file = join(state, "openclaw.json");
      const kept = readFileSync(file, "utf8");
      await card(page, "echo-tool").getByRole("button", { name: "卸载" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("确定要卸载技能“echo-tool”吗？").waitFor();
      await shots(page, "uninstall-confirm");
      writeFileSync(file, "{ broken");
      try {
        await dialog.getByRole("button", { name: "确定卸载" }).click();
        await dialog.getByRole("alert").waitFor({ timeout: LIST_MS });
        await shots(page, "uninstall-failed");
      } finally {
        writeFileSync(file, kept);
      }
      await dialog.getByRole("button", { name: "确定卸载" }).click();
      await dialog.waitFor({ state: "detached", timeout: LIST_MS });
      assert.equal(await card(page, "echo-tool").count(), 0);
    },
  );

  test(
    "a configuration that cannot be read leaves the cached cards, or the error without them",
    { timeout: LIST_MS },
    async () => {
      const { page } = harness;
      const file = join(state, "openclaw.json");
      const kept = readFileSync(file, "utf8");
      writeFileSync(file, "{ broken");
      try {
        await page.evaluate(() => localStorage.removeItem("quenlow.skills.cache.v1"));
        await page.reload();
        await page.getByRole("button", { name: "技能库", exact: true }).click();
        await page.getByText(/^获取技能列表失败: /).waitFor({ timeout: LIST_MS });
        await shots(page, "error");
      } finally {
        writeFileSync(file, kept);
      }
    },
  );

  test(
    "a file the release refuses lists the local skills with OpenClaw's reason, or the reason alone",
    { timeout: LIST_MS * 2 },
    async () => {
      const { page } = harness;
      const file = join(state, "openclaw.json");
      const registry = join(state, "local-skill-metadata.json");
      const kept = readFileSync(file, "utf8");
      // The manager reads the file; the release refuses it, and with it `openclaw skills list`.
      writeFileSync(file, JSON.stringify({ ...JSON.parse(kept), notAnOpenclawKey: true }, null, 2));
      try {
        await page.reload();
        await page.getByRole("button", { name: "技能库", exact: true }).click();
        await page.getByText(/^OpenClaw 技能列表读取失败，仅显示本地技能: /).waitFor({ timeout: LIST_MS });
        await page
          .getByText(/notAnOpenclawKey/)
          .first()
          .waitFor();
        await card(page, "weather-bot").waitFor();
        assert.equal(await card(page, "1password").count(), 0);
        await shots(page, "openclaw-failed");

        renameSync(registry, `${registry}.kept`);
        try {
          await page.getByRole("button", { name: "重试" }).click();
          await page.getByText(/^OpenClaw 技能列表读取失败: /).waitFor({ timeout: LIST_MS });
          await page.getByRole("button", { name: "重试" }).waitFor();
          assert.equal(await page.getByText("当前分类下还没有本地技能").count(), 0);
          await shots(page, "openclaw-error");
        } finally {
          renameSync(`${registry}.kept`, registry);
        }
      } finally {
        writeFileSync(file, kept);
      }
    },
  );
});
