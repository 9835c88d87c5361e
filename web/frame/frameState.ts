// What outlives a page lives in the frame, in parts that change apart:
// navigation, the gateway's status (polled every 3 s) and the refresh of it,
// the environment, and the long tasks under way. A page reads each part it
// needs through its own hook (useNavigation(), useGatewayStatus(),
// useGatewayActions(), useEnvironmentStatus(), useLongTasks()) and takes no
// props; it re-renders only when a part it reads changes.

import { createContext, useContext } from "react";
import type { EnvironmentStatus, GatewayStatus } from "../lib/types";
import type { PageId } from "./pageIds";

export type BeforeLeaveHandler = () => boolean | void | Promise<boolean | void>;

export type ServiceAction = "starting" | "stopping" | "restarting";
export type InstallTask = "nodejs" | "openclaw";
export type UpdateTask = "openclaw";

export interface Navigation {
  /** False in a window of its own (settings, about): no other page, no gateway poll. */
  inMainWindow: boolean;
  currentPage: PageId;
  navigateTo: (page: PageId) => void;
  /**
   * Makes `handler` the shown page's guard against being left (it may save, or refuse); dropped when the
   * page is left. Answers the undoing, which drops the guard only while it is still this one. Pages use
   * useBeforeLeave().
   */
  registerBeforeLeave: (handler: BeforeLeaveHandler) => () => void;
  showAgentsNav: boolean;
  setShowAgentsNav: (show: boolean) => void;
}

export interface GatewayState {
  gatewayStatus: GatewayStatus | null;
}

/** Apart from the status, so that a page that only asks for a fresh look is not re-rendered by every poll. */
export interface GatewayActions {
  refreshGatewayStatus: () => Promise<GatewayStatus | undefined>;
}

export interface EnvironmentState {
  envStatus: EnvironmentStatus | null;
  /** Runs the environment check; answers the new status, or nothing when the check failed or was skipped. */
  refreshEnvironment: () => Promise<EnvironmentStatus | undefined>;
  /** The setup wizard is done: logged, and the environment checked again. */
  completeSetup: () => void;
}

/** What a long task last said: a step or its success, or its failure. */
export interface TaskNotice {
  text: string;
  failed: boolean;
}

// Long tasks keep running when their page is left; coming back shows them still going.
export interface LongTasks {
  installingTask: InstallTask | null;
  setInstallingTask: (task: InstallTask | null) => void;
  updatingTask: UpdateTask | null;
  setUpdatingTask: (task: UpdateTask | null) => void;
  serviceActionTask: ServiceAction | null;
  setServiceActionTask: (task: ServiceAction | null) => void;
  installStatusMessage: TaskNotice | null;
  setInstallStatusMessage: (message: TaskNotice | null) => void;
}

export interface FrameParts {
  navigation: Navigation;
  gateway: GatewayState;
  gatewayActions: GatewayActions;
  environment: EnvironmentState;
  longTasks: LongTasks;
}

export const NavigationContext = createContext<Navigation | null>(null);
export const GatewayContext = createContext<GatewayState | null>(null);
export const GatewayActionsContext = createContext<GatewayActions | null>(null);
export const EnvironmentContext = createContext<EnvironmentState | null>(null);
export const LongTasksContext = createContext<LongTasks | null>(null);

function required<T>(value: T | null, hook: string): T {
  if (value === null) throw new Error(`${hook} outside the frame`);
  return value;
}

export function useNavigation(): Navigation {
  return required(useContext(NavigationContext), "useNavigation");
}

export function useGatewayStatus(): GatewayState {
  return required(useContext(GatewayContext), "useGatewayStatus");
}

export function useGatewayActions(): GatewayActions {
  return required(useContext(GatewayActionsContext), "useGatewayActions");
}

export function useEnvironmentStatus(): EnvironmentState {
  return required(useContext(EnvironmentContext), "useEnvironmentStatus");
}

export function useLongTasks(): LongTasks {
  return required(useContext(LongTasksContext), "useLongTasks");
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
export function standaloneFrame(page: PageId): FrameParts {
  return {
    navigation: {
      inMainWindow: false,
      currentPage: page,
      navigateTo: ignore,
      registerBeforeLeave: () => ignore,
      showAgentsNav: readAgentsNav(),
      setShowAgentsNav: ignore,
    },
    gateway: { gatewayStatus: null },
    gatewayActions: { refreshGatewayStatus: async () => undefined },
    environment: { envStatus: null, refreshEnvironment: async () => undefined, completeSetup: ignore },
    longTasks: {
      installingTask: null,
      setInstallingTask: ignore,
      updatingTask: null,
      setUpdatingTask: ignore,
      serviceActionTask: null,
      setServiceActionTask: ignore,
      installStatusMessage: null,
      setInstallStatusMessage: ignore,
    },
  };
}
