// The environment card's state: the update check, the memory plug-in check,
// the system facts, and the install, update and repair actions. Installs and
// updates hold the frame's task from start to end, so they outlive the page,
// and so does their notice until the page that shows their end is left; the
// checks, the repair and its notice belong to this showing of the page.

import { useCallback, useEffect, useRef, useState } from "react";
import type { EnvironmentState, GatewayActions, LongTasks, TaskNotice } from "../../frame/frameState";
import { BackendApi, inDesktopShell, invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { useAction } from "../../lib/useAction";
import type { EnvironmentStatus, OpenClawUpdateCheck, SystemInfo } from "../../lib/types";
import { checkMemoryPluginConfig, type MemoryPrompt, updateVerb } from "./environment";
import { markTaskStart } from "./installProgress";

export interface EnvironmentControl {
  updateCheck: OpenClawUpdateCheck | null;
  checkingUpdate: boolean;
  prompt: MemoryPrompt | null;
  checkingConfig: boolean;
  repairing: boolean;
  systemInfo: SystemInfo | null;
  /** What the card's last action said: the repair's or the check's, else the frame's install or update. */
  notice: TaskNotice | null;
  loadSystemInfo: () => Promise<void>;
  recheck: () => Promise<void>;
  installNode: () => Promise<void>;
  installOpenclaw: () => Promise<void>;
  updateOpenclaw: () => Promise<void>;
  repair: () => Promise<void>;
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
    pollPage: () => Promise<unknown>;
  };

const said = (text: string): TaskNotice => ({ text, failed: false });
const failed = (text: string): TaskNotice => ({ text, failed: true });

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
  pollPage,
}: Deps): EnvironmentControl {
  const [updateCheck, setUpdateCheck] = useState<OpenClawUpdateCheck | null>(null);
  const [checkingUpdate, setCheckingUpdate] = useState(false);
  const [prompt, setPrompt] = useState<MemoryPrompt | null>(null);
  const [checkingConfig, setCheckingConfig] = useState(false);
  const [systemInfo, setSystemInfo] = useState<SystemInfo | null>(null);
  const [localNotice, setLocalNotice] = useState<TaskNotice | null>(null);

  // A task's notice goes with the showing of the page that saw the task end.
  const taskRunning = installingTask !== null || updatingTask !== null;
  const leaveRef = useRef(() => undefined as void);
  useEffect(() => {
    leaveRef.current = () => {
      if (!taskRunning) setTaskNotice(null);
    };
  }, [taskRunning, setTaskNotice]);
  useEffect(() => () => leaveRef.current(), []);
  // The card's own word, which hides a task's older one; a new task's start clears it.
  const setMessage = (notice: TaskNotice) => {
    setTaskNotice(null);
    setLocalNotice(notice);
  };
  const setInstallStatusMessage = (notice: TaskNotice) => {
    setLocalNotice(null);
    setTaskNotice(notice);
  };

  // The checks read the status they are given; the card's own actions give
  // them the one their environment check just answered.
  const envRef = useRef(envStatus);
  useEffect(() => {
    envRef.current = envStatus;
  }, [envStatus]);
  const checkAgain = async () => (await refreshEnvironment()) ?? envRef.current;

  const loadSystemInfo = useCallback(async () => {
    if (!inDesktopShell()) return;
    try {
      setSystemInfo(await BackendApi.getSystemInfo());
    } catch {
      // The facts shown stay as they were.
    }
  }, []);

  const runUpdateCheck = useCallback(async (env: EnvironmentStatus | null) => {
    if (!inDesktopShell() || !env?.openclaw_installed) {
      setUpdateCheck(null);
      return;
    }
    setCheckingUpdate(true);
    try {
      setUpdateCheck(await BackendApi.checkOpenclawUpdate());
    } catch (error) {
      setUpdateCheck({
        update_available: false,
        action_kind: null,
        current_version: env.openclaw_version ?? null,
        latest_version: null,
        error: errorText(error),
      });
    } finally {
      setCheckingUpdate(false);
    }
  }, []);

  const runConfigCheck = useCallback(async (env: EnvironmentStatus | null) => {
    if (!inDesktopShell() || !env?.openclaw_installed) {
      setPrompt(null);
      setCheckingConfig(false);
      return;
    }
    setCheckingConfig(true);
    try {
      setPrompt(checkMemoryPluginConfig(await BackendApi.getConfig()));
    } catch {
      setPrompt(null);
    } finally {
      setCheckingConfig(false);
    }
  }, []);

  // The facts load when the page is shown, with its first status poll.
  useEffect(() => {
    // The facts are set only once the back end has answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void loadSystemInfo();
  }, [loadSystemInfo]);

  // When shown, and again whenever the installed OpenClaw changes.
  const installed = envStatus?.openclaw_installed;
  const version = envStatus?.openclaw_version;
  useEffect(() => {
    void runUpdateCheck(envRef.current);
    void runConfigCheck(envRef.current);
  }, [installed, version, runUpdateCheck, runConfigCheck]);

  const recheck = async () => {
    const checking = said("正在重新检测环境状态");
    setMessage(checking);
    const env = await checkAgain();
    await loadSystemInfo();
    await pollPage();
    await runUpdateCheck(env);
    await runConfigCheck(env);
    // The rows now say what was found; a word said meanwhile stays.
    setLocalNotice((notice) => (notice === checking ? null : notice));
  };

  const installNode = async () => {
    markTaskStart();
    setInstallingTask("nodejs");
    setInstallStatusMessage(said("正在处理 Node.js Runtime，详细过程请查看日志中心"));
    try {
      const result = await invoke_command("install_nodejs");
      if (result.success) {
        setInstallStatusMessage(said(result.message || "Node.js Runtime 已就绪"));
        await refreshEnvironment();
        completeSetup();
        await pollPage();
        await loadSystemInfo();
      } else {
        setInstallStatusMessage(failed(result.error || result.message || "Node.js Runtime 处理失败"));
      }
    } catch (error) {
      setInstallStatusMessage(failed(`Node.js Runtime 处理失败: ${errorText(error)}`));
    } finally {
      setInstallingTask(null);
    }
  };

  const installOpenclaw = async () => {
    markTaskStart();
    setInstallingTask("openclaw");
    setInstallStatusMessage(said("正在静默安装 OpenClaw，详细过程请查看日志中心"));
    try {
      const result = await invoke_command("install_openclaw");
      if (result.success) {
        setInstallStatusMessage(said(result.message || "OpenClaw 安装成功"));
        await refreshEnvironment();
        await refreshGatewayStatus();
        completeSetup();
        await pollPage();
        await loadSystemInfo();
      } else {
        setInstallStatusMessage(failed(result.error || result.message || "OpenClaw 安装失败"));
      }
    } catch (error) {
      setInstallStatusMessage(failed(`OpenClaw 安装失败: ${errorText(error)}`));
    } finally {
      setInstallingTask(null);
    }
  };

  const updateOpenclaw = async () => {
    const verb = updateVerb(updateCheck);
    markTaskStart();
    setUpdatingTask("openclaw");
    setInstallStatusMessage(said(`正在${verb} OpenClaw Core，详细过程请查看日志中心`));
    try {
      const result = await BackendApi.updateOpenclaw();
      if (result.success) {
        setInstallStatusMessage(said(result.message || `OpenClaw Core ${verb}成功`));
        const env = await checkAgain();
        completeSetup();
        await pollPage();
        await loadSystemInfo();
        await runUpdateCheck(env);
        await runConfigCheck(env);
      } else {
        setInstallStatusMessage(failed(result.error || result.message || `OpenClaw Core ${verb}失败`));
      }
    } catch (error) {
      setInstallStatusMessage(failed(`OpenClaw Core ${verb}失败: ${errorText(error)}`));
    } finally {
      setUpdatingTask(null);
    }
  };

  const repairAction = useAction(async () => {
    try {
      if (!checkMemoryPluginConfig(await BackendApi.getConfig())) {
        setPrompt(null);
        setMessage(said("当前 OpenClaw 配置无需修复。"));
        return;
      }
      const answer = await BackendApi.repairMemoryPluginConfig();
      setMessage(said(`${answer} 若服务正在运行，建议重启后再继续使用。`));
      const env = await checkAgain();
      await loadSystemInfo();
      await pollPage();
      await runUpdateCheck(env);
      await runConfigCheck(env);
    } catch (error) {
      setMessage(failed(`修复 OpenClaw 配置失败: ${errorText(error)}`));
    }
  });
  const repair = async () => {
    if (!inDesktopShell()) return;
    await repairAction.run();
  };

  return {
    updateCheck,
    checkingUpdate,
    prompt,
    checkingConfig,
    repairing: repairAction.busy,
    systemInfo,
    notice: localNotice ?? installStatusMessage,
    loadSystemInfo,
    recheck,
    installNode,
    installOpenclaw,
    updateOpenclaw,
    repair,
  };
}
