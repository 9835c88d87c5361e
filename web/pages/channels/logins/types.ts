// The shapes the login cards share with the page: the plug-in state and the
// credential test.

import type { Action, Outcome } from "../../../lib/useAction";
import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import type { Selection } from "../notice";

export type PluginChannelType = "feishu" | "qqbot" | "openclaw-weixin" | "dingtalk";

/** What a running install does now, and since when (ms since the epoch). */
export interface InstallStep {
  text: string;
  since: number;
}

export interface ChannelPlugins {
  /** The selected channel's plug-in type, or null when it has none. */
  type: PluginChannelType | null;
  /** Its last status; none before the first check of the type answers. */
  status: PluginStatus | WeixinPluginStatus | undefined;
  checking: boolean;
  /** Checks the plug-in again when the type is the selected channel's. */
  check: (channelType: string) => void;
  /** One install per type, run with the selection it was asked under. */
  install: Record<PluginChannelType, Action<[Selection | null], string>>;
  /** The step the type's running install has reached; null when none runs or before its first step. */
  installStep: (type: PluginChannelType) => InstallStep | null;
  /** The WeChat plug-in's bound account ids (trimmed, non-empty); null until its status is known. */
  weixinBoundIds: string[] | null;
}

export interface CredentialTest {
  testing: boolean;
  runTest: () => Promise<void>;
  /** The newest test's result while the channel it tested stays selected. */
  result: Outcome | null;
}
