// The selected channel's plug-in: its status, read again on every selection,
// and one install per type. Installs of different types run side by side; a
// check answered after the user moved on is dropped, since the next selection
// checks again.

import { useMemo } from "react";
import { invoke_command } from "../../../lib/api";
import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import { useAction } from "../../../lib/useAction";
import { useLoad } from "../../../lib/useLoad";
import { failedWith, type Selection } from "../notice";
import type { ChannelPlugins, PluginChannelType } from "./types";
import { isPluginChannel, pluginTexts } from "./loginRules";

const checks: Record<PluginChannelType, () => Promise<PluginStatus | WeixinPluginStatus>> = {
  feishu: () => invoke_command("check_feishu_plugin"),
  qqbot: () => invoke_command("check_qqbot_plugin"),
  "openclaw-weixin": () => invoke_command("check_weixin_plugin"),
  dingtalk: () => invoke_command("check_dingtalk_plugin"),
};

const installs: Record<PluginChannelType, () => Promise<string>> = {
  feishu: () => invoke_command("install_feishu_plugin"),
  qqbot: () => invoke_command("install_qqbot_plugin"),
  "openclaw-weixin": () => invoke_command("install_weixin_plugin"),
  dingtalk: () => invoke_command("install_dingtalk_plugin"),
};

function notInstalled(type: PluginChannelType): PluginStatus | WeixinPluginStatus {
  const status: PluginStatus = { installed: false, version: null, plugin_name: null };
  return type === "openclaw-weixin" ? { ...status, bound_account_ids: [] } : status;
}

async function checkPlugin(type: PluginChannelType) {
  try {
    return await checks[type]();
  } catch (error) {
    console.error(pluginTexts[type].checkFailure, error);
    return notInstalled(type);
  }
}

function useInstall(type: PluginChannelType, checkAgain: () => unknown) {
  return useAction((_asked: Selection | null) => installs[type](), {
    then: checkAgain,
    done: (message) => message,
    failed: failedWith(pluginTexts[type].installFailure),
  });
}

/** The plug-in of the selected channel type; `selection` is the selection that asks for a fresh check. */
export function useChannelPluginState(channelType: string | null, selection: Selection | null): ChannelPlugins {
  const type = channelType !== null && isPluginChannel(channelType) ? channelType : null;
  const status = useLoad(
    async () => (type === null ? null : { type, status: await checkPlugin(type) }),
    // Every selection, also of the same channel again, asks for a fresh check.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [type, selection],
  );
  const { reload } = status;
  const checkAgain = () => reload();
  const install = {
    feishu: useInstall("feishu", checkAgain),
    qqbot: useInstall("qqbot", checkAgain),
    "openclaw-weixin": useInstall("openclaw-weixin", checkAgain),
    dingtalk: useInstall("dingtalk", checkAgain),
  };

  // A recheck keeps the type's last answer on the page until the new one comes.
  const shown = status.data?.type === type ? status.data?.status : undefined;
  const weixinBoundIds = useMemo(() => {
    if (type !== "openclaw-weixin" || !shown) return null;
    return (shown as WeixinPluginStatus).bound_account_ids.map((id) => id.trim()).filter((id) => id !== "");
  }, [type, shown]);

  return {
    type,
    status: shown,
    checking: type !== null && status.loading,
    check: (asked) => {
      if (asked === type) void reload();
    },
    install,
    weixinBoundIds,
  };
}
