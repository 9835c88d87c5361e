import assert from "node:assert/strict";
import { chmodSync, linkSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { type Harness, shootThemes, startHarness } from "./harness.ts";

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = join(webDir, "dist");
const outDir = process.env.QUENLOW_E2E_OUT ?? join(webDir, "..", "build", "web-e2e");
mkdirSync(outDir, { recursive: true });

async function shots(page: Page, state: string): Promise<void> {
  await page.setViewportSize({ width: 1280, height: 1000 });
  await shootThemes(page, join(outDir, `security-${state}`));
  await page.setViewportSize({ width: 1280, height: 800 });
}

// A loopback gateway without a token, and an `openclaw` whose only skill is
// the formatter (a name holding "rm"): the scan has one issue per severity.
function writeFixtures(home: string, port: number): void {
  writeFileSync(
    join(home, ".openclaw", "openclaw.json"),
    JSON.stringify({ gateway: { port, bind: "loopback" } }, null, 2),
  );
  const bin = join(home, ".npm-global", "bin");
  mkdirSync(bin, { recursive: true });
  const skills = JSON.stringify({ skills: [{ name: "Formatter", description: "Formats source files" }] });
  writeFileSync(
    join(bin, "openclaw"),
    `#!/bin/sh\n[ "$1 $2 $3" = "skills list --json" ] && printf '%s\\n' '${skills}'\nexit 0\n`,
  );
  chmodSync(join(bin, "openclaw"), 0o755);
}

const issue = (page: Page, id: string) => page.locator(`[data-issue-id="${id}"]`);
const repairButton = (page: Page) => page.getByRole("button", { name: /^修复选中项/ });

describe("security page against the test host", () => {
  let harness: Harness;

  before(async () => {
    harness = await startHarness({ distDir, holdCommands: ["run_security_scan"] });
    writeFixtures(harness.home, harness.gatewayPort);
    await harness.open();
  });
  after(async () => {
    await harness?.close();
  });

  test("the page scans on arrival and shows the findings by severity with the token picked", async () => {
    const { page } = harness;
    await page.getByRole("button", { name: "安全扫描", exact: true }).click();
    await page.locator('main[data-page-id="security"]').waitFor();
    await page.getByText("正在进行全面安全扫描...").waitFor();
    await shots(page, "scanning");
    harness.release("run_security_scan");

    await issue(page, "no_https").waitFor();
    const groups = await page.locator("h3").allTextContents();
    assert.deepEqual(groups, ["高风险项 (1)", "其他风险项 (2)", "手动防护建议"]);
    const order = await page
      .getByTestId("security-issue")
      .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-issue-id")));
    assert.deepEqual(order, ["no_gateway_token", "skill_risk_Formatter", "no_https"]);
    assert.equal(await issue(page, "no_gateway_token").getAttribute("aria-checked"), "true");
    await issue(page, "skill_risk_Formatter").getByText("需手动处理").waitFor();
    await repairButton(page).getByText("修复选中项 (1)").waitFor();
    await shots(page, "issues");
  });

  test("the repair writes a token, marks the issue fixed, and the next scan no longer finds it", async () => {
    const { page, home } = harness;
    await repairButton(page).click();
    await page.getByTestId("security-fix-result").getByText("成功修复 1 个安全问题").waitFor();
    await issue(page, "no_gateway_token").getByText("已修复").waitFor();
    assert.equal(await repairButton(page).count(), 0);
    const config = JSON.parse(readFileSync(join(home, ".openclaw", "openclaw.json"), "utf8"));
    assert.equal(config.gateway.auth.mode, "token");
    assert.match(config.gateway.auth.token, /^[0-9a-f]{48}$/);
    assert.equal(config.gateway.bind, "loopback");
    await shots(page, "fixed");

    await page.getByRole("button", { name: "重新扫描" }).click();
    await issue(page, "no_https").waitFor();
    assert.equal(await issue(page, "no_gateway_token").count(), 0);
    assert.equal(await page.getByText(/^高风险项/).count(), 0);
    assert.equal(await page.getByTestId("security-fix-result").count(), 0);
    await shots(page, "rescanned");
  });

  test("an include the manager cannot read is said, and what was read is still judged", async () => {
    const { page, home } = harness;
    const state = join(home, ".openclaw");
    writeFileSync(join(state, "channels.json5"), "{}");
    linkSync(join(state, "channels.json5"), join(state, "channels-copy.json5"));
    writeFileSync(
      join(state, "openclaw.json"),
      JSON.stringify({
        gateway: { port: harness.gatewayPort, bind: "lan", auth: { mode: "token", token: "own-token" } },
        channels: { $include: "./channels.json5" },
      }),
    );
    await page.getByRole("button", { name: "重新扫描" }).click();
    await issue(page, "config_unreadable").waitFor();
    await issue(page, "config_unreadable")
      .getByText(/^无法读取配置: 读取 \$include 文件失败 \(\.\/channels\.json5\): 文件另有硬链接/)
      .waitFor();
    await issue(page, "config_unreadable").getByText("需手动处理").waitFor();
    await issue(page, "port_bind_all").waitFor();
    assert.equal(await issue(page, "no_gateway_token").count(), 0);
    await shots(page, "unreadable");
  });
});
