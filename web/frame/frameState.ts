// What outlives a page lives in the frame; a page reads it through useFrame()
// and takes no props.

import { createContext, useContext } from "react";
import type { EnvironmentStatus, GatewayStatus } from "../lib/types";
import type { PageId } from "./pages";

export type BeforeLeaveHandler = () => boolean | void | Promise<boolean | void>;

export type ServiceAction = "starting" | "stopping" | "restarting";
export type InstallTask = "nodejs" | "openclaw";
export type UpdateTask = "openclaw";

export interface FrameState {
  /** False in a window of its own (settings, about): no other page, no gateway poll. */
  inMainWindow: boolean;
  currentPage: PageId;
  navigateTo: (page: PageId) => void;
  /** The shown page's guard against being left (it may save, or refuse); dropped when the page is left. */
  registerBeforeLeave: (handler: BeforeLeaveHandler | null | undefined) => void;

  gatewayStatus: GatewayStatus | null;
  refreshGatewayStatus: () => Promise<GatewayStatus | undefined>;
  envStatus: EnvironmentStatus | null;
  /** Runs the environment check; answers the new status, or nothing when the check failed or was skipped. */
  refreshEnvironment: () => Promise<EnvironmentStatus | undefined>;
  /** The setup wizard is done: logged, and the environment checked again. */
  completeSetup: () => void;

  showAgentsNav: boolean;
  setShowAgentsNav: (show: boolean) => void;

  // Long tasks keep running when their page is left; coming back shows them still going.
  installingTask: InstallTask | null;
  setInstallingTask: (task: InstallTask | null) => void;
  updatingTask: UpdateTask | null;
  setUpdatingTask: (task: UpdateTask | null) => void;
  serviceActionTask: ServiceAction | null;
  setServiceActionTask: (task: ServiceAction | null) => void;
  installStatusMessage: string | null;
  setInstallStatusMessage: (message: string | null) => void;
}

export const FrameContext = createContext<FrameState | null>(null);

export function useFrame(): FrameState {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error("useFrame outside the frame");
  return frame;
}

const AGENTS_NAV_KEY = "QUENLOW_SHOW_AGENTS_NAV";

export function readAgentsNav(): boolean {
  try {
    return localStorage.getItem(AGENTS_NAV_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeAgentsNav(show: boolean): void {
  try {
    localStorage.setItem(AGENTS_NAV_KEY, show ? "true" : "false");
  } catch {
    // The option then lasts for this page load only.
  }
}

const ignore = () => undefined;

/**
 * The frame of a page shown alone in its own window. There is no page to switch
 * to and no gateway poll: statuses read as unknown, actions are left undone, and
 * the agents option is the stored one.
 */
export function standaloneFrame(page: PageId): FrameState {
  return {
    inMainWindow: false,
    currentPage: page,
    navigateTo: ignore,
    registerBeforeLeave: ignore,
    gatewayStatus: null,
    refreshGatewayStatus: async () => undefined,
    envStatus: null,
    refreshEnvironment: async () => undefined,
    completeSetup: ignore,
    showAgentsNav: readAgentsNav(),
    setShowAgentsNav: ignore,
    installingTask: null,
    setInstallingTask: ignore,
    updatingTask: null,
    setUpdatingTask: ignore,
    serviceActionTask: null,
    setServiceActionTask: ignore,
    installStatusMessage: null,
    setInstallStatusMessage: ignore,
  };
}
