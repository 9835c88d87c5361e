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
const DEFAULT_GATEWAY_MODE = "local";
const DEFAULT_EXEC_HOST = "gateway";
const DEFAULT_EXEC_ASK = "on-miss";

/** The zone the page shows while the configuration names none: this machine's own. */
export function systemTimezone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || DEFAULT_TIMEZONE;
  } catch {
    return DEFAULT_TIMEZONE;
  }
}

/** The drop-down's zones, with the one in use first when the list does not name it. */
export function timezoneOptions(current: string): ReadonlyArray<{ value: string; label: string }> {
  if (current.trim() === "" || TIMEZONES.some((zone) => zone.value === current)) return TIMEZONES;
  return [{ value: current, label: current }, ...TIMEZONES];
}

export const initialGroups = (showAgentsNav: boolean): SettingsGroups => ({
  general: { timezone: systemTimezone(), workspace: "" },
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

/**
 * The approval level of a 2026.9-style `tools.exec.mode`: each mode stands for
 * a security level and an ask rule, and the release refuses the mode beside
 * the legacy `security` or `ask`.
 */
const EXEC_MODE_SECURITY: Readonly<Record<string, ExecSecurity>> = {
  deny: "deny",
  allowlist: "allowlist",
  ask: "allowlist",
  auto: "allowlist",
  full: "full",
};

function execSecurityOf(exec: Obj): ExecSecurity {
  if (isText(exec.mode) && exec.mode in EXEC_MODE_SECURITY) return EXEC_MODE_SECURITY[exec.mode];
  const security = exec.security;
  return security === "deny" || security === "allowlist" || security === "full" ? security : "full";
}

/** A credential as OpenClaw takes it: a text (a `${VAR}` reference too) or a secret reference object. */
const isCredential = (value: unknown): boolean => nonBlank(value) || isObject(value);

/**
 * The auth mode OpenClaw resolves: the configured one, else password when a
 * password is set, else token.
 */
function authModeOf(auth: Obj): string {
  if (nonBlank(auth.mode)) return auth.mode.trim();
  return isCredential(auth.password) ? "password" : "token";
}

/**
 * Whether the gateway already has a way to keep strangers out, which a LAN
 * switch must not replace. A chosen password mode counts even without a
 * password in the file: OpenClaw may take it from OPENCLAW_GATEWAY_PASSWORD.
 */
function hasOwnCredential(auth: Obj): boolean {
  const mode = authModeOf(auth);
  if (mode === "password" || mode === "trusted-proxy") return true;
  if (mode === "token") return isCredential(auth.token);
  return false;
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
  return {
    general: {
      timezone: nonBlank(defaults.userTimezone) ? defaults.userTimezone : systemTimezone(),
      workspace: nonBlank(defaults.workspace)
        ? nativePath(defaults.workspace, os)
        : defaultWorkspace(info.config_dir, os),
    },
    behaviour: {
      ...behaviour,
      preventSleepEnabled: at(config, "meta", "manager", "preventSleep").enabled === true,
    },
    security: {
      // apply_patch and web fetch are on in OpenClaw unless switched off.
      writeFilesEnabled: applyPatch.enabled !== false,
      outboundNetworkEnabled: at(tools, "web", "fetch").enabled !== false,
      loopDetectionEnabled: at(tools, "loopDetection").enabled === true,
      execSecurity: execSecurityOf(exec),
      applyPatchWorkspaceOnly: typeof applyPatch.workspaceOnly === "boolean" ? applyPatch.workspaceOnly : true,
      gatewayAccessMode: gatewayAccessMode(config),
      gatewayToken: authModeOf(auth) === "token" && isText(auth.token) ? auth.token : "",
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

/** What the user changed on the page: per group, only the fields that differ. */
export interface SettingsChange {
  general?: Partial<GeneralSettings>;
  behaviour?: Partial<BehaviourSettings>;
  security?: Partial<SecuritySettings>;
  fileLock?: Partial<FileLockView>;
}

const sameValue = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The fields of `after` that differ from `before`; none when nothing changed. */
export function changedFields<T extends object>(before: T, after: T): Partial<T> | undefined {
  const changed: Partial<T> = {};
  for (const key of Object.keys(after) as Array<keyof T>) {
    if (!sameValue(before[key], after[key])) changed[key] = after[key];
  }
  return Object.keys(changed).length > 0 ? changed : undefined;
}

/** The change between two pictures of the page, group by group. */
export function changeBetween(before: SettingsGroups, after: SettingsGroups): SettingsChange {
  const change: SettingsChange = {};
  for (const key of ["general", "behaviour", "security", "fileLock"] as const) {
    const fields = changedFields<object>(before[key], after[key]);
    if (fields) (change as Record<string, object>)[key] = fields;
  }
  return change;
}

export const isEmptyChange = (change: SettingsChange): boolean => Object.keys(change).length === 0;

/**
 * A copy of `parent` in which the object at `path` is a copy given to `edit`;
 * missing steps become objects. Nothing beside the path is copied or touched.
 */
function editAt(parent: Obj, path: readonly string[], edit: (target: Obj) => void): Obj {
  const copy: Obj = { ...parent };
  if (path.length === 0) {
    edit(copy);
    return copy;
  }
  const [key, ...rest] = path;
  copy[key] = editAt(objectOf(parent[key]), rest, edit);
  return copy;
}

function setOrRemove(target: Obj, key: string, value: Obj): void {
  if (Object.keys(value).length > 0) target[key] = value;
  else delete target[key];
}

export interface Merged {
  document: OpenClawConfig;
  /** A token drawn for LAN access on a gateway that had no credential; null otherwise. */
  token: string | null;
}

/**
 * Why a change cannot be written as it is, in the page's words; null when it can.
 * Checked before anything is written: the release would refuse the file.
 */
export function refusalOf(config: unknown, change: SettingsChange): string | null {
  const tailscale = at(config, "gateway", "tailscale").mode;
  if (change.security?.gatewayAccessMode === "0.0.0.0" && (tailscale === "serve" || tailscale === "funnel")) {
    return `当前配置通过 Tailscale ${tailscale} 对外提供 Gateway（gateway.tailscale.mode = "${tailscale}"），OpenClaw 要求此时 Gateway 只监听本机，因此不能切换到局域网访问。如需局域网访问，请先关闭 Tailscale ${tailscale}。`;
  }
  return null;
}

/**
 * The change merged into a fresh configuration document: only the keys of the
 * fields the user changed are written; everything else stays as loaded. A
 * change the release would refuse is thrown as its reason (see `refusalOf`).
 */
export function mergeSettings(
  config: unknown,
  change: SettingsChange,
  os: string,
  drawToken: () => string = newAccessToken,
): Merged {
  const refusal = refusalOf(config, change);
  if (refusal) throw refusal;
  let document: Obj = { ...objectOf(config) };
  let token: string | null = null;
  const { general, behaviour, security, fileLock } = change;

  if (general?.workspace !== undefined || general?.timezone !== undefined) {
    document = editAt(document, ["agents", "defaults"], (defaults) => {
      if (general.workspace !== undefined) {
        const workspace = nativePath(general.workspace.trim(), os);
        if (workspace) defaults.workspace = workspace;
        else delete defaults.workspace;
      }
      if (general.timezone !== undefined) defaults.userTimezone = general.timezone.trim();
    });
  }

  if (security) {
    ({ document, token } = mergeSecurity(document, security, drawToken));
  }

  if (behaviour?.preventSleepEnabled !== undefined) {
    const enabled = behaviour.preventSleepEnabled;
    document = editAt(document, ["meta", "manager", "preventSleep"], (preventSleep) => {
      preventSleep.enabled = enabled;
    });
  }
  if (fileLock?.enabled !== undefined || fileLock?.protectedPaths !== undefined) {
    document = editAt(document, ["meta", "manager", "fileLocks"], (locks) => {
      if (fileLock.enabled !== undefined) locks.enabled = fileLock.enabled;
      if (fileLock.protectedPaths !== undefined) {
        locks.protectedPaths = uniqueLockPaths(fileLock.protectedPaths.map((path) => nativePath(path, os)));
      }
    });
  }
  return { document, token };
}

function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The exec mode for a new approval level, keeping the ask rule of the mode in use where one fits. */
function execModeFor(level: ExecSecurity, current: string): string {
  if (level !== "allowlist") return level;
  // "ask" and "auto" already are allow-list levels that ask on a miss.
  return current === "ask" || current === "auto" ? current : "allowlist";
}

function mergeSecurity(
  config: Obj,
  security: Partial<SecuritySettings>,
  drawToken: () => string,
): { document: Obj; token: string | null } {
  let document = config;
  let token: string | null = null;

  if (security.writeFilesEnabled !== undefined || security.applyPatchWorkspaceOnly !== undefined) {
    document = editAt(document, ["tools", "exec", "applyPatch"], (applyPatch) => {
      if (security.writeFilesEnabled !== undefined) applyPatch.enabled = security.writeFilesEnabled;
      if (security.applyPatchWorkspaceOnly !== undefined) applyPatch.workspaceOnly = security.applyPatchWorkspaceOnly;
    });
  }

  if (security.execSecurity !== undefined) {
    const level = security.execSecurity;
    document = editAt(document, ["tools", "exec"], (exec) => {
      if (!isText(exec.host)) exec.host = DEFAULT_EXEC_HOST;
      if (isText(exec.mode)) {
        // The release refuses `security` and `ask` beside a mode: the level goes into the mode.
        exec.mode = execModeFor(level, exec.mode);
      } else {
        exec.security = level;
        if (!isText(exec.ask)) exec.ask = DEFAULT_EXEC_ASK;
      }
    });
  }

  if (security.outboundNetworkEnabled !== undefined) {
    const on = security.outboundNetworkEnabled;
    // Both tools are on in OpenClaw unless switched off: off is written, never the keys taken away.
    document = editAt(document, ["tools", "web"], (web) => {
      web.fetch = { ...at(web, "fetch"), enabled: on };
      if (!on) web.search = { ...at(web, "search"), enabled: false };
    });
  }

  if (security.loopDetectionEnabled !== undefined) {
    const on = security.loopDetectionEnabled;
    document = editAt(document, ["tools", "loopDetection"], (loopDetection) => {
      loopDetection.enabled = on;
    });
    document = editAt(document, ["agents", "defaults"], (defaults) => {
      const params: Obj = { ...at(defaults, "params") };
      const extraBody: Obj = { ...(isObject(params.extra_body) ? params.extra_body : at(params, "extraBody")) };
      delete params.extraBody;
      if (on) Object.assign(extraBody, LOOP_PENALTIES);
      else for (const key of Object.keys(LOOP_PENALTIES)) delete extraBody[key];
      setOrRemove(params, "extra_body", extraBody);
      setOrRemove(defaults, "params", params);
    });
  }

  if (security.gatewayAccessMode !== undefined || security.gatewayToken !== undefined) {
    const gateway = at(document, "gateway");
    const lan = (security.gatewayAccessMode ?? gatewayAccessMode(document)) === "0.0.0.0";
    const typed = security.gatewayToken?.trim();
    const newGateway: Obj = { ...gateway, mode: isText(gateway.mode) ? gateway.mode : DEFAULT_GATEWAY_MODE };
    if (security.gatewayAccessMode !== undefined) {
      delete newGateway.host;
      if (lan) {
        newGateway.bind = "custom";
        newGateway.customBindHost = "0.0.0.0";
      } else {
        newGateway.bind = "loopback";
        delete newGateway.customBindHost;
      }
    }
    const auth: Obj = { ...at(gateway, "auth") };
    if (typed) {
      auth.mode = "token";
      auth.token = typed;
    } else if (typed === "") {
      delete auth.mode;
      delete auth.token;
    }
    // A gateway open to the network without any credential gets a token; one
    // with a password, a token or a proxy in front keeps it.
    if (lan && !hasOwnCredential(auth)) {
      token = drawToken();
      auth.mode = "token";
      auth.token = token;
    }
    setOrRemove(newGateway, "auth", auth);
    document = { ...document, gateway: newGateway };
  }
  return { document, token };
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
