import assert from "node:assert/strict";
import { createReadStream, mkdirSync, statSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join, normalize, sep } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, settled, startHarness } from "./harness.ts";
import { cachedReleaseFolder } from "./realOpenclaw.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

const INSTALL_MS = 240_000;

/** The offline install resource base of the release, built once in the shared test cache. */
function offlineBase(version: string): string {
  return cachedReleaseFolder("build-offline-base.sh", version, 900_000);
}

/**
 * The base on 127.0.0.1. The OpenClaw archive stops half-way until `resume`
 * is called, so that the page is seen mid-download, whatever the disk's speed.
 */
function serveBase(base: string): Promise<{ server: Server; url: string; requests: string[]; resume: () => void }> {
  const requests: string[] = [];
  let resume: () => void = () => undefined;
  const resumed = new Promise<void>((resolve) => (resume = resolve));
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    requests.push(path);
    const file = normalize(join(base, path.replace(/^\/base\//, "")));
    const size = file.startsWith(base + sep) ? statSync(file, { throwIfNoEntry: false })?.size : undefined;
    if (!path.startsWith("/base/") || size === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Length": size, "Content-Type": "application/octet-stream" });
    if (!path.endsWith("/OpenClaw.zip")) {
      createReadStream(file).pipe(response);
      return;
    }
    const half = Math.floor(size / 2);
    const first = createReadStream(file, { end: half - 1 });
    first.pipe(response, { end: false });
    first.on("end", () => void resumed.then(() => createReadStream(file, { start: half }).pipe(response)));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve({ server, url: `http://127.0.0.1:${port}/base`, requests, resume });
    }),
  );
}

const bar = (page: Page) => page.getByRole("progressbar");
const message = (page: Page) => page.getByTestId("environment-message");

async function shot(page: Page, state: string, theme: "light" | "dark"): Promise<void> {
  // The class alone switches the colours; a reload would end the page's view of the running install.
  await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
  await page.setViewportSize({ width: 1280, height: 1320 });
  await page.locator("main").evaluate((main) => main.scrollTo(0, 0));
  await settled(page);
  await page.screenshot({ path: join(outDir, `dashboard-${state}-${theme}.png`) });
  await page.setViewportSize({ width: 1280, height: 800 });
}

describe("installing from the dashboard against a loopback offline base", () => {
  let harness: Harness;
  let base: Awaited<ReturnType<typeof serveBase>>;

  before(
    async () => {
      base = await serveBase(offlineBase("2026.5.7"));
      harness = await startHarness({ distDir });
      mkdirSync(join(harness.home, ".openclaw"), { recursive: true });
      // The mirror lives in the manager's settings: OpenClaw refuses an `installer` section in its own file.
      writeFileSync(
        join(harness.home, ".openclaw", "manager-settings.json"),
        JSON.stringify({ installer: { offlineManifestUrl: `${base.url}/manifest.json` } }, null, 2),
      );
      await harness.open();
      await harness.page.getByRole("heading", { name: "环境与依赖" }).waitFor();
    },
    { timeout: 900_000 },
  );
  after(async () => {
    base?.resume();
    await harness?.close();
    base?.server.close();
  });

  test("a fresh machine offers both installs", async () => {
    const { page } = harness;
    await page.getByTestId("row-node").getByText("⚠ 未安装").waitFor();
    await page.getByTestId("row-openclaw").getByText("⚠ 未安装").waitFor();
    assert.ok(await page.getByRole("button", { name: "一键处理" }).isEnabled());
    assert.ok(await page.getByRole("button", { name: "一键安装" }).isEnabled());
  });

  test("a start with nothing installed fails at once in the card, pointing at the set-up", async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "启动服务" }).click();
    // No provider has a key yet: the dialog asks first, when the key check could answer.
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="service-message"]') !== null ||
        [...document.querySelectorAll("button")].some((button) => button.textContent === "继续启动"),
    );
    const goOn = page.getByRole("button", { name: "继续启动" });
    if ((await goOn.count()) > 0) await goOn.click();
    const failed = page.getByTestId("service-message");
    await failed.getByText(/^启动失败: 托管运行时不完整，无法启动/).waitFor();
    assert.equal(await failed.getAttribute("role"), "alert");
    await failed.getByText("OpenClaw 运行环境尚未安装完整，请先在下方「环境与依赖」中完成安装。").waitFor();
    assert.ok(await page.getByRole("button", { name: "启动服务" }).isEnabled());
    const job = harness.calls.find((call) => call.cmd === "wait_service_job");
    assert.equal(job?.ok, false, JSON.stringify(job));
    await shot(page, "start-failed", "light");
    await shot(page, "start-failed", "dark");
    await shot(page, "start-failed", "light");
    await failed.getByRole("button", { name: "前往安装" }).click();
    await page.getByRole("heading", { name: "环境与依赖" }).waitFor();
  });

  test("the Node runtime installs and its row turns usable", { timeout: INSTALL_MS }, async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "一键处理" }).click();
    await bar(page).waitFor();
    await page
      .getByTestId("row-node")
      .getByText(/^✓ v24\./)
      .waitFor({ timeout: INSTALL_MS });
    const install = harness.calls.find((call) => call.cmd === "install_nodejs");
    assert.equal((install?.value as { success: boolean }).success, true, JSON.stringify(install));
    assert.equal(
      await message(page).textContent(),
      (install?.value as { message: string }).message || "Node.js Runtime 已就绪",
    );
  });

  test(
    "OpenClaw installs with a bar that moves with the installer's lines and ends in the success text",
    { timeout: INSTALL_MS },
    async () => {
      const { page } = harness;
      // Every value the bar takes, as the user sees them.
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as Window & { __barValues?: string[] }).__barValues = seen;
        new MutationObserver(() => {
          const value = document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow");
          if (value !== undefined && value !== null && seen.at(-1) !== value) seen.push(value);
        }).observe(document.body, {
          subtree: true,
          childList: true,
          attributes: true,
          attributeFilter: ["aria-valuenow"],
        });
      });
      await page.getByRole("button", { name: "一键安装" }).click();
      await page.getByRole("button", { name: "安装中..." }).waitFor();
      await message(page).getByText("正在静默安装 OpenClaw，详细过程请查看日志中心").waitFor();
      // Half of the archive is in: the download step stands between its start and its end.
      await page.waitForFunction(
        () => {
          const value = Number(document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow"));
          return value >= 40 && value < 100;
        },
        undefined,
        { timeout: INSTALL_MS },
      );
      await page
        .getByTestId("install-progress")
        .getByText(/第 \d+ 步：/)
        .waitFor();
      await shot(page, "installing", "light");
      await shot(page, "installing", "dark");
      await shot(page, "installing", "light");
      base.resume();

      // The bar goes when the install's task ends, after its refreshes.
      await page.getByTestId("install-progress").waitFor({ state: "detached", timeout: INSTALL_MS });
      const install = harness.calls.find((call) => call.cmd === "install_openclaw");
      const result = install?.value as { success: boolean; message: string };
      assert.equal(result.success, true, JSON.stringify(install));
      assert.match(result.message, /^OpenClaw 安装成功/);
      assert.equal(await message(page).textContent(), result.message);
      await page
        .getByTestId("row-openclaw")
        .getByText(/^当前：.*2026\.5\.7/)
        .waitFor();

      const values = await page.evaluate(() => (window as Window & { __barValues?: string[] }).__barValues ?? []);
      const numbers = values.map(Number);
      assert.ok(
        numbers.some((value) => value > 0 && value < 100),
        `bar values ${values}`,
      );
      assert.ok(new Set(numbers).size >= 4, `bar values ${values}`);
      assert.ok(base.requests.includes("/base/linux-x64/OpenClaw.zip"), `requests ${base.requests}`);
      await shot(page, "installed", "light");
    },
  );
});
