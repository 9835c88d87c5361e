// The environment card's state: the update check, the memory plug-in check,
// the system facts, and the install, update and repair actions. Installs and
// updates hold the frame's task from start to end, so they outlive the page,
// and so does their notice until the page that shows their end is left; the
// checks, the repair and its outcome belong to this showing of the page.

import { useEffect, useRef } from "react";
import type { EnvironmentState, GatewayActions, LongTasks, TaskNotice } from "../../frame/frameState";
import { BackendApi, inDesktopShell, invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { type Action, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import type { OpenClawUpdateCheck, OperationResult, SystemInfo } from "../../lib/types";
import { checkMemoryPluginConfig, type MemoryPrompt, updateVerb } from "./environment";
import { markTaskStart } from "./installProgress";

export interface EnvironmentControl {
  updateCheck: OpenClawUpdateCheck | null;
  checkingUpdate: boolean;
  prompt: MemoryPrompt | null;
  checkingConfig: boolean;
  systemInfo: SystemInfo | null;
  /** The facts are still being read for the first time. */
  readingSystemInfo: boolean;
  /** The check of "重新检测", with its sentence while it runs. */
  recheck: Action<[], void>;
  /** The repair, whose outcome stands where the card speaks. */
  repair: Action<[], { text: string; repaired: boolean } | null>;
  /** The frame's word of an install or update, unless the card has spoken since. */
  taskNotice: TaskNotice | null;
  installNode: () => Promise<void>;
  installOpenclaw: () => Promise<void>;
  updateOpenclaw: () => Promise<void>;
}

type Deps = EnvironmentState &
  GatewayActions &
  Pick<
    LongTasks,
    | "installingTask"
    | "setInstallingTask"
    | "updatingTask"
    | "setUpdatingTask"
    | "installStatusMessage"
    | "setInstallStatusMessage"
  > & {
    look: () => Promise<unknown>;
  };

export const RECHECK_TEXT = "正在重新检测环境状态";

const said = (text: string): TaskNotice => ({ text, failed: false });
const failed = (text: string): TaskNotice => ({ text, failed: true });

interface LongTaskTexts {
  starting: string;
  done: string;
  /** Without the error: "… 失败". */
  failed: string;
}

export function useEnvironment({
  envStatus,
  refreshEnvironment,
  completeSetup,
  refreshGatewayStatus,
  installingTask,
  setInstallingTask,
  updatingTask,
  setUpdatingTask,
  installStatusMessage,
  setInstallStatusMessage: setTaskNotice,
  look,
}: Deps): EnvironmentControl {
  const shell = inDesktopShell();
  const installed = shell && envStatus?.openclaw_installed === true;
  const version = envStatus?.openclaw_version ?? null;

  // A task's notice goes with the showing of the page that saw the task end.
  const taskRunning = installingTask !== null || updatingTask !== null;
  const leave = useRef(() => undefined as void);
  useEffect(() => {
    leave.current = () => {
      if (!taskRunning) setTaskNotice(null);
    };
  }, [taskRunning, setTaskNotice]);
  useEffect(() => () => leave.current(), []);

  // The facts load with the page's first status poll; a failed read keeps the ones shown.
  const systemInfo = useLoad(async () => (shell ? await BackendApi.getSystemInfo() : null), [shell]);

  // Both checks run when shown and again whenever the installed OpenClaw changes.
  const updateCheck = useLoad(async (): Promise<OpenClawUpdateCheck | null> => {
    if (!installed) return null;
    return BackendApi.checkOpenclawUpdate().catch((error: unknown) => ({
      update_available: false,
      action_kind: null,
      current_version: version,
      latest_version: null,
      error: errorText(error),
    }));
  }, [installed, version]);
  const configCheck = useLoad(
    async () => (installed ? BackendApi.getConfig().then(checkMemoryPluginConfig, () => null) : null),
    // Another version may read the configuration otherwise.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [installed, version],
  );

  // Everything an action may have changed, one after the other.
  const checkAll = async () => {
    await refreshEnvironment();
    await systemInfo.reload();
    await look();
    await updateCheck.reload();
    await configCheck.reload();
  };

  const repair = useAction(
    async () => {
      if (!shell) return null;
      if (!checkMemoryPluginConfig(await BackendApi.getConfig())) {
        configCheck.set(() => null);
        return { text: "当前 OpenClaw 配置无需修复。", repaired: false };
      }
      const answer = await BackendApi.repairMemoryPluginConfig();
      return { text: `${answer} 若服务正在运行，建议重启后再继续使用。`, repaired: true };
    },
    {
      then: (answer) => {
        // The card's own word hides a task's older one.
        if (answer) setTaskNotice(null);
        if (answer?.repaired) return checkAll();
      },
      done: (answer) => answer?.text,
      failed: "修复 OpenClaw 配置失败: ",
    },
  );

  const recheck = useAction(async () => {
    setTaskNotice(null);
    repair.clearOutcome();
    await checkAll();
  });

  // An install or update holds the frame's task from start to end, whatever
  // happens, and says each step in the frame's notice, which outlives the page.
  const longTask = async (
    hold: (held: boolean) => void,
    texts: LongTaskTexts,
    call: () => Promise<OperationResult>,
    after: () => Promise<unknown>,
  ) => {
    markTaskStart();
    hold(true);
    repair.clearOutcome();
    setTaskNotice(said(texts.starting));
    const result = await call().catch((error: unknown): OperationResult => ({
      success: false,
      message: "",
      error: `${texts.failed}: ${errorText(error)}`,
    }));
    if (result.success) {
      setTaskNotice(said(result.message || texts.done));
      await after().catch(() => undefined);
    } else {
      setTaskNotice(failed(result.error || result.message || texts.failed));
    }
    hold(false);
  };

  const installNode = useAction(() =>
    longTask(
      (held) => setInstallingTask(held ? "nodejs" : null),
      {
        starting: "正在处理 Node.js Runtime，详细过程请查看日志中心",
        done: "Node.js Runtime 已就绪",
        failed: "Node.js Runtime 处理失败",
      },
      () => invoke_command("install_nodejs"),
      async () => {
        await refreshEnvironment();
        completeSetup();
        await look();
        await systemInfo.reload();
      },
    ),
  );

  const installOpenclaw = useAction(() =>
    longTask(
      (held) => setInstallingTask(held ? "openclaw" : null),
      {
        starting: "正在静默安装 OpenClaw，详细过程请查看日志中心",
        done: "OpenClaw 安装成功",
        failed: "OpenClaw 安装失败",
      },
      () => invoke_command("install_openclaw"),
      async () => {
        await refreshEnvironment();
        await refreshGatewayStatus();
        completeSetup();
        await look();
        await systemInfo.reload();
      },
    ),
  );

  const updateOpenclaw = useAction(() => {
    const verb = updateVerb(updateCheck.data ?? null);
    return longTask(
      (held) => setUpdatingTask(held ? "openclaw" : null),
      {
        starting: `正在${verb} OpenClaw Core，详细过程请查看日志中心`,
        done: `OpenClaw Core ${verb}成功`,
        failed: `OpenClaw Core ${verb}失败`,
      },
      () => BackendApi.updateOpenclaw(),
      async () => {
        await refreshEnvironment();
        completeSetup();
        await look();
        await systemInfo.reload();
        await updateCheck.reload();
        await configCheck.reload();
      },
    );
  });

  return {
    updateCheck: updateCheck.data ?? null,
    checkingUpdate: installed && updateCheck.loading,
    prompt: configCheck.data ?? null,
    checkingConfig: installed && configCheck.loading,
    systemInfo: systemInfo.data ?? null,
    readingSystemInfo: systemInfo.loading && systemInfo.data === undefined,
    recheck,
    repair,
    taskNotice: installStatusMessage,
    installNode: async () => void (await installNode.run()),
    installOpenclaw: async () => void (await installOpenclaw.run()),
    updateOpenclaw: async () => void (await updateOpenclaw.run()),
  };
}
