// The AI models page against the test host, with a loopback stand-in for an
// OpenAI-compatible provider and an Ollama server's model list: a custom
// provider is added with its key, made the default, and tested; a wrong key is
// tested too; clearing it asks first.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

const GOOD_KEY = "sk-e2e-good-0123456789";
const BAD_KEY = "sk-e2e-bad-9876543210";

interface FakeProvider {
  server: Server;
  baseUrl: string;
  requests: Array<{ path: string; authorization: string | undefined; body: unknown }>;
}

/** Answers chat completions as an event stream for the good key, 401 for any other. */
async function startFakeProvider(): Promise<FakeProvider> {
  const requests: FakeProvider["requests"] = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk: Buffer) => (body += chunk.toString()));
    request.on("end", () => {
      let parsed: unknown = null;
      try {
        parsed = JSON.parse(body);
      } catch {
        // Recorded as null: the assertion below names it.
      }
      requests.push({ path: request.url ?? "", authorization: request.headers.authorization, body: parsed });
      if (request.method !== "POST" || request.url !== "/v1/chat/completions") {
        response.writeHead(404, { "content-type": "application/json" }).end('{"error":{"message":"not found"}}');
      } else if (request.headers.authorization !== `Bearer ${GOOD_KEY}`) {
        response.writeHead(401, { "content-type": "application/json" }).end('{"error":{"message":"invalid api key"}}');
      } else {
        response.writeHead(200, { "content-type": "text/event-stream" });
        response.end('data: {"choices":[{"delta":{"content":"pong"}}]}\n\ndata: [DONE]\n\n');
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { server, baseUrl: `http://127.0.0.1:${port}/v1`, requests };
}

const shots = (page: Page, state: string) => shootThemes(page, join(outDir, `ai-${state}`));

describe("AI models page", () => {
  let harness: Harness;
  let provider: FakeProvider;

  before(async () => {
    provider = await startFakeProvider();
    harness = await startHarness({ distDir });
    await harness.open();
    const { page } = harness;
    await page.getByRole("button", { name: "大模型", exact: true }).click();
    await page.locator('main[data-page-id="ai"]').waitFor();
    await page.getByTestId("provider-list").waitFor();
  });
  after(async () => {
    await harness?.close();
    await new Promise((resolve) => provider?.server.close(resolve));
  });

  test("the provider column lists the catalogue, unconfigured, with Ollama shown", async () => {
    const { page } = harness;
    const items = page.getByTestId("provider-list").locator("li");
    assert.equal(await items.count(), 14);
    await page.getByRole("heading", { name: /^Ollama.* 配置$/ }).waitFor();
    await shots(page, "list");
  });

  test("the Ollama sync stores the server's list and says so beside its button", async () => {
    const { page } = harness;
    // The page reads the list itself; the browser hands it this one, as a local Ollama server would.
    const ollamaRoot = "http://127.0.0.1:11499";
    await page.route(`${ollamaRoot}/api/tags`, (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        headers: { "access-control-allow-origin": "*" },
        body: JSON.stringify({ models: [{ name: "qwen3:8b" }] }),
      }),
    );
    await page.locator("#ai-base-url").fill(`${ollamaRoot}/api`);
    await page.getByRole("button", { name: "同步本地模型列表" }).click();
    await page.getByTestId("ollama-sync-outcome").getByText("模型列表已同步").waitFor();
    await page.getByTestId("model-card").getByText("qwen3:8b", { exact: true }).first().waitFor();
    const config = JSON.parse(readFileSync(join(harness.home, ".openclaw", "openclaw.json"), "utf8"));
    assert.deepEqual(
      config.models.providers.ollama.models.map((model: { id: string }) => model.id),
      ["qwen3:8b"],
    );
    await shots(page, "ollama-synced");
  });

  test("a custom provider name with a slash is refused in the dialog", async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "添加自定义 Provider" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("例如: custom-ai, local-api").fill("e2e/fake");
    await dialog.getByPlaceholder(/^例如: https:/).fill(provider.baseUrl);
    await dialog.getByPlaceholder(/^sk-/).fill(GOOD_KEY);
    await dialog.getByPlaceholder(/^输入模型 ID/).fill("fake-chat");
    await dialog.getByRole("button", { name: "添加模型" }).click();
    await dialog.getByText("fake-chat", { exact: true }).first().waitFor();
    await dialog.getByRole("button", { name: "确定添加" }).click();
    await dialog.getByText("Provider 名称不能包含 “/”").waitFor();
    await shots(page, "custom-error");
  });

  test("added with its key, made the default and tested, the provider answers", async () => {
    const { page } = harness;
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("例如: custom-ai, local-api").fill(" e2e-fake ");
    await dialog.getByRole("button", { name: "确定添加" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "e2e-fake 配置" }).waitFor();

    const key = page.locator("#ai-api-key");
    assert.equal(await key.getAttribute("type"), "password");
    assert.equal(await key.inputValue(), GOOD_KEY);
    await shots(page, "editing");

    await page.getByRole("button", { name: "设为默认" }).click();
    await page.getByText("当前默认").waitFor();
    // The card that asked says how it went.
    await page.getByTestId("model-card").getByText("主模型已设置为 e2e-fake/fake-chat").waitFor();
    await shots(page, "default-set");
    const config = JSON.parse(readFileSync(join(harness.home, ".openclaw", "openclaw.json"), "utf8"));
    assert.equal(config.agents.defaults.model.primary, "e2e-fake/fake-chat");

    await page.getByRole("button", { name: "测试连通性" }).click();
    const result = page.getByTestId("test-result");
    await result.getByText("连接成功").waitFor();
    await result.getByText(/pong/).waitFor();
    await result.getByText("检测目标：e2e-fake/fake-chat").waitFor();
    const sent = provider.requests.at(-1)!;
    assert.equal(sent.authorization, `Bearer ${GOOD_KEY}`);
    assert.equal((sent.body as { model?: string }).model, "fake-chat");
    await shots(page, "test-success");
  });

  test("a wrong key is saved and tested, and the provider's refusal is shown", async () => {
    const { page } = harness;
    await page.locator("#ai-api-key").fill(BAD_KEY);
    await page.getByRole("button", { name: "测试连通性" }).click();
    const result = page.getByTestId("test-result");
    await result.getByText("连接失败").waitFor();
    await result.getByText("HTTP 401: invalid api key").waitFor();
    await shots(page, "test-failure");
    // A save says so beside its button.
    await page.getByRole("button", { name: "保存配置" }).click();
    await page.getByTestId("ai-save-outcome").getByText("Provider e2e-fake 已保存").waitFor();
    await shots(page, "saved");
  });

  test("clearing asks in the page's own dialog, and only a confirmed clear removes the provider", async () => {
    const { page } = harness;
    const stored = () =>
      Object.keys(JSON.parse(readFileSync(join(harness.home, ".openclaw", "openclaw.json"), "utf8")).models.providers);
    await page.getByRole("button", { name: "清空配置" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("确认清空 e2e-fake 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。").waitFor();
    await shots(page, "clear-confirm");
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.ok(stored().includes("e2e-fake"));

    await page.getByRole("button", { name: "清空配置" }).click();
    await dialog.getByRole("button", { name: "清空", exact: true }).click();
    await page.getByTestId("provider-list").getByText("e2e-fake").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("heading", { name: "e2e-fake 配置" }).count(), 0);
    assert.ok(!stored().includes("e2e-fake"));
  });

  test("no key reached the front end's log", async () => {
    const logged = await harness.page.evaluate(() => JSON.stringify(window.logStore!.getAll()));
    assert.ok(!logged.includes(GOOD_KEY) && !logged.includes(BAD_KEY), "a key was logged");
  });
});
