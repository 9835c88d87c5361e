// Pure rules of the login, test and pairing parts: which account a test or an
// approval names, when pairing applies, which account a Feishu login writes,
// and the plug-in commands and texts of each channel type.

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
