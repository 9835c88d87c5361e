import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

// The project's one version, as the build takes it.
const projectVersion = /^project\(quenlow_manager\s+VERSION\s+(\d+\.\d+\.\d+)/m.exec(
  readFileSync(join(webDir, "..", "CMakeLists.txt"), "utf8"),
)![1];

const shots = (page: Page, state: string) => shootThemes(page, join(outDir, `about-${state}`));

async function openAbout(page: Page): Promise<void> {
  await page.getByRole("button", { name: "关于", exact: true }).click();
  await page.locator('main[data-page-id="about"]').waitFor();
  await page.getByTestId("about-version").getByText(projectVersion).waitFor();
}

describe("about page against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir });
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("the page shows the build's version, and a check the maker's service does not answer fails", async () => {
    const { page } = harness;
    await openAbout(page);
    await page.getByText("点击右侧检查更新按钮检查新版本").waitFor();
    await shots(page, "version");

    await page.getByRole("button", { name: "检查更新" }).click();
    await page.getByTestId("about-status").getByText("检查更新失败").waitFor();
    // "检查更新失败" is said once: the red line beneath it gives the reason alone.
    const detail = (await page.getByTestId("about-detail").textContent()) ?? "";
    assert.ok(!detail.includes("检查更新失败"), detail);
    // The back end answers the unreachable service with its error, which is no "up to date".
    const check = harness.calls.findLast((call) => call.cmd === "check_client_update");
    const answer = check?.value as { update_available: boolean; error: string | null };
    assert.equal(answer.update_available, false);
    assert.equal(detail, answer.error);
    // Said in Chinese, without the HTTP client's English or the service's whole address.
    assert.doesNotMatch(detail, /https?:|Could not|Failed|[?&]/, detail);
    assert.match(detail, /^请求客户端更新接口失败: [^A-Za-z]*更新服务器 [\w.-]+[^A-Za-z]*$/, detail);
    await shots(page, "check-failed");
  });

  test("an offered update shows the banner above the client card", async () => {
    const { page } = harness;
    // The maker's client-information service is out of reach of tests: the
    // bridge answers this one check with an offered update.
    await page.evaluate((current) => {
      const bridge = (window as unknown as { __QUENLOW_BRIDGE__: { invoke: (c: string, a?: unknown) => unknown } })
        .__QUENLOW_BRIDGE__;
      const invoke = bridge.invoke.bind(bridge);
      bridge.invoke = (cmd: string, args?: unknown) =>
        cmd === "check_client_update"
          ? Promise.resolve({
              update_available: true,
              current_version: current,
              latest_version: "9.9.9",
              current_build_hash: null,
              latest_build_hash: null,
              same_version_build_update: false,
              package: {
                kind: null,
                name: "quenlow-9.9.9.deb",
                size: null,
                url: null,
                build_hash: null,
                platform: "linux-x64",
                create_time: "2026-12-01",
                is_mandatory_update: null,
                remark: "修复若干问题",
              },
              error: null,
            })
          : invoke(cmd, args);
    }, projectVersion);
    await page.getByRole("button", { name: "检查更新" }).click();
    const banner = page.getByTestId("about-update-banner");
    await banner.getByText(`检测到客户端新版本 9.9.9，当前版本 ${projectVersion}，是否更新？`).waitFor();
    await page.getByText("linux-x64 | 2026-12-01 | 修复若干问题").waitFor();
    await page.getByTestId("about-status").getByText("检测到新版本，请通过上方横幅完成更新").waitFor();
    await shots(page, "update-offered");
  });
});
