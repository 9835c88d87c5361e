// Every back-end command the page may call, one row each: its argument keys
// (camelCase, as the back end reads them), whether the back end requires each,
// and the type of its answer. The argument and answer types of a call are
// computed from this table, so a key cannot be renamed here without every
// caller failing to compile; the table itself stays at run time so that a test
// can hold it against the commands the back end builds.

import type {
  AgentConfig,
  AiConfigOverview,
  AiConnectionTestResult,
  BootstrapFileContent,
  BootstrapFileInfo,
  BuiltinMultimodalCatalog,
  ChannelConfig,
  ChannelTestResult,
  ChatTraceEvent,
  ChatTranscriptPage,
  ChatTranscriptTurnPage,
  ClientDownloadResult,
  ClientUpdateCheck,
  ConfigIssues,
  CronJob,
  CronJobList,
  CronRemoval,
  CronRunHistory,
  CronRunRequest,
  DoctorCheck,
  EnvironmentStatus,
  FeishuQrPollResult,
  FeishuQrStartResult,
  GatewayConnectParams,
  GatewayStatus,
  IndexMemoryResult,
  LegacyProviderInfo,
  LogFileInfo,
  LogPage,
  LogSearchResult,
  ManagedFileLockStatus,
  MemoryAgentStatus,
  MemoryKindFile,
  MemoryPathFile,
  MemoryPromotionExplanation,
  MemoryPromotionPreview,
  MemorySearchResults,
  MemoryWorkspaceOverview,
  ModelConfig,
  OpenClawConfig,
  OpenClawUpdateCheck,
  OperationResult,
  PluginStatus,
  ProviderPreset,
  SecurityFixResult,
  SecurityIssue,
  SkillList,
  StorageCleanupOverview,
  StorageMediaOverview,
  SystemInfo,
  UninstallOptions,
  WeixinPluginStatus,
  WeixinQrSession,
  WeixinQrStartResult,
} from "./types";

// Types carried by a row for the compiler only; no value ever holds them.
declare const valueType: unique symbol;
declare const answerType: unique symbol;

interface Param<T = unknown, Required extends boolean = boolean> {
  readonly required: Required;
  readonly [valueType]?: T;
}

type Params = Readonly<Record<string, Param>>;

interface CommandRow<P extends Params = Params, Answer = unknown> {
  readonly params: P;
  readonly [answerType]?: Answer;
}

interface AnswerOf<T> {
  readonly [answerType]?: T;
}

const answer = <T>(): AnswerOf<T> => ({});
const text = answer<string>();
const optionalText = answer<string | null>();
const flag = answer<boolean>();
const nothing = answer<null>();

const required = <T>(): Param<T, true> => ({ required: true });
const optional = <T>(): Param<T, false> => ({ required: false });

function command<Answer, P extends Params = Record<never, never>>(
  _answer: AnswerOf<Answer>,
  params?: P,
): CommandRow<P, Answer> {
  return { params: params ?? ({} as P) };
}

// The scheduled-job form, one record on the back end; optional texts go as
// null when the form leaves them empty.
const cronJob = {
  name: required<string>(),
  scheduleKind: optional<string>(),
  scheduleValue: required<string>(),
  message: required<string>(),
  agentId: optional<string | null>(),
  sessionTarget: optional<string>(),
  noDeliver: optional<boolean>(),
  tz: optional<string | null>(),
  announce: optional<boolean>(),
  channel: optional<string | null>(),
  destination: optional<string | null>(),
  bestEffortDeliver: optional<boolean>(),
  lightContext: optional<boolean>(),
  model: optional<string | null>(),
  thinking: optional<string | null>(),
  tools: optional<string | null>(),
};

export const commands = {
  // Environment, service and gateway access
  check_environment: command(answer<EnvironmentStatus>()),
  init_openclaw_config: command(answer<OperationResult>()),
  install_nodejs: command(answer<OperationResult>()),
  install_openclaw: command(answer<OperationResult>()),
  get_service_status: command(answer<GatewayStatus>()),
  probe_service_ready: command(flag),
  start_service: command(text),
  stop_service: command(text),
  restart_service: command(text),
  wait_service_job: command(text),
  check_port_in_use: command(flag, { port: required<number>() }),
  get_dashboard_url: command(text),
  get_dashboard_share_url: command(text),
  get_or_create_gateway_token: command(text),
  ensure_gateway_operator_access: command(text),
  build_gateway_connect_params: command(answer<GatewayConnectParams>(), {
    gatewayToken: required<string>(),
    connectNonce: required<string>(),
  }),

  // Logs and chat transcripts
  get_logs: command(answer<string[]>(), { lines: optional<number>() }),
  list_log_files: command(answer<LogFileInfo[]>()),
  get_log_file_page: command(answer<LogPage>(), {
    fileId: required<string>(),
    beforeOffset: optional<number>(),
    lines: optional<number>(),
  }),
  get_raw_log_files: command(answer<LogPage[]>(), { lines: optional<number>() }),
  search_log_file: command(answer<LogSearchResult>(), {
    fileId: required<string>(),
    keyword: required<string>(),
    limit: optional<number>(),
  }),
  list_chat_transcript_records: command(answer<ChatTranscriptPage>(), {
    offset: optional<number>(),
    limit: optional<number>(),
    keyword: optional<string>(),
  }),
  list_chat_transcript_turns: command(answer<ChatTranscriptTurnPage>(), {
    offset: optional<number>(),
    limit: optional<number>(),
    keyword: optional<string>(),
    agentId: optional<string>(),
    sessionKey: optional<string>(),
  }),
  get_chat_session_trace_events: command(answer<ChatTraceEvent[]>(), {
    sessionKey: required<string>(),
    startedMs: optional<number>(),
    completedMs: optional<number>(),
  }),
  clear_logs: command(text),

  // Terminal sessions
  terminal_create_session: command(text, {
    sessionId: required<string>(),
    cols: optional<number>(),
    rows: optional<number>(),
  }),
  terminal_write: command(nothing, { sessionId: required<string>(), data: required<string>() }),
  terminal_run_command: command(nothing, { sessionId: required<string>(), command: required<string>() }),
  terminal_resize: command(nothing, {
    sessionId: required<string>(),
    cols: required<number>(),
    rows: required<number>(),
  }),
  terminal_get_snapshot: command(text, { sessionId: required<string>() }),
  terminal_close: command(nothing, { sessionId: required<string>() }),

  // Agents and scheduled jobs
  get_agents_list: command(answer<AgentConfig[]>()),
  save_agent: command(text, { agent: required<AgentConfig>() }),
  delete_agent: command(text, { agentId: required<string>() }),
  set_default_agent: command(text, { agentId: required<string>() }),
  list_agent_bootstrap_files: command(answer<BootstrapFileInfo[]>(), { agentId: required<string>() }),
  read_agent_bootstrap_file: command(answer<BootstrapFileContent>(), {
    agentId: required<string>(),
    fileName: required<string>(),
  }),
  write_agent_bootstrap_file: command(text, {
    agentId: required<string>(),
    fileName: required<string>(),
    content: required<string>(),
  }),
  list_cron_jobs: command(answer<CronJobList>(), { includeDisabled: optional<boolean>() }),
  add_cron_job: command(answer<CronJob>(), cronJob),
  update_cron_job: command(answer<CronJob>(), { id: required<string>(), ...cronJob }),
  get_cron_job_runs: command(answer<CronRunHistory>(), { id: required<string>(), limit: optional<number>() }),
  remove_cron_job: command(answer<CronRemoval>(), { id: required<string>() }),
  run_cron_job: command(answer<CronRunRequest>(), { id: required<string>(), dueOnly: optional<boolean>() }),
  set_cron_job_enabled: command(answer<CronJob>(), { id: required<string>(), enabled: required<boolean>() }),

  // Memory
  get_memory_status: command(answer<MemoryAgentStatus[]>(), {
    agentId: optional<string>(),
    deep: optional<boolean>(),
    autoIndex: optional<boolean>(),
    fix: optional<boolean>(),
  }),
  search_memory: command(answer<MemorySearchResults>(), {
    query: required<string>(),
    agentId: optional<string>(),
    maxResults: optional<number>(),
    minScore: optional<number>(),
  }),
  promote_memory: command(answer<MemoryPromotionPreview>(), {
    agentId: optional<string>(),
    apply: optional<boolean>(),
    limit: optional<number>(),
    minScore: optional<number>(),
    includePromoted: optional<boolean>(),
  }),
  explain_memory_promotion: command(answer<MemoryPromotionExplanation>(), {
    selector: required<string>(),
    agentId: optional<string>(),
    includePromoted: optional<boolean>(),
  }),
  read_memory_workspace_file: command(answer<MemoryKindFile>(), { kind: required<string>() }),
  read_memory_workspace_path: command(answer<MemoryPathFile>(), { path: required<string>() }),
  write_memory_workspace_path: command(answer<MemoryPathFile>(), {
    path: required<string>(),
    content: required<string>(),
  }),
  get_memory_workspace_overview: command(answer<MemoryWorkspaceOverview>()),
  index_memory: command(answer<IndexMemoryResult>(), { agentId: optional<string>(), force: optional<boolean>() }),
  repair_memory_plugin_config: command(text),
  set_memory_search_enabled: command(text, { enabled: required<boolean>() }),

  // System, folders and storage
  get_system_info: command(answer<SystemInfo>()),
  save_page_download: command(text, { fileName: required<string>(), text: required<string>() }),
  run_doctor: command(answer<DoctorCheck[]>()),
  run_security_scan: command(answer<SecurityIssue[]>()),
  fix_security_issues: command(answer<SecurityFixResult>(), { issueIds: required<string[]>() }),
  open_config_dir: command(text),
  open_directory: command(text, { path: required<string>() }),
  resolve_dialog_default_path: command(optionalText, { rawPath: required<string>(), directory: required<boolean>() }),
  get_storage_cleanup_overview: command(answer<StorageCleanupOverview>()),
  get_storage_media_overview: command(answer<StorageMediaOverview>()),
  clear_storage_cleanup_target: command(text, { target: required<string>() }),
  delete_storage_media_files: command(text, { relativePaths: required<string[]>() }),
  get_auto_start_enabled: command(flag),
  set_auto_start_enabled: command(text, { enabled: required<boolean>() }),

  // Versions and updates
  check_openclaw_installed: command(flag),
  get_client_version: command(text),
  get_openclaw_version: command(optionalText),
  check_openclaw_update: command(answer<OpenClawUpdateCheck>()),
  update_openclaw: command(answer<OperationResult>()),
  uninstall_openclaw: command(answer<OperationResult>(), { options: required<UninstallOptions>() }),
  check_client_update: command(answer<ClientUpdateCheck>()),
  download_client_update: command(answer<ClientDownloadResult>()),
  open_install_terminal: command(text, { installType: required<"nodejs" | "openclaw">() }),

  // Configuration, environment file, AI and channels
  get_config: command(answer<OpenClawConfig>()),
  get_config_issues: command(answer<ConfigIssues>()),
  save_config: command(text, { config: required<OpenClawConfig>() }),
  get_managed_file_lock_status: command(answer<ManagedFileLockStatus>()),
  get_env_value: command(optionalText, { key: required<string>() }),
  save_env_value: command(text, { key: required<string>(), value: required<string>() }),
  get_ai_providers: command(answer<LegacyProviderInfo[]>()),
  get_official_providers: command(answer<ProviderPreset[]>()),
  get_ai_config: command(answer<AiConfigOverview>(), { agentId: optional<string>() }),
  save_provider: command(text, {
    providerName: required<string>(),
    baseUrl: required<string>(),
    apiKey: optional<string | null>(),
    apiType: required<string>(),
    models: required<ModelConfig[]>(),
    agentId: optional<string>(),
  }),
  delete_provider: command(text, { providerName: required<string>() }),
  set_primary_model: command(text, { modelId: required<string>(), agentId: optional<string>() }),
  add_available_model: command(text, { modelId: required<string>() }),
  remove_available_model: command(text, { modelId: required<string>() }),
  sync_provider_api_key_to_all_agents: command(text, {
    providerName: required<string>(),
    apiKey: required<string>(),
    baseUrl: optional<string | null>(),
  }),
  test_ai_connection: command(answer<AiConnectionTestResult>(), { agentId: optional<string>() }),
  test_ai_model: command(answer<AiConnectionTestResult>(), {
    provider: required<string>(),
    model: required<string>(),
    agentId: optional<string>(),
  }),
  get_channels_config: command(answer<ChannelConfig[]>()),
  save_channel_config: command(text, { channel: required<ChannelConfig>() }),
  clear_channel_config: command(text, { channelId: required<string>() }),
  test_channel: command(answer<ChannelTestResult>(), {
    channelType: required<string>(),
    accountId: optional<string>(),
  }),
  approve_channel_pairing: command(answer<ChannelTestResult>(), {
    channelType: required<string>(),
    pairingCode: required<string>(),
    accountId: optional<string>(),
  }),
  check_feishu_plugin: command(answer<PluginStatus>()),
  install_feishu_plugin: command(text),
  check_weixin_plugin: command(answer<WeixinPluginStatus>()),
  install_weixin_plugin: command(text),
  check_dingtalk_plugin: command(answer<PluginStatus>()),
  install_dingtalk_plugin: command(text),
  check_qqbot_plugin: command(answer<PluginStatus>()),
  install_qqbot_plugin: command(text),
  /** Never resolves: its rejection names the command the user runs by hand. */
  start_channel_login: command(text, { channelType: required<string>() }),
  // The Feishu/Lark QR login
  start_feishu_qr_login: command(answer<FeishuQrStartResult>(), { domain: optional<string | null>() }),
  poll_feishu_qr_login: command(answer<FeishuQrPollResult>(), {
    deviceCode: required<string>(),
    domain: required<string>(),
    accountId: required<string>(),
    accountName: optional<string | null>(),
  }),
  start_weixin_qr_login: command(answer<WeixinQrStartResult>(), {
    accountId: optional<string | null>(),
    accountName: optional<string | null>(),
  }),
  poll_weixin_qr_login: command(answer<WeixinQrSession>(), { sessionKey: required<string>() }),
  submit_weixin_qr_verify_code: command(text, {
    sessionKey: required<string>(),
    verifyCode: required<string>(),
  }),
  cancel_weixin_qr_login: command(text, { sessionKey: required<string>() }),
  set_weixin_account_display_name: command(text, {
    accountId: required<string>(),
    accountName: required<string>(),
  }),

  // Skill installation and removal
  install_custom_skill: command(text, { source: required<string>(), sourceType: required<string>() }),
  install_skill: command(text, {
    skillId: required<string>(),
    packageName: optional<string | null>(),
    clawhubSlug: optional<string | null>(),
  }),
  uninstall_skill: command(text, { skillId: required<string>(), packageName: optional<string | null>() }),

  // Multimodal defaults and the built-in media scripts
  get_builtin_multimodal_catalog: command(answer<BuiltinMultimodalCatalog>()),
  save_media_defaults: command(text, {
    imageModel: optional<string>(),
    imageGenerationModel: optional<string>(),
    videoGenerationModel: optional<string>(),
    audioModel: optional<string>(),
    ttsProvider: optional<string>(),
    ttsModel: optional<string>(),
  }),

  // The skill list and settings
  get_skills_list: command(answer<SkillList>()),
  save_skill_config: command(text, {
    skillId: required<string>(),
    enabled: required<boolean>(),
    config: required<Record<string, unknown>>(),
    installMode: optional<string | null>(),
    packageName: optional<string | null>(),
  }),
};

export type CommandName = keyof typeof commands;

type ParamsOf<C extends CommandName> = (typeof commands)[C]["params"];
type ValueOf<P> = P extends Param<infer T> ? T : never;
type RequiredKeys<P> = { [K in keyof P]: P[K] extends Param<unknown, true> ? K : never }[keyof P];

/** The argument object of a call: required keys as given, optional ones may be left out or undefined. */
export type CommandArgs<C extends CommandName> = {
  [K in RequiredKeys<ParamsOf<C>>]: ValueOf<ParamsOf<C>[K]>;
} & {
  [K in Exclude<keyof ParamsOf<C>, RequiredKeys<ParamsOf<C>>>]?: ValueOf<ParamsOf<C>[K]>;
};

export type CommandAnswer<C extends CommandName> = (typeof commands)[C] extends CommandRow<Params, infer A> ? A : never;

/** The arguments after the command name: none for a command without keys, optional when no key is required. */
export type CallArgs<C extends CommandName> = [keyof ParamsOf<C>] extends [never]
  ? []
  : Record<never, never> extends CommandArgs<C>
    ? [args?: CommandArgs<C>]
    : [args: CommandArgs<C>];

/** A command's argument keys in the form the test host lists them. */
export function commandKeys(name: CommandName): Array<{ key: string; required: boolean }> {
  return Object.entries(commands[name].params as Params).map(([key, param]) => ({ key, required: param.required }));
}
