import { act } from "react";
import { expect, test } from "vitest";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { SecurityIssue } from "../../lib/types";
import SecurityPage from "./index";

const https: SecurityIssue = {
  id: "no_https",
  title: "服务未使用 HTTPS 加密",
  description: "明文传输",
  severity: "low",
  fixable: false,
  fixed: false,
  category: "service",
  detail: "反向代理",
};
const token: SecurityIssue = {
  id: "no_gateway_token",
  title: "未配置 Gateway 安全令牌",
  description: "未授权访问",
  severity: "high",
  fixable: true,
  fixed: false,
  category: "auth",
  detail: "一键修复",
};

const backend = fakeBackendPerTest({
  defaults: () => ({
    run_security_scan: () => [token, https],
    fix_security_issues: ({ issueIds }) => ({
      success: true,
      message: "成功修复 1 个安全问题",
      fixed_ids: issueIds,
      failed_ids: [],
      manual_instructions: null,
    }),
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["error"],
});
const view = freshRootPerTest();
const text = () => view.container.textContent ?? "";
const row = (id: string) => view.container.querySelector(`[data-issue-id="${id}"]`) as HTMLElement;
const repairButton = () =>
  [...view.container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("修复选中项"));
const advice = () => view.container.querySelector('[data-testid="security-manual-advice"] pre')?.textContent ?? "";

async function open(): Promise<void> {
  act(() => view.root.render(<SecurityPage />));
  await flush();
}

test("only the HTTPS issue: no high-risk group, no repair button, and advice with it as block 1", async () => {
  backend.handlers.run_security_scan = () => [https];
  await open();
  expect(text()).not.toContain("高风险项");
  expect(text()).toContain("其他风险项 (1)");
  expect(repairButton()).toBeUndefined();
  expect(row("no_https").textContent).toContain("需手动处理");
  expect(row("no_https").getAttribute("role")).toBeNull();
  expect(advice()).toMatch(/^以下风险项需要手动处理：\n\n1\. \[低风险\] 服务未使用 HTTPS 加密\n/);
});

test("the token issue starts picked; a click unpicks it and hides the repair button", async () => {
  await open();
  expect(text()).toContain("高风险项 (1)");
  expect(repairButton()?.textContent).toBe("修复选中项 (1)");
  act(() => row("no_gateway_token").click());
  expect(repairButton()).toBeUndefined();
});

test("a repair marks the issue fixed, drops it from the pick and shows the green result", async () => {
  await open();
  act(() => repairButton()!.click());
  await flush();
  expect(backend.argsOf("fix_security_issues")).toEqual([{ issueIds: ["no_gateway_token"] }]);
  expect(row("no_gateway_token").textContent).toContain("已修复");
  expect(row("no_gateway_token").querySelector(".line-through")).not.toBeNull();
  expect(repairButton()).toBeUndefined();
  expect(view.container.querySelector('[data-testid="security-fix-result"]')?.textContent).toBe(
    "成功修复 1 个安全问题",
  );
});

test("manual instructions replace the advice until the next scan; a failed repair keeps the pick", async () => {
  backend.handlers.fix_security_issues = () => ({
    success: false,
    message: "修复失败，请参考手动防护建议",
    fixed_ids: [],
    failed_ids: ["no_gateway_token"],
    manual_instructions: "以下安全问题需要手动处理：\n• 端口绑定",
  });
  await open();
  act(() => repairButton()!.click());
  await flush();
  expect(advice()).toBe("以下安全问题需要手动处理：\n• 端口绑定");
  expect(repairButton()?.textContent).toBe("修复选中项 (1)");

  backend.handlers.fix_security_issues = () => {
    throw "写入配置文件失败";
  };
  act(() => repairButton()!.click());
  await flush();
  expect(view.container.querySelector('[data-testid="security-fix-result"]')?.textContent).toBe(
    "修复过程中发生错误: 写入配置文件失败",
  );
  expect(repairButton()?.textContent).toBe("修复选中项 (1)");

  act(() => button("重新扫描").click());
  await flush();
  expect(advice()).toMatch(/^以下风险项需要手动处理：/);
});

test("a failed scan leaves the prompt to scan again", async () => {
  backend.handlers.run_security_scan = () => {
    throw "boom";
  };
  await open();
  expect(text()).toContain('点击右上角"重新扫描"开始安全检测');
});
