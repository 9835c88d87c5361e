import type { EnvironmentStatus, GatewayStatus } from "../lib/types";
import type { PageId } from "./pages";

export type BeforeLeaveHandler = () => boolean | void | Promise<boolean | void>;

export type ServiceAction = "start" | "stop" | "restart";

/** Every property that the frame may hand a page; each page takes its own share. */
export interface PageProps {
  registerBeforeLeave?: (handler: BeforeLeaveHandler | null | undefined) => void;
  onNavigateToPage?: (page: PageId) => void;
  onShowAgentsNavChange?: (show: boolean) => void;
  onEnvironmentChange?: () => void;
  showAgentsNav?: boolean;
  onOpenLogs?: () => void;
  useInnerScroll?: boolean;
  envStatus?: EnvironmentStatus | null;
  onSetupComplete?: () => void;
  onRefreshEnvironment?: () => void;
  onRefreshServiceStatus?: () => Promise<GatewayStatus | undefined>;
  serviceActionTask?: ServiceAction | null;
  onServiceActionTaskChange?: (task: ServiceAction | null) => void;
  updatingTask?: "openclaw" | null;
  onUpdatingTaskChange?: (task: "openclaw" | null) => void;
  installingTask?: "nodejs" | "openclaw" | null;
  onInstallingTaskChange?: (task: "nodejs" | "openclaw" | null) => void;
  installStatusMessage?: string | null;
  onInstallStatusMessageChange?: (message: string | null) => void;
}
