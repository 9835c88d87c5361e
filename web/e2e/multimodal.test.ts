import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { realOpenclawInstall, useRealOpenclaw } from "./realOpenclaw.ts";
import { type Harness, settled, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

type Theme = "light" | "dark";

async function shot(page: Page, state: string, theme: Theme): Promise<void> {
  await settled(page);
  await page.screenshot({ path: join(outDir, `multimodal-${state}-${theme}.png`) });
}

async function openMultimodal(harness: Harness, theme: Theme): Promise<void> {
  const { page } = harness;
  await page.evaluate((value) => localStorage.setItem("quenlow-theme", value), theme);
  await page.reload();
  await page.getByRole("button", { name: "多模态能力", exact: true }).click();
  await page.locator('main[data-page-id="multimodal"]').waitFor();
  await page.getByTestId("multimodal-concurrency").waitFor();
}

const readJson = (path: string) => JSON.parse(readFileSync(path, "utf8")) as Record<string, unknown>;
const saveButton = (page: Page) => page.getByRole("button", { name: "保存多模态配置" });

describe("multimodal page against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir });
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  for (const theme of ["light", "dark"] as const) {
    test(`an empty configuration is saved with the defaults (${theme})`, async () => {
      const { page, home, gatewayPort } = harness;
      await openMultimodal(harness, theme);
      assert.equal(await page.getByTestId("multimodal-concurrency").inputValue(), "2");
      await shot(page, "loaded", theme);

      const saves = harness.calls.filter((call) => call.cmd === "save_config").length;
      await saveButton(page).click();
      await page.getByTestId("multimodal-success").getByText("多模态配置已保存，运行中的网关会自动刷新。").waitFor();
      assert.equal(harness.calls.filter((call) => call.cmd === "save_config" && call.ok).length, saves + 1);

      const state = join(home, ".openclaw");
      assert.deepEqual(readJson(join(state, "openclaw.json")), {
        agents: { defaults: {} },
        gateway: { port: gatewayPort },
        messages: { tts: { providers: {} } },
        tools: { media: { concurrency: 2 } },
      });
      const settings = readJson(join(state, "manager-settings.json"));
      assert.deepEqual(settings.multimodalBuiltinProviders, {
        doubao: {
          audioModel: "doubao-seed-2-0-lite-260428",
          baseUrl: "https://ark.cn-beijing.volces.com/api/v3",
          imageModel: "doubao-seed-2-0-lite-260428",
          videoModel: "doubao-seed-2-0-lite-260428",
        },
        mimo: {
          audioModel: "mimo-v2.5-asr",
          baseUrl: "https://token-plan-cn.xiaomimimo.com/v1",
          imageModel: "mimo-v2.5",
          videoModel: "mimo-v2.5",
        },
        qwen: {
          audioModel: "qwen3-asr-flash",
          baseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
          imageModel: "qwen3.7-plus",
          videoModel: "qwen3.7-plus",
        },
        zhipu: {
          audioModel: "glm-asr-2512",
          baseUrl: "https://open.bigmodel.cn/api/paas/v4",
          imageModel: "glm-4v-flash",
          videoModel: "glm-4.1v-thinking-flash",
        },
      });
      await shot(page, "saved", theme);
    });

    test(`a concurrency of 2.5 is refused and nothing is saved (${theme})`, async () => {
      const { page } = harness;
      const saves = harness.calls.filter((call) => call.cmd === "save_config").length;
      await page.getByTestId("multimodal-concurrency").fill("2.5");
      await saveButton(page).click();
      await page.getByText("并发数量只能填写整数。").waitFor();
      await page.getByTestId("multimodal-error").getByText("请先修正表单中的错误项后再保存。").waitFor();
      assert.equal(harness.calls.filter((call) => call.cmd === "save_config").length, saves);
      assert.equal(await page.getByTestId("multimodal-success").count(), 0);
      await shot(page, "refused", theme);
    });
  }

  test("routes in the shared capability list and top-level speech settings are shown and saved in their form", async () => {
    const { page, home, gatewayPort } = harness;
    const configPath = join(home, ".openclaw", "openclaw.json");
    writeFileSync(
      configPath,
      JSON.stringify({
        gateway: { port: gatewayPort },
        tools: {
          media: {
            concurrency: 3,
            models: [
              { provider: "openai", model: "whisper-1", capabilities: ["audio"] },
              { provider: "google", model: "gemini-flash", capabilities: ["image", "video"] },
            ],
          },
        },
        tts: { provider: "openai", providers: { openai: { model: "tts-1" } } },
      }),
    );
    await openMultimodal(harness, "light");
    assert.equal(await page.getByTestId("multimodal-concurrency").inputValue(), "3");
    await page.locator("nav button").filter({ hasText: "音频转写与脚本" }).click();
    assert.equal(await page.getByLabel("模型", { exact: true }).inputValue(), "openai/whisper-1");
    await page.locator("nav button").filter({ hasText: "TTS Provider" }).click();
    assert.equal(await page.getByLabel("默认 Provider").inputValue(), "openai");
    assert.equal(await page.getByLabel("默认模型").inputValue(), "tts-1");

    await saveButton(page).click();
    await page.getByTestId("multimodal-success").waitFor();
    const saved = readJson(configPath) as {
      tools: { media: Record<string, unknown> };
      tts: unknown;
      messages?: unknown;
      agents: { defaults: Record<string, unknown> };
    };
    assert.deepEqual(saved.tools.media, {
      concurrency: 3,
      models: [
        { type: "provider", provider: "google", model: "gemini-flash", capabilities: ["image"] },
        { type: "provider", provider: "openai", model: "whisper-1", capabilities: ["audio"] },
        { type: "provider", provider: "google", model: "gemini-flash", capabilities: ["video"] },
      ],
    });
    assert.deepEqual(saved.tts, { provider: "openai", providers: { openai: { model: "tts-1" } } });
    assert.equal(saved.messages, undefined);
    assert.deepEqual(saved.agents.defaults, { imageModel: { primary: "google/gemini-flash" } });
  });

  test("the image route with a built-in script shows its provider's settings", async () => {
    const { page } = harness;
    await openMultimodal(harness, "light");
    await page.locator("nav button").filter({ hasText: "图片理解与生成" }).click();
    await page.getByRole("button", { name: "添加脚本" }).click();
    await page.getByTestId("builtin-panel-zhipu").waitFor();
    await shot(page, "image-route", "light");
  });
});

// What the page saves must be a configuration the installed release accepts:
// the newest one keeps speech at top-level `tts` and refuses `messages.tts`.
for (const release of ["2026.5.7", "2026.9.6"]) {
  describe(`multimodal page saving for the real OpenClaw ${release}`, () => {
    let harness: Harness;

    before(
      async () => {
        const install = realOpenclawInstall(release);
        harness = await startHarness({ distDir });
        useRealOpenclaw(harness.home, install, harness.gatewayPort);
        await harness.open();
      },
      { timeout: 600_000 },
    );
    after(async () => {
      await harness?.close();
    });

    test("the saved defaults pass the release's own validation", { timeout: 300_000 }, async () => {
      const { page, home } = harness;
      await openMultimodal(harness, "light");
      await saveButton(page).click();
      await page.getByTestId("multimodal-success").waitFor({ timeout: 120_000 });
      const saved = readJson(join(home, ".openclaw", "openclaw.json"));
      assert.deepEqual((saved.tools as { media: unknown }).media, { concurrency: 2 });
      if (release === "2026.9.6") {
        assert.equal((saved.messages as Record<string, unknown> | undefined)?.tts, undefined);
        assert.deepEqual(saved.tts, { providers: {} });
      } else {
        assert.deepEqual(saved.messages, { tts: { providers: {} } });
      }
      const verdict = execFileSync(join(home, ".local", "bin", "openclaw"), ["config", "validate"], {
        env: { ...process.env, HOME: home, OPENCLAW_STATE_DIR: join(home, ".openclaw") },
        encoding: "utf8",
        timeout: 120_000,
      });
      assert.match(verdict, /Config valid/);
    });

    test(
      "routes, speech and generation models kept in the older places are saved where the release reads them",
      { timeout: 300_000 },
      async () => {
        const { page, home } = harness;
        const configPath = join(home, ".openclaw", "openclaw.json");
        const config = readJson(configPath);
        writeFileSync(
          configPath,
          JSON.stringify({
            ...config,
            tools: { media: { audio: { models: [{ type: "provider", provider: "openai", model: "whisper-1" }] } } },
            messages: { tts: { provider: "openai", providers: { openai: { model: "tts-1" } } } },
            agents: { defaults: { imageGenerationModel: "openai/gpt-image-1" } },
          }),
        );
        await openMultimodal(harness, "light");
        await saveButton(page).click();
        await page.getByTestId("multimodal-success").waitFor({ timeout: 120_000 });
        const verdict = execFileSync(join(home, ".local", "bin", "openclaw"), ["config", "validate"], {
          env: { ...process.env, HOME: home, OPENCLAW_STATE_DIR: join(home, ".openclaw") },
          encoding: "utf8",
          timeout: 120_000,
        });
        assert.match(verdict, /Config valid/);
        // What was saved reads back the same on the page.
        await openMultimodal(harness, "light");
        await page.locator("nav button").filter({ hasText: "音频转写与脚本" }).click();
        assert.equal(await page.getByLabel("模型", { exact: true }).inputValue(), "openai/whisper-1");
        await page.locator("nav button").filter({ hasText: "TTS Provider" }).click();
        assert.equal(await page.getByLabel("默认 Provider").inputValue(), "openai");
        assert.equal(await page.getByLabel("默认模型").inputValue(), "tts-1");
        await page.locator("nav button").filter({ hasText: "图片理解与生成" }).click();
        await page.getByRole("tab", { name: "图片生成" }).click();
        assert.equal(
          await page.getByTestId("generation-row-image").locator("select").inputValue(),
          "openai/gpt-image-1",
        );
      },
    );
  });
}
