// The settings page's model and the merge that turns it into configuration
// keys. The page writes every change at once: it loads the configuration
// afresh, merges its four groups into a copy and sends the whole document back.

import {
  builtInLockedFiles,
  type FileLockView,
  fileLockViewFromConfig,
  uniqueLockPaths,
} from "../../frame/fileLock.ts";
import type { OpenClawConfig, SystemInfo } from "../../lib/types";

export type ExecSecurity = "deny" | "allowlist" | "full";
export type AccessMode = "127.0.0.1" | "0.0.0.0";

export interface GeneralSettings {
  timezone: string;
  workspace: string;
}

export interface BehaviourSettings {
  autoStartEnabled: boolean;
  showAgentsNav: boolean;
  preventSleepEnabled: boolean;
}

export interface SecuritySettings {
  writeFilesEnabled: boolean;
  outboundNetworkEnabled: boolean;
  loopDetectionEnabled: boolean;
  execSecurity: ExecSecurity;
  applyPatchWorkspaceOnly: boolean;
  gatewayAccessMode: AccessMode;
  gatewayToken: string;
}

export interface SettingsGroups {
  general: GeneralSettings;
  behaviour: BehaviourSettings;
  security: SecuritySettings;
  fileLock: FileLockView;
}

export const DEFAULT_TIMEZONE = "Asia/Shanghai";

export const TIMEZONES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "Asia/Shanghai", label: "Asia/Shanghai (中国标准时间)" },
  { value: "Asia/Hong_Kong", label: "Asia/Hong_Kong (香港时间)" },
  { value: "Asia/Tokyo", label: "Asia/Tokyo (日本标准时间)" },
  { value: "America/New_York", label: "America/New_York (美国东部时间)" },
  { value: "America/Los_Angeles", label: "America/Los_Angeles (美国太平洋时间)" },
  { value: "Europe/London", label: "Europe/London (英国时间)" },
  { value: "UTC", label: "UTC" },
];

const LOOP_PENALTIES = { frequency_penalty: 0.5, presence_penalty: 0.3 } as const;
const DEFAULT_TOOL_PROFILE = "coding";
const BASE_TOOL_ALLOW = [
  "group:runtime",
  "group:fs",
  "browser",
  "group:sessions",
  "group:nodes",
  "group:memory",
  "group:openclaw",
  "group:messaging",
];
const DEFAULT_GATEWAY_MODE = "local";
const DEFAULT_EXEC_HOST = "gateway";
const DEFAULT_EXEC_ASK = "on-miss";

export const initialGroups = (showAgentsNav: boolean): SettingsGroups => ({
  general: { timezone: DEFAULT_TIMEZONE, workspace: "" },
  behaviour: { autoStartEnabled: false, showAgentsNav, preventSleepEnabled: false },
  security: {
    writeFilesEnabled: false,
    outboundNetworkEnabled: false,
    loopDetectionEnabled: false,
    execSecurity: "full",
    applyPatchWorkspaceOnly: true,
    gatewayAccessMode: "127.0.0.1",
    gatewayToken: "",
  },
  fileLock: fileLockViewFromConfig(undefined),
});

type Obj = Record<string, unknown>;

/** A JSON object that is not a list; anything else counts as an empty one. */
function objectOf(value: unknown): Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Obj) : {};
}

function at(value: unknown, ...keys: string[]): Obj {
  return keys.reduce<Obj>((current, key) => objectOf(current[key]), objectOf(value));
}

const isText = (value: unknown): value is string => typeof value === "string";
const nonBlank = (value: unknown): value is string => isText(value) && value.trim() !== "";

export function nativePath(path: string, os: string): string {
  return os === "windows" ? path.replaceAll("/", "\\") : path.replaceAll("\\", "/");
}

export function defaultWorkspace(configDir: string | null | undefined, os: string): string {
  if (!configDir) return "";
  return nativePath(`${configDir}${os === "windows" ? "\\" : "/"}workspace`, os);
}

export function gatewayAccessMode(config: unknown): AccessMode {
  const gateway = at(config, "gateway");
  if (isText(gateway.bind) && gateway.bind !== "loopback") return "0.0.0.0";
  if (isText(gateway.customBindHost) && gateway.customBindHost !== "127.0.0.1") return "0.0.0.0";
  if (gateway.host === "0.0.0.0") return "0.0.0.0";
  return "127.0.0.1";
}

/** 24 random bytes from the platform's secure source as 48 lower-case hex digits. */
export function newAccessToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  return [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The platform word of the system facts; "macos" when it says nothing. */
export function osOf(info: SystemInfo | null | undefined): string {
  return info?.os || "macos";
}

function nativeLockView(view: FileLockView, os: string): FileLockView {
  const native = (paths: string[]) => paths.map((path) => nativePath(path, os));
  return {
    enabled: view.enabled,
    protectedPaths: native(view.protectedPaths),
    builtInPaths: native(view.builtInPaths),
    effectivePaths: native(view.effectivePaths),
  };
}

/** The groups the configuration holds (all but autostart and the agents entry, which come from elsewhere). */
export function groupsFromConfig(
  config: unknown,
  info: SystemInfo,
  behaviour: Pick<BehaviourSettings, "autoStartEnabled" | "showAgentsNav">,
): SettingsGroups {
  const os = osOf(info);
  const defaults = at(config, "agents", "defaults");
  const tools = at(config, "tools");
  const exec = at(tools, "exec");
  const applyPatch = at(exec, "applyPatch");
  const auth = at(config, "gateway", "auth");
  const security = exec.security;
  return {
    general: {
      timezone: nonBlank(defaults.userTimezone) ? defaults.userTimezone : DEFAULT_TIMEZONE,
      workspace: nonBlank(defaults.workspace)
        ? nativePath(defaults.workspace, os)
        : defaultWorkspace(info.config_dir, os),
    },
    behaviour: {
      ...behaviour,
      preventSleepEnabled: at(config, "meta", "manager", "preventSleep").enabled === true,
    },
    security: {
      writeFilesEnabled: applyPatch.enabled === true,
      outboundNetworkEnabled: at(tools, "web", "fetch").enabled === true,
      loopDetectionEnabled: at(tools, "loopDetection").enabled === true,
      execSecurity: security === "deny" || security === "allowlist" || security === "full" ? security : "full",
      applyPatchWorkspaceOnly: typeof applyPatch.workspaceOnly === "boolean" ? applyPatch.workspaceOnly : true,
      gatewayAccessMode: gatewayAccessMode(config),
      gatewayToken: auth.mode === "token" && isText(auth.token) ? auth.token : "",
    },
    fileLock: nativeLockView(fileLockViewFromConfig(config), os),
  };
}

/** The lock view with other custom paths: none equal to a built-in entry, effective recomputed. */
export function withCustomLockPaths(view: FileLockView, custom: readonly string[]): FileLockView {
  const builtIn = new Set(view.builtInPaths.map((path) => path.trim().replaceAll("\\", "/")));
  const protectedPaths = uniqueLockPaths(custom).filter((path) => !builtIn.has(path));
  return {
    ...view,
    protectedPaths,
    effectivePaths: uniqueLockPaths([...view.builtInPaths, ...protectedPaths]),
  };
}

export function addLockPaths(view: FileLockView, paths: readonly string[], os: string): FileLockView {
  return withCustomLockPaths(view, [...view.protectedPaths, ...paths.map((path) => nativePath(path, os))]);
}

export function removeLockPath(view: FileLockView, path: string): FileLockView {
  return withCustomLockPaths(
    view,
    view.protectedPaths.filter((entry) => entry !== path),
  );
}

export const builtInLockCount = builtInLockedFiles.length;

function setOrRemove(target: Obj, key: string, value: Obj): void {
  if (Object.keys(value).length > 0) target[key] = value;
  else delete target[key];
}

export interface Merged {
  document: OpenClawConfig;
  /** The token written: the typed one, one drawn for LAN access, or empty. */
  token: string;
}

/** The settings merged into a fresh configuration document. */
export function mergeSettings(
  config: unknown,
  groups: SettingsGroups,
  os: string,
  drawToken: () => string = newAccessToken,
): Merged {
  const document: Obj = { ...objectOf(config) };
  const agents = at(document, "agents");
  const defaults = at(agents, "defaults");
  const params = at(defaults, "params");
  const tools = at(document, "tools");
  const gateway = at(document, "gateway");
  const meta = at(document, "meta");
  const manager = at(meta, "manager");
  const { general, behaviour, security, fileLock } = groups;

  const typedToken = security.gatewayToken.trim();
  const lan = security.gatewayAccessMode === "0.0.0.0";
  const token = typedToken || (lan ? drawToken() : "");

  // Agent defaults, with the loop penalties in the OpenAI-style extra body.
  const newParams: Obj = { ...params };
  const extraBody: Obj = { ...(isObject(params.extra_body) ? params.extra_body : at(params, "extraBody")) };
  delete newParams.extraBody;
  if (security.loopDetectionEnabled) Object.assign(extraBody, LOOP_PENALTIES);
  else for (const key of Object.keys(LOOP_PENALTIES)) delete extraBody[key];
  setOrRemove(newParams, "extra_body", extraBody);
  const newDefaults: Obj = {
    ...defaults,
    workspace: nativePath(general.workspace.trim(), os),
    userTimezone: general.timezone.trim(),
  };
  setOrRemove(newDefaults, "params", newParams);
  document.agents = { ...agents, defaults: newDefaults };

  // Gateway: the bind follows the access mode; the token, when there is one, is the auth.
  const newGateway: Obj = { ...gateway, mode: isText(gateway.mode) ? gateway.mode : DEFAULT_GATEWAY_MODE };
  delete newGateway.host;
  if (lan) {
    newGateway.bind = "custom";
    newGateway.customBindHost = "0.0.0.0";
  } else {
    newGateway.bind = "loopback";
    delete newGateway.customBindHost;
  }
  const auth: Obj = { ...at(gateway, "auth") };
  if (token) {
    auth.mode = "token";
    auth.token = token;
  } else {
    delete auth.mode;
    delete auth.token;
  }
  setOrRemove(newGateway, "auth", auth);

  if (
    security.writeFilesEnabled ||
    security.outboundNetworkEnabled ||
    security.loopDetectionEnabled ||
    Object.keys(tools).length > 0
  ) {
    document.tools = mergeTools(tools, security);
  } else {
    delete document.tools;
  }

  document.gateway = newGateway;
  document.meta = {
    ...meta,
    manager: {
      ...manager,
      preventSleep: { ...at(manager, "preventSleep"), enabled: behaviour.preventSleepEnabled },
      fileLocks: {
        ...at(manager, "fileLocks"),
        enabled: fileLock.enabled,
        protectedPaths: uniqueLockPaths(fileLock.protectedPaths.map((path) => nativePath(path, os))),
      },
    },
  };
  return { document, token };
}

function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function mergeTools(tools: Obj, security: SecuritySettings): Obj {
  const allow = [...BASE_TOOL_ALLOW];
  if (Array.isArray(tools.allow)) {
    for (const entry of tools.allow) if (isText(entry) && !allow.includes(entry)) allow.push(entry);
  }
  const newTools: Obj = {
    ...tools,
    profile: isText(tools.profile) ? tools.profile : DEFAULT_TOOL_PROFILE,
    allow,
  };

  const exec = at(tools, "exec");
  const newExec: Obj = {
    ...exec,
    host: isText(exec.host) ? exec.host : DEFAULT_EXEC_HOST,
    ask: isText(exec.ask) ? exec.ask : DEFAULT_EXEC_ASK,
    security: security.execSecurity,
  };
  const applyPatch: Obj = { ...at(exec, "applyPatch") };
  if (security.writeFilesEnabled) {
    applyPatch.enabled = true;
    applyPatch.workspaceOnly = security.applyPatchWorkspaceOnly;
  } else {
    delete applyPatch.enabled;
    delete applyPatch.workspaceOnly;
  }
  setOrRemove(newExec, "applyPatch", applyPatch);
  newTools.exec = newExec;

  const web: Obj = { ...at(tools, "web") };
  if (security.outboundNetworkEnabled) {
    // No default search provider: 2026.9 refuses one whose plug-in is not enabled ("duckduckgo"
    // among them), and with search off the release needs none.
    web.search = { ...at(web, "search"), enabled: false };
    web.fetch = { ...at(web, "fetch"), enabled: true };
  } else {
    delete web.search;
    delete web.fetch;
  }
  setOrRemove(newTools, "web", web);

  newTools.loopDetection = { ...at(tools, "loopDetection"), enabled: security.loopDetectionEnabled };
  return newTools;
}

/** The document of "生成新口令": only the gateway's auth changes. */
export function tokenDocument(config: unknown, token: string): OpenClawConfig {
  const document: Obj = { ...objectOf(config) };
  const gateway = at(document, "gateway");
  document.gateway = {
    ...gateway,
    mode: isText(gateway.mode) ? gateway.mode : DEFAULT_GATEWAY_MODE,
    auth: { ...at(gateway, "auth"), mode: "token", token },
  };
  return document;
}
