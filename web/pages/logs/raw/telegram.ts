// A summary of the Telegram group-chat problems that the OpenClaw runtime log
// shows, read from its latest entries.

import type { RawLogEntry } from "./rawEntries";

export type FindingTone = "error" | "warn" | "info";

export interface TelegramFinding {
  id: string;
  title: string;
  description: string;
  tone: FindingTone;
  evidence: string | null;
}

export interface TelegramSummary {
  /** How many of the latest entries were looked at (at most 800). */
  window: number;
  findings: TelegramFinding[];
}

const WINDOW = 800;
const MAX_FINDINGS = 4;
const MAX_EVIDENCE = 180;
const PROVIDER_STARTED = /\[telegram\]\s+\[([^\]]+)\]\s+starting provider\s+\(@([^)]+)\)/gi;

function evidenceOf(text: string): string {
  const line =
    text
      .split("\n")
      .find((candidate) => candidate.trim())
      ?.trim() ?? text.trim();
  return line.length > MAX_EVIDENCE ? `${line.slice(0, MAX_EVIDENCE - 3).trimEnd()}...` : line;
}

interface Rule {
  id: string;
  title: string;
  description: string;
  tone: FindingTone;
  matches: (lower: string) => boolean;
}

const RULES: Rule[] = [
  {
    id: "telegram-config-error",
    title: "Telegram 配置校验失败",
    description: "这说明服务启动前就被配置拦住了，当前配置不会真正生效。优先修掉这里，再看群聊链路。",
    tone: "error",
    matches: (lower) => lower.includes("channels.telegram") && lower.includes("invalid config"),
  },
  {
    id: "telegram-group-not-allowed",
    title: "最近一次群消息被权限规则拦截",
    description:
      "消息已经进入 Telegram 处理链路，但被 groupPolicy / groupAllowFrom / groups 配置拦住了。这个更像群权限问题，不是模型或服务没起来。",
    tone: "error",
    matches: (lower) =>
      (lower.includes("skipping group message") && lower.includes("not-allowed")) ||
      lower.includes("group allowfrom override") ||
      lower.includes("grouppolicy: allowlist") ||
      lower.includes("group policy: allowlist"),
  },
  {
    id: "telegram-no-mention",
    title: "最近一次群消息没有被识别成有效 @",
    description:
      "消息已经进来了，但系统没有把这条消息认成“在叫这个机器人”。最常见的情况是 Telegram 那边还没放开群消息：打开 @BotFather，发送 /setprivacy，选中当前 Bot 后点 Disable；然后把 Bot 从目标群踢出再重新拉回，或直接设成管理员。",
    tone: "warn",
    matches: (lower) => lower.includes("skipping group message") && lower.includes("no-mention"),
  },
  {
    id: "telegram-config-hot-reload",
    title: "检测到 Telegram 配置已热更新",
    description: "改完配置后，这条日志可以直接证明运行中的 OpenClaw 已经重新加载了 Telegram 相关字段。",
    tone: "info",
    matches: (lower) => lower.includes("config hot reload applied") && lower.includes("channels.telegram"),
  },
];

export function summarizeTelegramIssues(entries: readonly RawLogEntry[]): TelegramSummary | null {
  const window = entries.slice(-WINDOW);
  const considered = window.filter((entry) => {
    const lower = entry.text.toLowerCase();
    return lower.includes("[telegram]") || lower.includes("channels.telegram");
  });
  if (considered.length === 0) return null;

  const findings: TelegramFinding[] = [];
  for (const rule of RULES) {
    const latest = considered.findLast((entry) => rule.matches(entry.text.toLowerCase()));
    if (latest) {
      const { matches: _, ...finding } = rule;
      findings.push({ ...finding, evidence: evidenceOf(latest.text) });
    }
  }

  const providers: string[] = [];
  for (const entry of considered) {
    for (const [, account, bot] of entry.text.matchAll(PROVIDER_STARTED)) {
      const name = `${account} (@${bot})`;
      if (!providers.includes(name)) providers.push(name);
    }
  }
  if (providers.length > 0) {
    const names = providers.slice(0, 4).join("、") + (providers.length > 4 ? " 等" : "");
    findings.push({
      id: "telegram-provider-started",
      title: "Telegram 账号已启动",
      description: `最近看到 ${providers.length} 个 Telegram provider 成功启动：${names}。`,
      tone: "info",
      evidence: null,
    });
  }
  return { window: window.length, findings: findings.slice(0, MAX_FINDINGS) };
}
