// The channel plug-ins' state for the whole page: each type's last status and
// its checking and installing flags. Checks and installs of different types
// run side by side; each touches only its own type.

import { useCallback, useMemo, useRef, useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import type { ChannelNotice } from "../pageContext";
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

type Flags = Partial<Record<PluginChannelType, boolean>>;

export function useChannelPluginState(): ChannelPlugins {
  const [status, setStatus] = useState<ChannelPlugins["status"]>({});
  const [checking, setChecking] = useState<Flags>({});
  const [installing, setInstalling] = useState<Flags>({});

  // Checks of one type may overlap; only the latest one's answer counts.
  const lastCheck = useRef<Partial<Record<PluginChannelType, number>>>({});

  const check = useCallback(async (channelType: string) => {
    if (!isPluginChannel(channelType)) return;
    const call = (lastCheck.current[channelType] ?? 0) + 1;
    lastCheck.current[channelType] = call;
    setChecking((flags) => ({ ...flags, [channelType]: true }));
    let answer: PluginStatus | WeixinPluginStatus;
    try {
      answer = await checks[channelType]();
    } catch (error) {
      console.error(pluginTexts[channelType].checkFailure, error);
      answer = notInstalled(channelType);
    }
    if (lastCheck.current[channelType] !== call) return;
    setStatus((all) => ({ ...all, [channelType]: answer }));
    setChecking((flags) => ({ ...flags, [channelType]: false }));
  }, []);

  const install = useCallback(
    async (channelType: PluginChannelType, setNotice: (notice: ChannelNotice | null) => void) => {
      setInstalling((flags) => ({ ...flags, [channelType]: true }));
      setNotice(null);
      try {
        const message = await installs[channelType]();
        await check(channelType);
        setNotice({ success: true, message });
      } catch (error) {
        setNotice({ success: false, message: pluginTexts[channelType].installFailure, error: errorText(error) });
      } finally {
        setInstalling((flags) => ({ ...flags, [channelType]: false }));
      }
    },
    [check],
  );

  const weixin = status["openclaw-weixin"];
  const weixinBoundIds = useMemo(() => {
    const ids = weixin && "bound_account_ids" in weixin ? weixin.bound_account_ids : [];
    return ids.map((id) => id.trim()).filter((id) => id !== "");
  }, [weixin]);

  return { status, checking, installing, check, install, weixinBoundIds };
}
