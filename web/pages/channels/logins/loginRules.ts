// Pure rules of the login, test and pairing parts: which account a test or an
// approval names, when pairing applies, which account a Feishu login writes,
// and the plug-in commands and texts of each channel type.

import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import { normalizeAccountId } from "../accounts";
import type { ChannelTypeDef } from "../catalogue";
export { dingtalkPluginPackage as DINGTALK_PLUGIN_PACKAGE } from "../catalogue";
import type { ChannelsPageContext } from "../pageContext";
import type { PluginChannelType } from "./types";

export const NEW_FEISHU_ACCOUNT = "__new__";

export const pluginTexts: Record<PluginChannelType, { checkFailure: string; installFailure: string }> = {
  feishu: {
    checkFailure: "检查飞书插件失败:",
    installFailure: "安装飞书插件失败",
  },
  qqbot: {
    checkFailure: "检查 QQ Bot 插件失败:",
    installFailure: "安装 QQ Bot 插件失败",
  },
  "openclaw-weixin": {
    checkFailure: "检查微信插件失败:",
    installFailure: "安装微信插件失败",
  },
  dingtalk: {
    checkFailure: "检查钉钉插件失败:",
    installFailure: "安装钉钉插件失败",
  },
};

export function isPluginChannel(channelType: string): channelType is PluginChannelType {
  return Object.hasOwn(pluginTexts, channelType);
}

export type WizardChannelType = "qqbot" | "dingtalk" | "whatsapp";

export const wizardTexts: Record<WizardChannelType, { start: string; failure: string }> = {
  qqbot: {
    start: "已启动 QQ Bot 配置向导，请在弹出的终端中按上游流程填写 AppID / AppSecret。",
    failure: "启动 QQ Bot 配置向导失败",
  },
  dingtalk: {
    start: "已启动钉钉配置向导，请在弹出的终端中完成社区插件安装与渠道配置。",
    failure: "启动钉钉配置向导失败",
  },
  whatsapp: { start: "已启动扫码登录，请在弹出的终端中完成扫码。", failure: "启动 WhatsApp 登录失败" },
};

export function hasAccountFields(typeDef: ChannelTypeDef | null): boolean {
  return (typeDef?.accountFields?.length ?? 0) > 0;
}

type AccountView = Pick<ChannelsPageContext, "typeDef" | "selectedAccount" | "defaultAccountId">;

/** The account a credential test or a pairing approval names, or null for none. */
export function accountForTest(ctx: AccountView): string | null {
  if (!hasAccountFields(ctx.typeDef)) return null;
  return ctx.selectedAccount?.id || ctx.defaultAccountId || null;
}

type PairingView = AccountView & Pick<ChannelsPageContext, "selectedChannel" | "channelValues">;

/** Pairing applies while the private-chat policy in force is "pairing" (never for WeChat). */
export function pairingApplies(ctx: PairingView): boolean {
  const { selectedChannel, typeDef } = ctx;
  if (!selectedChannel || !typeDef || selectedChannel.id === "openclaw-weixin") return false;
  const fields = [...typeDef.fields, ...(typeDef.accountFields ?? [])];
  if (!fields.some((field) => field.key === "dmPolicy")) return false;
  const policy = hasAccountFields(typeDef)
    ? (ctx.selectedAccount?.values.dmPolicy ?? ctx.channelValues.dmPolicy ?? "")
    : (ctx.channelValues.dmPolicy ?? "");
  return policy.trim().toLowerCase() === "pairing";
}

/** The account id a Feishu QR login writes: the normalised new id, or the chosen existing account. */
export function feishuWriteAccountId(target: string, newAccountId: string): string {
  return target === NEW_FEISHU_ACCOUNT ? normalizeAccountId(newAccountId) : target;
}

/** Seconds between Feishu polls: the registration's interval, at least 3. */
export function feishuPollSeconds(interval: number): number {
  return Math.max(interval, 3);
}

export const WEIXIN_UNREACHABLE = "无法连接微信服务器";

/** A failed WeChat start as its dialog shows it: the title and the back end's reason. */
export function weixinStartFailure(error: string): { title: string; reason: string } {
  const text = error.trim();
  const unreachable = `${WEIXIN_UNREACHABLE}: `;
  if (text.startsWith(unreachable)) return { title: WEIXIN_UNREACHABLE, reason: text.slice(unreachable.length).trim() };
  return { title: "生成微信二维码失败", reason: text };
}

/**
 * A failed plug-in install as its notice shows it: the title, then the back end's lines (the reason, and the
 * command to run by hand when one can work), each on its own line and without the title said twice.
 */
export function installFailureText(type: PluginChannelType, error: string): string {
  const title = pluginTexts[type].installFailure;
  const lines = error
    .trim()
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines[0]?.startsWith(`${title}: `)) lines[0] = lines[0].slice(title.length + 2).trim();
  return [title, ...lines].join("\n");
}

/** The back end's refusal of the WeChat install by an OpenClaw too old for the published plug-in. */
const CANNOT_INSTALL = "无法安装已发布的微信插件";

/** Why 安装插件 is off after that refusal. */
export const INSTALL_BLOCKED_TEXT = "当前 OpenClaw 版本无法安装，请先更新 OpenClaw";

/** An install refused for the installed OpenClaw: trying again cannot work until OpenClaw changes. */
export function installBlocked(outcome: { tone: string; text: string } | null): boolean {
  return outcome?.tone === "error" && outcome.text.includes(CANNOT_INSTALL);
}

/**
 * Why the missing plug-in cannot be installed on the installed OpenClaw: as its status tells before any try
 * (the WeChat plug-in's), else after a try refused for that; null while a try can work.
 */
export function installRefusal(
  status: PluginStatus | WeixinPluginStatus | undefined,
  outcome: { tone: string; text: string } | null,
): string | null {
  if (status?.installed) return null;
  const known = status && "install_refusal" in status ? status.install_refusal : null;
  if (known) return `${known}，请先更新 OpenClaw`;
  return installBlocked(outcome) ? INSTALL_BLOCKED_TEXT : null;
}

/** Why 安装插件 waits while the card checks the plug-in. */
export const INSTALL_WAITS_FOR_CHECK_TEXT = "正在检测插件状态，检测完成后即可安装";

/** Sent by the back end as each step of a plug-in install begins. */
export const PLUGIN_INSTALL_STEP_EVENT = "channels:plugin-install";

/** The event's payload: the channel id whose plug-in installs, and what is done now. */
export interface PluginInstallStep {
  channel: string;
  step: string;
}
