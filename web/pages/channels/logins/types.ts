// The shapes the login cards share with the page: the plug-in state and the
// credential test.

import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import type { ChannelNotice } from "../pageContext";

export type PluginChannelType = "feishu" | "qqbot" | "openclaw-weixin" | "dingtalk";

export interface ChannelPlugins {
  status: Partial<Record<PluginChannelType, PluginStatus | WeixinPluginStatus>>;
  checking: Partial<Record<PluginChannelType, boolean>>;
  installing: Partial<Record<PluginChannelType, boolean>>;
  /** Checks one type's plug-in; a type without a plug-in does nothing. */
  check: (channelType: string) => Promise<void>;
  /** Installs one type's plug-in, then checks it again; the outcome goes into the page's notice. */
  install: (channelType: PluginChannelType, setNotice: (notice: ChannelNotice | null) => void) => Promise<void>;
  /** The WeChat plug-in's bound account ids (trimmed, non-empty). */
  weixinBoundIds: string[];
}

export interface CredentialTest {
  testing: boolean;
  runTest: () => Promise<void>;
}
