// The selected channel's plug-in: its status, read again on every selection,
// and one install per type. Installs of different types run side by side; a
// check answered after the user moved on is dropped, since the next selection
// checks again.

import { useEffect, useMemo, useState } from "react";
import { inDesktopShell, invoke_command, listenEvent, Subscriptions } from "../../../lib/api";
import type { PluginStatus, WeixinPluginStatus } from "../../../lib/types";
import { useAction } from "../../../lib/useAction";
import { useLoad } from "../../../lib/useLoad";
import type { Selection } from "../notice";
import type { ChannelPlugins, InstallStep, PluginChannelType } from "./types";
import {
  installFailureText,
  isPluginChannel,
  PLUGIN_INSTALL_STEP_EVENT,
  type PluginInstallStep,
  pluginTexts,
} from "./loginRules";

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
  return type === "openclaw-weixin" ? { ...status, bound_account_ids: [], install_refusal: null } : status;
}

async function checkPlugin(type: PluginChannelType) {
  try {
    return await checks[type]();
  } catch (error) {
    console.error(pluginTexts[type].checkFailure, error);
    return notInstalled(type);
  }
}

function useInstall(type: PluginChannelType, checkAgain: () => unknown, stepsGone: () => void) {
  return useAction(
    async (_asked: Selection | null) => {
      stepsGone();
      return installs[type]();
    },
    {
      then: checkAgain,
      done: (message) => message,
      failed: (error) => installFailureText(type, error),
    },
  );
}

/** The step each install has reached, as the back end tells it, with when it began. */
function useInstallSteps(): [Partial<Record<PluginChannelType, InstallStep>>, (type: PluginChannelType) => void] {
  const [steps, setSteps] = useState<Partial<Record<PluginChannelType, InstallStep>>>({});
  useEffect(() => {
    if (!inDesktopShell()) return undefined;
    const owner = new Subscriptions();
    owner.add(
      listenEvent<PluginInstallStep>(PLUGIN_INSTALL_STEP_EVENT, ({ payload }) => {
        const type = payload.channel;
        if (isPluginChannel(type)) setSteps((all) => ({ ...all, [type]: { text: payload.step, since: Date.now() } }));
      }),
    );
    return () => owner.dispose();
  }, []);
  const forget = (type: PluginChannelType) => setSteps((all) => ({ ...all, [type]: undefined }));
  return [steps, forget];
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
  const [steps, forgetSteps] = useInstallSteps();
  const install = {
    feishu: useInstall("feishu", checkAgain, () => forgetSteps("feishu")),
    qqbot: useInstall("qqbot", checkAgain, () => forgetSteps("qqbot")),
    "openclaw-weixin": useInstall("openclaw-weixin", checkAgain, () => forgetSteps("openclaw-weixin")),
    dingtalk: useInstall("dingtalk", checkAgain, () => forgetSteps("dingtalk")),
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
    installStep: (asked) => (install[asked].busy ? (steps[asked] ?? null) : null),
    weixinBoundIds,
  };
}
