import { AnimatePresence, motion } from "motion/react";
import { type ComponentType, useCallback, useEffect, useRef, useState } from "react";
import { BackendApi, inDesktopShell, invoke_command, listenEvent, Subscriptions } from "../lib/api";
import { installLogFeed } from "../lib/logFeed";
import { appLog } from "../lib/logStore";
import type { ClientUpdateCheck, EnvironmentStatus, GatewayStatus } from "../lib/types";
import { Header } from "./Header";
import { switchPage } from "./navigation";
import { pageComponents } from "./pageRegistry";
import type { BeforeLeaveHandler, PageProps, ServiceAction } from "./pageProps";
import type { PageId } from "./pages";
import { Sidebar } from "./Sidebar";
import { Splash } from "./Splash";
import { ThemeProvider } from "./ThemeProvider";
import { UpdateBanner, updateKey } from "./UpdateBanner";

const STATUS_POLL_MS = 3000;
const CLIENT_UPDATE_POLL_MS = 1_800_000;
const AGENTS_NAV_KEY = "QUENLOW_SHOW_AGENTS_NAV";

type PageTable = Record<PageId, ComponentType<PageProps>>;

function readAgentsNav(): boolean {
  try {
    return localStorage.getItem(AGENTS_NAV_KEY) === "true";
  } catch {
    return false;
  }
}

function writeAgentsNav(show: boolean): void {
  try {
    localStorage.setItem(AGENTS_NAV_KEY, show ? "true" : "false");
  } catch {
    // The option then lasts for this page load only.
  }
}

// The log feed's listeners are installed once per page load, however often the
// frame mounts, and stay for the page's life.
let logFeedInstalled = false;

function installLogFeedOnce(): void {
  if (logFeedInstalled) return;
  logFeedInstalled = true;
  const teardown = installLogFeed({ listen: listenEvent, getLogs: (lines) => BackendApi.getLogs(lines) });
  window.addEventListener("pagehide", teardown, { once: true });
}

export function App({ pages = pageComponents }: { pages?: PageTable }) {
  const view = new URLSearchParams(window.location.search).get("view");
  if (view === "settings-window" || view === "about-window") {
    const Page = view === "settings-window" ? pages.settings : pages.about;
    return (
      <ThemeProvider>
        <div className="window-scroll h-full bg-[var(--bg-app)]">
          {view === "settings-window" ? <Page /> : <Page useInnerScroll={false} />}
        </div>
      </ThemeProvider>
    );
  }
  return (
    <ThemeProvider>
      <MainFrame pages={pages} />
    </ThemeProvider>
  );
}

function MainFrame({ pages }: { pages: PageTable }) {
  const [currentPage, setCurrentPage] = useState<PageId>("dashboard");
  const [showAgentsNav, setShowAgentsNav] = useState(false);
  const [ready, setReady] = useState(false);
  const [envStatus, setEnvStatus] = useState<EnvironmentStatus | null>(null);
  const [serviceStatus, setServiceStatus] = useState<GatewayStatus | null>(null);
  const [installingTask, setInstallingTask] = useState<"nodejs" | "openclaw" | null>(null);
  const [updatingTask, setUpdatingTask] = useState<"openclaw" | null>(null);
  const [serviceActionTask, setServiceActionTask] = useState<ServiceAction | null>(null);
  const [installStatusMessage, setInstallStatusMessage] = useState<string | null>(null);
  const [clientUpdate, setClientUpdate] = useState<ClientUpdateCheck | null>(null);
  const [dismissedUpdateKey, setDismissedUpdateKey] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [downloadMessage, setDownloadMessage] = useState<string | null>(null);
  const [downloadPath, setDownloadPath] = useState<string | null>(null);

  const beforeLeave = useRef<BeforeLeaveHandler | null>(null);
  const currentPageRef = useRef(currentPage);
  currentPageRef.current = currentPage;
  const showAgentsNavRef = useRef(showAgentsNav);
  showAgentsNavRef.current = showAgentsNav;

  const checkEnvironment = useCallback(async () => {
    if (!inDesktopShell()) {
      appLog.warn("不在桌面应用中运行，跳过环境检查");
      return;
    }
    appLog.info("开始检查系统环境...");
    try {
      const status = await invoke_command<EnvironmentStatus>("check_environment");
      appLog.info("环境检查完成", status);
      setEnvStatus(status);
    } catch (error) {
      appLog.error("环境检查失败", error);
    }
  }, []);

  const refreshServiceStatus = useCallback(async (): Promise<GatewayStatus | undefined> => {
    if (!inDesktopShell()) return undefined;
    try {
      const status = await invoke_command<GatewayStatus>("get_service_status");
      setServiceStatus(status);
      return status;
    } catch {
      return undefined;
    }
  }, []);

  const checkClientUpdate = useCallback(async () => {
    try {
      const answer = await BackendApi.checkClientUpdate();
      if (answer?.update_available) {
        appLog.info("检测到客户端更新", answer);
        setClientUpdate(answer);
      } else {
        setClientUpdate(null);
      }
    } catch (error) {
      appLog.warn("客户端更新检查失败", error);
    }
  }, []);

  const registerBeforeLeave = useCallback((handler: BeforeLeaveHandler | null | undefined) => {
    beforeLeave.current = handler ?? null;
  }, []);

  const navigateTo = useCallback((target: PageId) => {
    void switchPage(target, {
      current: () => currentPageRef.current,
      agentsHidden: () => !showAgentsNavRef.current,
      beforeLeave: () => beforeLeave.current,
      show: (page) => {
        // The page being left is destroyed; its handler must not gate later switches.
        beforeLeave.current = null;
        currentPageRef.current = page;
        setCurrentPage(page);
      },
    });
  }, []);

  const changeShowAgentsNav = useCallback((show: boolean) => {
    showAgentsNavRef.current = show;
    setShowAgentsNav(show);
    writeAgentsNav(show);
  }, []);

  useEffect(() => {
    appLog.info("🦞 App 组件已挂载");
    setShowAgentsNav(readAgentsNav());
    let mounted = true;
    void checkEnvironment().finally(() => {
      if (mounted) setReady(true);
    });
    if (!inDesktopShell()) {
      return () => {
        mounted = false;
      };
    }

    void refreshServiceStatus();
    const statusTimer = window.setInterval(() => void refreshServiceStatus(), STATUS_POLL_MS);
    void checkClientUpdate();
    const updateTimer = window.setInterval(() => void checkClientUpdate(), CLIENT_UPDATE_POLL_MS);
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
      mounted = false;
      window.clearInterval(statusTimer);
      window.clearInterval(updateTimer);
      window.removeEventListener("contextmenu", suppressContextMenu);
      subscriptions.dispose();
    };
  }, [checkEnvironment, refreshServiceStatus, checkClientUpdate, navigateTo]);

  // Hiding the agents entry while its page is shown leaves for the settings page at once.
  useEffect(() => {
    if (!showAgentsNav && currentPage === "agents") {
      beforeLeave.current = null;
      currentPageRef.current = "settings";
      setCurrentPage("settings");
    }
  }, [showAgentsNav, currentPage]);

  const downloadClientUpdate = async () => {
    setDownloadMessage(null);
    setDownloadPath(null);
    setDownloading(true);
    try {
      const answer = await BackendApi.downloadClientUpdate();
      if (answer.success) {
        setDownloadMessage(answer.message);
        setDownloadPath(answer.file_path);
      } else {
        setDownloadMessage(answer.error || answer.message || "客户端下载失败");
      }
    } catch (error) {
      setDownloadMessage(`客户端下载失败: ${String(error)}`);
    } finally {
      setDownloading(false);
    }
  };

  if (!ready) return <Splash />;

  const currentUpdateKey = updateKey(clientUpdate);
  const showBanner = clientUpdate !== null && currentUpdateKey !== null && currentUpdateKey !== dismissedUpdateKey;
  const onSetupComplete = () => {
    appLog.info("安装向导完成");
    void checkEnvironment();
  };
  const onEnvironmentChange = () => void checkEnvironment();

  const propsByPage: Record<PageId, PageProps> = {
    dashboard: {
      envStatus,
      onSetupComplete,
      onRefreshEnvironment: onEnvironmentChange,
      onRefreshServiceStatus: refreshServiceStatus,
      onNavigateToPage: navigateTo,
      serviceActionTask,
      onServiceActionTaskChange: setServiceActionTask,
      updatingTask,
      onUpdatingTaskChange: setUpdatingTask,
      installingTask,
      onInstallingTaskChange: setInstallingTask,
      installStatusMessage,
      onInstallStatusMessageChange: setInstallStatusMessage,
    },
    ai: { registerBeforeLeave },
    multimodal: {},
    agents: { registerBeforeLeave, onShowAgentsNavChange: changeShowAgentsNav },
    channels: { registerBeforeLeave },
    cron: { onNavigateToPage: navigateTo },
    memory: { onNavigateToPage: navigateTo },
    skills: { onOpenLogs: () => navigateTo("logs"), registerBeforeLeave },
    logs: { onNavigateToPage: navigateTo },
    security: {},
    settings: { onEnvironmentChange, showAgentsNav, onShowAgentsNavChange: changeShowAgentsNav },
    about: { useInnerScroll: false },
  };
  const Page = pages[currentPage];

  return (
    <div className="bg-gradient-radial flex h-full flex-col bg-[var(--bg-app)]">
      {showBanner && clientUpdate && (
        <UpdateBanner
          update={clientUpdate}
          downloading={downloading}
          downloadMessage={downloadMessage}
          downloadPath={downloadPath}
          onDownload={downloadClientUpdate}
          onDismiss={() => setDismissedUpdateKey(currentUpdateKey)}
        />
      )}
      <div className="flex min-h-0 flex-1">
        <Sidebar
          currentPage={currentPage}
          showAgentsNav={showAgentsNav}
          serviceStatus={serviceStatus}
          onNavigate={navigateTo}
        />
        <div className="flex min-w-0 flex-1 flex-col">
          <Header currentPage={currentPage} serviceStatus={serviceStatus} />
          <main className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden p-6" data-page-id={currentPage}>
            <AnimatePresence mode="wait">
              <motion.div
                key={currentPage}
                className="h-full"
                initial={{ opacity: 0, x: 20 }}
                animate={{ opacity: 1, x: 0 }}
                exit={{ opacity: 0, x: -20 }}
                transition={{ duration: 0.2 }}
              >
                <Page {...propsByPage[currentPage]} />
              </motion.div>
            </AnimatePresence>
          </main>
        </div>
      </div>
    </div>
  );
}

