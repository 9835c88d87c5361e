// The page's calls of back-end commands, plug-in operations and events, all
// through the desktop shell's bridge. Command names, argument keys and answer
// types come from the command table (commands.ts).

import { getBridge } from "./bridge";
import type { CallArgs, CommandAnswer, CommandArgs, CommandName } from "./commands";
import { apiLog } from "./logStore";
import { maskAnswer, maskArguments, maskError } from "./mask";
import type { ChannelConfig, ModelConfig, OpenClawConfig } from "./types";

type Args = Record<string, unknown>;

export const NOT_IN_DESKTOP_SHELL = "当前页面未运行在 Quenlow Manager 桌面应用中，无法调用后端命令，请通过桌面应用启动";

export function inDesktopShell(): boolean {
  return getBridge() !== undefined;
}

// Keys left undefined are absent from the call, never null.
function definedOnly(args: Args | undefined): Args {
  const out: Args = {};
  if (!args) return out;
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

function callBridge(name: string, args?: Args): Promise<unknown> {
  const bridge = getBridge();
  if (!bridge) return Promise.reject(NOT_IN_DESKTOP_SHELL);
  return bridge.invoke(name, definedOnly(args));
}

/** Hands the call to the bridge; answer and rejection come back unchanged. */
export function invoke_command<C extends CommandName>(command: C, ...args: CallArgs<C>): Promise<CommandAnswer<C>> {
  return callBridge(command, args[0]) as Promise<CommandAnswer<C>>;
}

/** The logged form behind every BackendApi method. */
export async function apiInvoke<C extends CommandName>(command: C, ...args: CallArgs<C>): Promise<CommandAnswer<C>> {
  if (!inDesktopShell()) throw NOT_IN_DESKTOP_SHELL;
  const sent = definedOnly(args[0]);
  apiLog.apiCall(command, maskArguments(command, sent));
  try {
    const answer = (await callBridge(command, sent)) as CommandAnswer<C>;
    apiLog.apiResponse(command, maskAnswer(command, answer));
    return answer;
  } catch (error) {
    apiLog.apiError(command, maskError(error));
    throw error;
  }
}

type CronJobArgs = CommandArgs<"add_cron_job">;

// The switches go as false when not given: absent, the back end would take
// `noDeliver` as true.
function withCronSwitches(job: CronJobArgs): CronJobArgs {
  return {
    ...job,
    noDeliver: job.noDeliver ?? false,
    announce: job.announce ?? false,
    bestEffortDeliver: job.bestEffortDeliver ?? false,
    lightContext: job.lightContext ?? false,
  };
}

type Id = string;
type Num = number | undefined;
type Str = string | undefined;

export const BackendApi = {
  // Service and gateway access
  getServiceStatus: () => apiInvoke("get_service_status"),
  probeServiceReady: () => apiInvoke("probe_service_ready"),
  startService: () => apiInvoke("start_service"),
  stopService: () => apiInvoke("stop_service"),
  restartService: () => apiInvoke("restart_service"),
  /** What the running (else the last) background start or restart answered; rejects with its error. */
  waitServiceJob: () => apiInvoke("wait_service_job"),
  getDashboardUrl: () => apiInvoke("get_dashboard_url"),
  getDashboardShareUrl: () => apiInvoke("get_dashboard_share_url"),
  getOrCreateGatewayToken: () => apiInvoke("get_or_create_gateway_token"),
  ensureGatewayOperatorAccess: () => apiInvoke("ensure_gateway_operator_access"),
  buildGatewayConnectParams: (gatewayToken: string, connectNonce: string) =>
    apiInvoke("build_gateway_connect_params", { gatewayToken, connectNonce }),

  // Logs and chat transcripts
  getLogs: (lines?: number) => apiInvoke("get_logs", { lines }),
  listLogFiles: () => apiInvoke("list_log_files"),
  getLogFilePage: (fileId: Id, beforeOffset?: number, lines?: number) =>
    apiInvoke("get_log_file_page", { fileId, beforeOffset, lines }),
  searchLogFile: (fileId: Id, keyword: string, limit?: number) =>
    apiInvoke("search_log_file", { fileId, keyword, limit }),
  listChatTranscriptRecords: (offset?: number, limit?: number, keyword?: string) =>
    apiInvoke("list_chat_transcript_records", { offset, limit, keyword }),
  listChatTranscriptTurns: (offset?: number, limit?: number, keyword?: string, agentId?: string, sessionKey?: string) =>
    apiInvoke("list_chat_transcript_turns", { offset, limit, keyword, agentId, sessionKey }),
  getChatSessionTraceEvents: (sessionKey: string, startedMs?: number, completedMs?: number) =>
    apiInvoke("get_chat_session_trace_events", { sessionKey, startedMs, completedMs }),
  clearLogs: () => apiInvoke("clear_logs"),

  // Terminal sessions
  createTerminalSession: (session: { sessionId: Id; cols?: number; rows?: number }) =>
    apiInvoke("terminal_create_session", { sessionId: session.sessionId, cols: session.cols, rows: session.rows }),
  writeTerminal: (sessionId: Id, data: string) => apiInvoke("terminal_write", { sessionId, data }),
  runTerminalCommand: (sessionId: Id, command: string) => apiInvoke("terminal_run_command", { sessionId, command }),
  resizeTerminal: (sessionId: Id, cols: number, rows: number) =>
    apiInvoke("terminal_resize", { sessionId, cols, rows }),
  getTerminalSnapshot: (sessionId: Id) => apiInvoke("terminal_get_snapshot", { sessionId }),
  closeTerminal: (sessionId: Id) => apiInvoke("terminal_close", { sessionId }),

  // Agents and scheduled jobs
  getAgentsList: () => apiInvoke("get_agents_list"),
  listCronJobs: (includeDisabled = true) => apiInvoke("list_cron_jobs", { includeDisabled }),
  addCronJob: (job: CronJobArgs) => apiInvoke("add_cron_job", withCronSwitches(job)),
  updateCronJob: (id: Id, job: CronJobArgs) => apiInvoke("update_cron_job", { id, ...withCronSwitches(job) }),
  getCronJobRuns: (id: Id, limit = 20) => apiInvoke("get_cron_job_runs", { id, limit }),
  removeCronJob: (id: Id) => apiInvoke("remove_cron_job", { id }),
  runCronJob: (id: Id, dueOnly = false) => apiInvoke("run_cron_job", { id, dueOnly }),
  setCronJobEnabled: (id: Id, enabled: boolean) => apiInvoke("set_cron_job_enabled", { id, enabled }),

  // Memory
  getMemoryStatus: (agentId?: string, deep = true, autoIndex = false, fix = false) =>
    apiInvoke("get_memory_status", { agentId, deep, autoIndex, fix }),
  searchMemory: (query: string, agentId?: string, maxResults?: number, minScore?: number) =>
    apiInvoke("search_memory", { query, agentId, maxResults, minScore }),
  promoteMemory: (agentId?: string, apply = false, limit?: Num, minScore?: Num, includePromoted = false) =>
    apiInvoke("promote_memory", { agentId, apply, limit, minScore, includePromoted }),
  explainMemoryPromotion: (selector: string, agentId?: string, includePromoted = false) =>
    apiInvoke("explain_memory_promotion", { selector, agentId, includePromoted }),
  readMemoryWorkspaceFile: (kind: string) => apiInvoke("read_memory_workspace_file", { kind }),
  readMemoryWorkspacePath: (path: string) => apiInvoke("read_memory_workspace_path", { path }),
  writeMemoryWorkspacePath: (path: string, content: string) =>
    apiInvoke("write_memory_workspace_path", { path, content }),
  getMemoryWorkspaceOverview: () => apiInvoke("get_memory_workspace_overview"),
  indexMemory: (agentId?: string, force = false) => apiInvoke("index_memory", { agentId, force }),
  repairMemoryPluginConfig: () => apiInvoke("repair_memory_plugin_config"),
  setMemorySearchEnabled: (enabled: boolean) => apiInvoke("set_memory_search_enabled", { enabled }),

  // System, folders and storage
  getSystemInfo: () => apiInvoke("get_system_info"),
  openConfigDir: () => apiInvoke("open_config_dir"),
  openDirectory: (path: string) => apiInvoke("open_directory", { path }),
  getStorageCleanupOverview: () => apiInvoke("get_storage_cleanup_overview"),
  getStorageMediaOverview: () => apiInvoke("get_storage_media_overview"),
  clearStorageCleanupTarget: (target: string) => apiInvoke("clear_storage_cleanup_target", { target }),
  deleteStorageMediaFiles: (relativePaths: string[]) => apiInvoke("delete_storage_media_files", { relativePaths }),
  getAutoStartEnabled: () => apiInvoke("get_auto_start_enabled"),
  setAutoStartEnabled: (enabled: boolean) => apiInvoke("set_auto_start_enabled", { enabled }),

  // Versions and updates
  checkOpenclawInstalled: () => apiInvoke("check_openclaw_installed"),
  getClientVersion: () => apiInvoke("get_client_version"),
  getOpenclawVersion: () => apiInvoke("get_openclaw_version"),
  checkOpenclawUpdate: () => apiInvoke("check_openclaw_update"),
  updateOpenclaw: () => apiInvoke("update_openclaw"),
  checkClientUpdate: () => apiInvoke("check_client_update"),
  downloadClientUpdate: () => apiInvoke("download_client_update"),

  // Configuration, environment file, AI and channels
  getConfig: () => apiInvoke("get_config"),
  saveConfig: (config: OpenClawConfig) => apiInvoke("save_config", { config }),
  getBuiltinMultimodalCatalog: () => apiInvoke("get_builtin_multimodal_catalog"),
  getManagedFileLockStatus: () => apiInvoke("get_managed_file_lock_status"),
  getEnvValue: (key: string) => apiInvoke("get_env_value", { key }),
  saveEnvValue: (key: string, value: string) => apiInvoke("save_env_value", { key, value }),
  getAIProviders: () => apiInvoke("get_ai_providers"),
  getOfficialProviders: () => apiInvoke("get_official_providers"),
  getAIConfig: (agentId?: string) => apiInvoke("get_ai_config", { agentId }),
  saveProvider: (
    providerName: string,
    baseUrl: string,
    apiKey: Str,
    apiType: string,
    models: ModelConfig[],
    agentId?: string,
  ) => apiInvoke("save_provider", { providerName, baseUrl, apiKey, apiType, models, agentId }),
  deleteProvider: (providerName: string) => apiInvoke("delete_provider", { providerName }),
  setPrimaryModel: (modelId: string, agentId?: string) => apiInvoke("set_primary_model", { modelId, agentId }),
  addAvailableModel: (modelId: string) => apiInvoke("add_available_model", { modelId }),
  removeAvailableModel: (modelId: string) => apiInvoke("remove_available_model", { modelId }),
  testAIConnection: (agentId?: string) => apiInvoke("test_ai_connection", { agentId }),
  testAIModel: (provider: string, model: string, agentId?: string) =>
    apiInvoke("test_ai_model", { provider, model, agentId }),
  getChannelsConfig: () => apiInvoke("get_channels_config"),
  saveChannelConfig: (channel: ChannelConfig) => apiInvoke("save_channel_config", { channel }),
  testChannel: (channelType: string, accountId?: string) => apiInvoke("test_channel", { channelType, accountId }),
};

export type BackendApiType = typeof BackendApi;

/** Subscribes to a back-end event; resolves with the function that ends the subscription. */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (event: { payload: T }) => void,
): Promise<() => void> {
  const bridge = getBridge();
  if (!bridge) throw NOT_IN_DESKTOP_SHELL;
  let active = true;
  const unlisten = await bridge.listen(event, (payload) => {
    if (active) handler({ payload: payload as T });
  });
  return () => {
    if (!active) return;
    active = false;
    unlisten();
  };
}

/**
 * Collects the unlisten functions of one owner. Subscriptions resolve later than
 * they are asked for; one that arrives after the owner has gone is ended at once,
 * so no handler outlives its owner.
 */
export class Subscriptions {
  private unlisteners: Array<() => void> = [];
  private disposed = false;

  add(pending: Promise<() => void>): void {
    pending.then(
      (unlisten) => {
        if (this.disposed) unlisten();
        else this.unlisteners.push(unlisten);
      },
      () => {
        // A subscription that could not be made has nothing to end.
      },
    );
  }

  dispose(): void {
    this.disposed = true;
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
  }
}

// Desktop shell plug-in operations. They are no back-end commands.

export function openWithShell(path: string): Promise<void> {
  return callBridge("plugin:shell|open", { path }) as Promise<void>;
}

export interface DialogOptions {
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: Array<{ name: string; extensions: string[] }>;
}

/** Native file or folder dialog: the chosen path or paths, or null when cancelled. */
export function openDialog(options: DialogOptions): Promise<string | string[] | null> {
  return callBridge("plugin:dialog|open", { options: Object.freeze({ ...options }) }) as Promise<
    string | string[] | null
  >;
}

export const autostart = {
  isEnabled: () => callBridge("plugin:autostart|is_enabled") as Promise<boolean>,
  enable: () => callBridge("plugin:autostart|enable") as Promise<void>,
  disable: () => callBridge("plugin:autostart|disable") as Promise<void>,
};

export function getAppVersion(): Promise<string> {
  return callBridge("plugin:app|version") as Promise<string>;
}
