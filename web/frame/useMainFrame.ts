import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BackendApi, inDesktopShell, invoke_command, listenEvent, Subscriptions } from "../lib/api";
import { installLogFeed } from "../lib/logFeed";
import { appLog } from "../lib/logStore";
import type { EnvironmentStatus } from "../lib/types";
import { useLoad } from "../lib/useLoad";
import {
  type BeforeLeaveHandler,
  type EnvironmentState,
  type FrameParts,
  type GatewayActions,
  type GatewayState,
  type Navigation,
  readAgentsNav,
  writeAgentsNav,
} from "./frameState";
import { switchPage } from "./navigation";
import { preloadFirstPage } from "./pages";
import type { PageId } from "./pageIds";
import { useGatewayStatusState } from "./useGatewayStatusState";
import { useLongTaskState } from "./useLongTaskState";

const STATUS_POLL_MS = 3000;

// The log feed's listeners are installed once per page load, however often the
// frame mounts, and stay for the page's life.
let logFeedInstalled = false;

function installLogFeedOnce(): void {
  if (logFeedInstalled) return;
  logFeedInstalled = true;
  const teardown = installLogFeed({ listen: listenEvent, getLogs: (lines) => BackendApi.getLogs(lines) });
  window.addEventListener("pagehide", teardown, { once: true });
}

/**
 * The main window's frame state, in its parts; `ready` once the first
 * environment check has settled. Each part keeps its identity until one of its
 * own fields changes, so that a page re-renders only for the parts it reads.
 */
export function useMainFrame(): { ready: boolean; parts: FrameParts } {
  const [currentPage, setCurrentPage] = useState<PageId>("dashboard");
  const [showAgentsNav, setShowAgentsNav] = useState(readAgentsNav);
  const [envStatus, setEnvStatus] = useState<EnvironmentStatus | null>(null);
  const { gatewayStatus, refreshGatewayStatus } = useGatewayStatusState(inDesktopShell);
  const longTasks = useLongTaskState();

  // Read by the page switch, which may finish after renders that changed them;
  // kept by the functions that change the state they mirror.
  const beforeLeave = useRef<BeforeLeaveHandler | null>(null);
  const currentPageRef = useRef(currentPage);
  const showAgentsNavRef = useRef(showAgentsNav);

  const checkEnvironment = useCallback(async (): Promise<EnvironmentStatus | undefined> => {
    if (!inDesktopShell()) {
      appLog.warn("不在桌面应用中运行，跳过环境检查");
      return undefined;
    }
    appLog.info("开始检查系统环境...");
    try {
      const status = await invoke_command("check_environment");
      appLog.info("环境检查完成", status);
      setEnvStatus(status);
      return status;
    } catch (error) {
      appLog.error("环境检查失败", error);
      return undefined;
    }
  }, []);

  // Stable, so that a page may keep them in its effects' dependencies.
  const refreshEnvironment = useCallback(() => checkEnvironment(), [checkEnvironment]);
  const completeSetup = useCallback(() => {
    appLog.info("安装向导完成");
    void checkEnvironment();
  }, [checkEnvironment]);

  const registerBeforeLeave = useCallback((handler: BeforeLeaveHandler) => {
    beforeLeave.current = handler;
    return () => {
      if (beforeLeave.current === handler) beforeLeave.current = null;
    };
  }, []);

  const showPage = useCallback((page: PageId) => {
    // The page being left is destroyed; its handler must not gate later switches.
    beforeLeave.current = null;
    currentPageRef.current = page;
    setCurrentPage(page);
  }, []);

  const navigateTo = useCallback(
    (target: PageId) => {
      void switchPage(target, {
        current: () => currentPageRef.current,
        agentsHidden: () => !showAgentsNavRef.current,
        beforeLeave: () => beforeLeave.current,
        show: showPage,
      });
    },
    [showPage],
  );

  const changeShowAgentsNav = useCallback(
    (show: boolean) => {
      showAgentsNavRef.current = show;
      setShowAgentsNav(show);
      writeAgentsNav(show);
      // Hiding the agents entry while its page is shown leaves for the settings page at once.
      if (!show && currentPageRef.current === "agents") showPage("settings");
    },
    [showPage],
  );

  // The effects below run in their order here: the mount's log line and the
  // first page's code, the first environment check, then the gateway's poll
  // and the window's listeners.
  useEffect(() => {
    appLog.info("🦞 App 组件已挂载");
    preloadFirstPage();
  }, []);

  // The frame is ready once the first environment check has settled.
  const firstCheck = useLoad(() => checkEnvironment(), [checkEnvironment]);
  const ready = !firstCheck.loading;

  useEffect(() => {
    if (!inDesktopShell()) return undefined;

    // The read sets its state only once the back end has answered.
    void refreshGatewayStatus();
    const statusTimer = window.setInterval(() => void refreshGatewayStatus(), STATUS_POLL_MS);
    const suppressContextMenu = (event: MouseEvent) => event.preventDefault();
    window.addEventListener("contextmenu", suppressContextMenu);
    const subscriptions = new Subscriptions();
    subscriptions.add(
      listenEvent<unknown>("menu:navigate", ({ payload }) => {
        if (payload === "settings" || payload === "about") navigateTo(payload);
      }),
    );
    installLogFeedOnce();

    return () => {
      window.clearInterval(statusTimer);
      window.removeEventListener("contextmenu", suppressContextMenu);
      subscriptions.dispose();
    };
  }, [refreshGatewayStatus, navigateTo]);

  const navigation = useMemo<Navigation>(
    () => ({
      inMainWindow: true,
      currentPage,
      navigateTo,
      registerBeforeLeave,
      showAgentsNav,
      setShowAgentsNav: changeShowAgentsNav,
    }),
    [currentPage, navigateTo, registerBeforeLeave, showAgentsNav, changeShowAgentsNav],
  );
  const gateway = useMemo<GatewayState>(() => ({ gatewayStatus }), [gatewayStatus]);
  const gatewayActions = useMemo<GatewayActions>(() => ({ refreshGatewayStatus }), [refreshGatewayStatus]);
  const environment = useMemo<EnvironmentState>(
    () => ({ envStatus, refreshEnvironment, completeSetup }),
    [envStatus, refreshEnvironment, completeSetup],
  );
  const parts = useMemo(
    () => ({ navigation, gateway, gatewayActions, environment, longTasks }),
    [navigation, gateway, gatewayActions, environment, longTasks],
  );

  return { ready, parts };
}
