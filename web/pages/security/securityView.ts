// What the security page shows of a scan: the issues ordered by severity, the
// two groups, the issues left to the user and the advice written for them.

import type { SecurityIssue, SecuritySeverity } from "../../lib/types";

export interface SeverityStyle {
  label: string;
  /** Text colour of the issue's icon and badge. */
  tone: string;
  badge: string;
  rank: number;
}

export const severityStyles: Record<SecuritySeverity, SeverityStyle> = {
  high: {
    label: "高风险",
    tone: "text-red-600 dark:text-red-400",
    badge: "bg-red-500/10 text-red-600 dark:text-red-400",
    rank: 0,
  },
  medium: {
    label: "中风险",
    tone: "text-amber-600 dark:text-amber-400",
    badge: "bg-amber-500/10 text-amber-600 dark:text-amber-400",
    rank: 1,
  },
  low: {
    label: "低风险",
    tone: "text-blue-600 dark:text-blue-400",
    badge: "bg-blue-500/10 text-blue-600 dark:text-blue-400",
    rank: 2,
  },
};

const GENERAL_ADVICE = [
  "将 OpenClaw 服务绑定到 127.0.0.1 而非 0.0.0.0",
  "避免在公网环境直接暴露 OpenClaw 端口",
  "定期检查已安装技能库的源代码和权限声明",
  "为 OpenClaw 设置 Gateway Token 身份验证",
  "使用反向代理（如 Nginx）并启用 HTTPS 访问",
  "限制 AI 对敏感目录和敏感操作的访问权限",
];

export function severityStyle(severity: string): SeverityStyle {
  return severityStyles[severity as SecuritySeverity] ?? severityStyles.low;
}

export interface IssueGroups {
  high: SecurityIssue[];
  other: SecurityIssue[];
  /** In the order received: the issues only the user can handle. */
  manual: SecurityIssue[];
}

/** Sorted by severity (equal ones keep their order), split into the high-risk and the other group. */
export function groupIssues(issues: SecurityIssue[]): IssueGroups {
  const sorted = [...issues].sort((a, b) => severityStyle(a.severity).rank - severityStyle(b.severity).rank);
  return {
    high: sorted.filter((issue) => issue.severity === "high"),
    other: sorted.filter((issue) => issue.severity !== "high"),
    manual: issues.filter((issue) => !issue.fixable),
  };
}

/** The advice shown when the back end gave no manual instructions. */
export function generatedAdvice(manual: SecurityIssue[]): string {
  const blocks = manual.map((issue, index) => {
    const lines = [`${index + 1}. [${severityStyle(issue.severity).label}] ${issue.title}`, `   ${issue.description}`];
    if (issue.detail) lines.push(`   建议: ${issue.detail}`);
    return lines.join("\n");
  });
  const general = GENERAL_ADVICE.map((line) => `• ${line}`).join("\n");
  return `以下风险项需要手动处理：\n\n${blocks.join("\n\n")}\n\n通用安全建议：\n${general}`;
}

/** The ids a fresh scan starts with selected: every issue that can be repaired. */
export function repairableIds(issues: SecurityIssue[]): Set<string> {
  return new Set(issues.filter((issue) => issue.fixable && !issue.fixed).map((issue) => issue.id));
}
