import { expect, test } from "vitest";
import type { SecurityIssue } from "../../lib/types";
import { generatedAdvice, groupIssues, repairableIds } from "./securityView";

const issue = (id: string, severity: SecurityIssue["severity"], more: Partial<SecurityIssue> = {}): SecurityIssue => ({
  id,
  title: `${id} title`,
  description: `${id} text`,
  severity,
  fixable: false,
  fixed: false,
  category: "service",
  detail: null,
  ...more,
});

test("issues are grouped by severity, equal ones keeping their order, and the manual list keeps the received order", () => {
  const issues = [
    issue("https", "low"),
    issue("skill_a", "medium"),
    issue("port", "high"),
    issue("token", "high", { fixable: true }),
    issue("skill_b", "medium"),
  ];
  const groups = groupIssues(issues);
  expect(groups.high.map((i) => i.id)).toEqual(["port", "token"]);
  expect(groups.other.map((i) => i.id)).toEqual(["skill_a", "skill_b", "https"]);
  expect(groups.manual.map((i) => i.id)).toEqual(["https", "skill_a", "port", "skill_b"]);
  expect([...repairableIds(issues)]).toEqual(["token"]);
  expect([...repairableIds([issue("token", "high", { fixable: true, fixed: true })])]).toEqual([]);
});

test.each([
  [
    "the HTTPS issue alone",
    [issue("no_https", "low", { title: "服务未使用 HTTPS 加密", description: "明文", detail: "反向代理" })],
    "1. [低风险] 服务未使用 HTTPS 加密\n   明文\n   建议: 反向代理",
  ],
  [
    "two issues, one without detail",
    [issue("a", "high"), issue("b", "medium", { detail: "d" })],
    "1. [高风险] a title\n   a text\n\n2. [中风险] b title\n   b text\n   建议: d",
  ],
])("generated advice: %s", (_case, manual, blocks) => {
  expect(generatedAdvice(manual)).toBe(
    `以下风险项需要手动处理：\n\n${blocks}\n\n通用安全建议：\n` +
      "• 将 OpenClaw 服务绑定到 127.0.0.1 而非 0.0.0.0\n" +
      "• 避免在公网环境直接暴露 OpenClaw 端口\n" +
      "• 定期检查已安装技能库的源代码和权限声明\n" +
      "• 为 OpenClaw 设置 Gateway Token 身份验证\n" +
      "• 使用反向代理（如 Nginx）并启用 HTTPS 访问\n" +
      "• 限制 AI 对敏感目录和敏感操作的访问权限",
  );
});
