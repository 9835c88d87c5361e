// The channel plug-ins (status, install, refresh), the credential test, the
// pairing approval, the wizard cards of QQ Bot, DingTalk and WhatsApp, and the
// Feishu/Lark and WeChat QR logins.

import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import type { ChannelsPageContext } from "../pageContext";

export type PluginChannelType = "feishu" | "qqbot" | "openclaw-weixin" | "dingtalk";

export interface ChannelPlugins {
  status: Partial<Record<PluginChannelType, PluginStatus | WeixinPluginStatus>>;
  checking: Partial<Record<PluginChannelType, boolean>>;
  installing: Partial<Record<PluginChannelType, boolean>>;
  /** Checks one type's plug-in; a type without a plug-in does nothing. */
  check: (channelType: string) => Promise<void>;
  /** The WeChat plug-in's bound account ids (trimmed, non-empty). */
  weixinBoundIds: string[];
}

export function useChannelPlugins(): ChannelPlugins {
  return { status: {}, checking: {}, installing: {}, check: async () => {}, weixinBoundIds: [] };
}

export interface CredentialTest {
  testing: boolean;
  runTest: () => Promise<void>;
}

export function useCredentialTest(ctx: ChannelsPageContext): CredentialTest {
  void ctx;
  return { testing: false, runTest: async () => {} };
}

/** The selected channel's login, wizard and plug-in cards (editor position 4), with their dialogs. */
export function ChannelLoginCards(props: { ctx: ChannelsPageContext; plugins: ChannelPlugins }) {
  void props;
  return null;
}

/**
 * The pairing approval; renders nothing unless pairing applies. "account" sits in the
 * selected account's panel, "channel" in the place of the account card.
 */
export function PairingPanel(props: { ctx: ChannelsPageContext; scope: "account" | "channel" }) {
  void props;
  return null;
}
