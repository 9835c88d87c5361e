// Answer records of the back-end commands: snake_case keys, optional fields
// present as null. Each interface is named after its back-end record and keeps
// its keys (types.contract.test.ts holds them to `quenlow-test-host --list-records`).

export interface GatewayStatus {
  running: boolean;
  pid: number | null;
  port: number;
  uptime_seconds: number | null;
  memory_mb: number | null;
  cpu_percent: number | null;
  /**
   * A restart (OpenClaw's own in place, or the manager's), a start not yet listening, a saved change
   * being taken up, or the failed restart of a saved change (the gateway down, `failure` saying why).
   */
  activity: "restarting" | "starting" | "applying" | "failed" | null;
  failure: string | null;
}

/** The params of the gateway socket's "connect" request, signed by the manager's device. */
export interface GatewayConnectParams {
  minProtocol: number;
  maxProtocol: number;
  client: {
    id: string;
    displayName: string;
    version: string;
    platform: string;
    deviceFamily: string;
    mode: string;
  };
  role: string;
  scopes: string[];
  caps: string[];
  /** Left out when the gateway token is empty. */
  auth?: { token: string };
  device: { id: string; publicKey: string; signature: string; signedAt: number; nonce: string };
  locale: string;
  userAgent: string;
}

export interface EnvironmentStatus {
  node_installed: boolean;
  node_version: string | null;
  node_version_ok: boolean;
  openclaw_installed: boolean;
  openclaw_version: string | null;
  config_dir_exists: boolean;
  ready: boolean;
  os: string;
}

export interface ClientUpdatePackage {
  kind: string | null;
  name: string | null;
  size: number | null;
  url: string | null;
  build_hash: string | null;
  platform: string | null;
  create_time: string | null;
  is_mandatory_update: boolean | null;
  remark: string | null;
}

export interface ClientUpdateCheck {
  update_available: boolean;
  current_version: string;
  latest_version: string | null;
  current_build_hash: string | null;
  latest_build_hash: string | null;
  same_version_build_update: boolean;
  package: ClientUpdatePackage | null;
  error: string | null;
}

export interface ClientDownloadResult {
  success: boolean;
  message: string;
  file_path: string | null;
  error: string | null;
}

export interface OperationResult {
  success: boolean;
  message: string;
  error: string | null;
}

/** One reason the installed OpenClaw release gives for refusing openclaw.json ("tools", "Unrecognized key: \"x\""). */
export interface ConfigIssue {
  path: string;
  message: string;
}

/** What the installed release says of openclaw.json as it stands; `checked` is false when no release could say. */
export interface ConfigIssues {
  checked: boolean;
  release: string | null;
  issues: ConfigIssue[];
}

/** The OpenClaw configuration document (openclaw.json) as the back end reads and writes it whole. */
export type OpenClawConfig = Record<string, unknown>;

export interface ManagedFileLockItem {
  path: string;
  exists: boolean;
  tracked: boolean;
  enforced: boolean;
  mechanism: string;
  detail: string;
}

export interface ManagedFileLockStatus {
  enabled: boolean;
  uses_privileged_helper: boolean;
  tracked_count: number;
  enforced_count: number;
  items: ManagedFileLockItem[];
}

export interface LogFileInfo {
  id: string;
  label: string;
  path: string;
  exists: boolean;
  size_bytes: number;
  last_modified_ms: number | null;
}

export interface LogPage {
  file: LogFileInfo;
  before_offset: number | null;
  next_before_offset: number | null;
  has_more: boolean;
  truncated: boolean;
  bytes_read: number;
  lines: string[];
}

export interface LogSearchResult {
  file: LogFileInfo;
  keyword: string;
  entries: string[];
  total_matches: number;
  truncated: boolean;
  /** An entry was cut to its first bytes, or older entries were left out, to keep the answer within its byte caps. */
  cut: boolean;
}

/** One chat session of an agent (list_chat_transcript_records); previews from the transcript's last 80 lines. */
export interface ChatTranscriptRecord {
  agent_id: string;
  session_key: string;
  session_id: string;
  transcript_path: string;
  updated_at: number | null;
  last_modified_ms: number | null;
  chat_type: string | null;
  user_preview: string | null;
  assistant_preview: string | null;
  searchable_text: string;
}

export interface ChatTranscriptPage {
  records: ChatTranscriptRecord[];
  offset: number;
  next_offset: number | null;
  has_more: boolean;
  total: number;
  /** One text per agent whose session database could not be read; every other agent's sessions are listed. */
  agent_errors: string[];
}

/** One user message with the assistant messages that answered it (list_chat_transcript_turns). */
export interface ChatTranscriptTurn {
  agent_id: string;
  session_key: string;
  session_id: string;
  transcript_path: string;
  updated_at: number | null;
  last_modified_ms: number | null;
  chat_type: string | null;
  turn_id: string;
  turn_index: number;
  turn_started_ms: number | null;
  turn_completed_ms: number | null;
  turn_timestamp_ms: number | null;
  user_text: string | null;
  assistant_text: string | null;
  searchable_text: string;
  /** The user or the assistant text was cut to its opening to keep the answer small. */
  truncated: boolean;
}

/** ChatTranscriptPage with `turns` in place of `records`. */
export interface ChatTranscriptTurnPage {
  turns: ChatTranscriptTurn[];
  offset: number;
  next_offset: number | null;
  has_more: boolean;
  total: number;
  agent_errors: string[];
}

/** One line of a session's trace file (get_chat_session_trace_events). */
export interface ChatTraceEvent {
  id: string;
  session_key: string;
  source: string;
  event_type: string;
  timestamp_ms: number | null;
  summary: string;
  text: string;
  /** Older events of the trace were left out before this one, the first of the answer. */
  older_left_out: boolean;
}

/** The argument `options` of uninstall_openclaw; its keys stay snake_case. */
export interface UninstallOptions {
  remove_node_runtime: boolean;
  remove_config_data: boolean;
}

export interface OpenClawUpdateCheck {
  update_available: boolean;
  action_kind: "upgrade" | "rollback" | "reinstall" | null;
  current_version: string | null;
  latest_version: string | null;
  error: string | null;
}

export interface ChannelTestResult {
  success: boolean;
  channel: string;
  message: string;
  error: string | null;
}

/** Whether a channel's OpenClaw plug-in is installed (check_feishu_plugin and its siblings). */
export interface PluginStatus {
  installed: boolean;
  version: string | null;
  plugin_name: string | null;
}

/** check_weixin_plugin: the plug-in status and the WeChat accounts the plug-in holds. */
export interface WeixinPluginStatus {
  installed: boolean;
  version: string | null;
  plugin_name: string | null;
  bound_account_ids: string[];
}

/** start_feishu_qr_login: the address to draw as a QR code and the codes the polls carry. */
export interface FeishuQrStartResult {
  qr_url: string;
  user_code: string;
  device_code: string;
  /** Seconds between polls (the page polls every max(interval, 3) s). */
  interval: number;
  /** Seconds until the registration lapses. */
  expire_in: number;
  domain: "feishu" | "lark";
}

/** poll_feishu_qr_login: one poll's verdict; "success" once the account is written. */
export interface FeishuQrPollResult {
  status: "pending" | "expired" | "denied" | "error" | "success";
  message: string;
  /** The domain of the last poll made ("lark" after a Lark tenant was polled again). */
  domain: "feishu" | "lark";
}

/** poll_weixin_qr_login: one WeChat QR login; `status` "pending", then "success" or "error". */
export interface WeixinQrSession {
  status: string;
  message: string;
  qr_url: string | null;
  requires_verify_code: boolean;
  account_id: string | null;
}

/** start_weixin_qr_login: the QR content to show and the session to poll. */
export interface WeixinQrStartResult {
  qr_url: string;
  session_key: string;
  message: string;
}

export interface SystemInfo {
  os: string;
  os_version: string;
  arch: string;
  openclaw_installed: boolean;
  openclaw_version: string | null;
  node_version: string | null;
  config_dir: string;
}

export interface DoctorCheck {
  name: string;
  passed: boolean;
  message: string;
  suggestion: string | null;
}

export type SecuritySeverity = "high" | "medium" | "low";

/** One finding of the security scan; only the missing gateway token is fixable. */
export interface SecurityIssue {
  id: string;
  title: string;
  description: string;
  severity: SecuritySeverity;
  fixable: boolean;
  fixed: boolean;
  category: string;
  detail: string | null;
}

export interface SecurityFixResult {
  success: boolean;
  message: string;
  fixed_ids: string[];
  failed_ids: string[];
  manual_instructions: string | null;
}

/** One suggested model of the built-in provider catalogue. */
export interface ModelPreset {
  id: string;
  name: string;
  description: string | null;
  context_window: number | null;
  max_tokens: number | null;
  input: string[];
  reasoning: boolean | null;
  /** Capability tags, given per model (not derived from `input`); camelCase like a configured model's. */
  managerTags: string[];
  recommended: boolean;
}

/** One provider of the built-in catalogue (get_official_providers). */
export interface ProviderPreset {
  id: string;
  name: string;
  icon: string;
  default_base_url: string | null;
  api_type: string;
  suggested_models: ModelPreset[];
  requires_api_key: boolean;
  docs_url: string | null;
}

/** The catalogue in the older shape of get_ai_providers. */
export interface LegacyModelInfo {
  id: string;
  name: string;
  description: string | null;
  recommended: boolean;
}

export interface LegacyProviderInfo {
  id: string;
  name: string;
  icon: string;
  default_base_url: string | null;
  models: LegacyModelInfo[];
  requires_api_key: boolean;
}

/** One model of a configured provider, as get_ai_config reads it. */
export interface ConfiguredModel {
  full_id: string;
  id: string;
  name: string;
  api_type: string | null;
  context_window: number | null;
  max_tokens: number | null;
  input: string[];
  reasoning: boolean | null;
  managerTags: string[];
  is_primary: boolean;
}

/** One member of `models.providers`, with the state of its API key. */
export interface ConfiguredProvider {
  name: string;
  base_url: string;
  api_type: string | null;
  auth_header: boolean | null;
  /** The stored key in plain text. */
  api_key: string | null;
  api_key_masked: string | null;
  has_api_key: boolean;
  models: ConfiguredModel[];
}

/** The AI side of openclaw.json: default and media models, providers, available models. */
export interface AiConfigOverview {
  primary_model: string | null;
  image_model: string | null;
  image_generation_model: string | null;
  video_generation_model: string | null;
  audio_model: string | null;
  tts_provider: string | null;
  tts_model: string | null;
  configured_providers: ConfiguredProvider[];
  available_models: string[];
}

/** The outcome of one real request to an AI provider (test_ai_model, test_ai_connection). */
export interface AiConnectionTestResult {
  success: boolean;
  provider: string;
  model: string;
  response: string | null;
  error: string | null;
  latency_ms: number | null;
  api_type: string | null;
  request_path: string | null;
}

/** One model as save_provider takes it. */
export interface ModelConfig {
  id: string;
  name: string;
  api: string | null;
  input: string[];
  managerTags: string[];
  contextWindow: number | null;
  maxTokens: number | null;
  reasoning: boolean;
  cost: null;
}

/** One channel account routed to an agent; a null account is the channel's default one. */
export interface AgentBinding {
  channel: string;
  accountId: string | null;
}

/** One agent as the agents page shows and edits it. */
export interface AgentConfig {
  id: string;
  name: string;
  emoji: string;
  theme: string | null;
  workspace: string;
  agentDir: string | null;
  model: string | null;
  isDefault: boolean;
  sandboxMode: string;
  toolsProfile: string | null;
  toolsAllow: string[];
  toolsDeny: string[];
  bindings: AgentBinding[];
  mentionPatterns: string[];
  subagentAllow: string[];
}

/** One bootstrap file of an agent's workspace: `exists` is true when anything is at `path`. */
export interface BootstrapFileInfo {
  name: string;
  exists: boolean;
  path: string;
}

/** One bootstrap file opened; `content` is empty when the file does not exist. */
export interface BootstrapFileContent {
  name: string;
  exists: boolean;
  path: string;
  content: string;
}

/** One messaging channel with its section of the configuration (get_channels_config). */
export interface ChannelConfig {
  id: string;
  channel_type: string;
  enabled: boolean;
  config: Record<string, unknown>;
}

// The built-in media scripts' routes (get_builtin_multimodal_catalog).
export interface MediaScriptPreset {
  id: string;
  label: string;
  provider: "zhipu" | "mimo" | "qwen" | "doubao";
  capability: "image" | "video" | "audio";
  /** Full path of the route's launcher. */
  command: string;
}

export interface BuiltinMultimodalCatalog {
  presets: MediaScriptPreset[];
}

// OpenClaw's own answers, passed on as it printed them (the cron commands and
// the status, search and promotion of memory): camelCase keys, a member absent
// when OpenClaw leaves it out. Each interface names the members a page reads;
// the rest of OpenClaw's object comes along unnamed (a raw view shows it), and
// a member OpenClaw gives null or another type than named comes as printed.

// Scheduled jobs (list_cron_jobs, add_/update_cron_job, set_cron_job_enabled).
export interface CronSchedule {
  /** "cron", "every" or "at". */
  kind?: string | null;
  /** The expression; older job records name it `cron`. */
  expr?: string | null;
  cron?: string | null;
  everyMs?: number | null;
  /** A one-off's time as ISO 8601 text (what both releases print); `atMs` where a record gives that instead. */
  at?: string | null;
  atMs?: number | null;
  /** An IANA time zone. */
  tz?: string | null;
}

/** What a run does; the job's top-level members of the same names come first where present. */
export interface CronPayload {
  /** "agentTurn", "systemEvent" or the release's own "heartbeat". */
  kind?: string | null;
  message?: string | null;
  text?: string | null;
  lightContext?: boolean | null;
  model?: string | null;
  thinking?: string | null;
  toolsAllow?: string[] | null;
}

export interface CronDelivery {
  /** "none", "announce" or another value. */
  mode?: string | null;
  channel?: string | null;
  to?: string | null;
  bestEffort?: boolean | null;
}

export interface CronJobState {
  /** Set while a run is under way. */
  runningAtMs?: number | null;
  lastStatus?: string | null;
  nextRunAtMs?: number | null;
  lastRunAtMs?: number | null;
  /** OpenClaw's own text of the last run's failure. */
  lastError?: string | null;
}

export interface CronJob {
  id?: string | null;
  name?: string | null;
  /** Only false means switched off. */
  enabled?: boolean | null;
  /** Set on the jobs a release declares itself. */
  declarationKey?: string | null;
  schedule?: CronSchedule | null;
  payload?: CronPayload | null;
  agentId?: string | null;
  /** "isolated", "current" or "main". */
  sessionTarget?: string | null;
  delivery?: CronDelivery | null;
  lightContext?: boolean | null;
  model?: string | null;
  thinking?: string | null;
  tools?: string[] | null;
  state?: CronJobState | null;
}

export interface CronJobList {
  jobs?: CronJob[] | null;
}

/** A finished run as both releases print it: `runAtMs`, `durationMs` and `ts`; `startedAtMs`/`finishedAtMs` first where given. */
export interface CronRun {
  runId?: string | null;
  /** "ok", "error", "skipped" and the release's other words. */
  status?: string | null;
  startedAtMs?: number | null;
  finishedAtMs?: number | null;
  runAtMs?: number | null;
  durationMs?: number | null;
  ts?: number | null;
  summary?: string | null;
  error?: string | null;
  /** Any JSON value. */
  result?: unknown;
}

/** Both releases name the runs `entries`; `runs` is read first where a release gives it. */
export interface CronRunHistory {
  runs?: CronRun[] | null;
  entries?: CronRun[] | null;
}

export interface CronRemoval {
  ok?: boolean | null;
  removed?: boolean | null;
}

/** A run asked only when due says whether it ran; a forced one that it was queued. */
export interface CronRunRequest {
  ok?: boolean | null;
  ran?: boolean | null;
  reason?: string | null;
  /** The id the run's entry in the history will carry. */
  runId?: string | null;
}

// Memory status, search and promotion (get_memory_status, search_memory,
// promote_memory, explain_memory_promotion).
export interface MemoryIndexCustom {
  /** "fts-only" while no embedding provider can be used. */
  searchMode?: string | null;
  providerUnavailableReason?: string | null;
}

export interface MemoryIndexState {
  files?: number | null;
  chunks?: number | null;
  dirty?: boolean | null;
  custom?: MemoryIndexCustom | null;
}

export interface MemoryScan {
  totalFiles?: number | null;
}

export interface MemoryEmbeddingProbe {
  ok?: boolean | null;
}

/** One agent workspace of the memory status. */
export interface MemoryAgentStatus {
  agentId?: string | null;
  agentName?: string | null;
  status?: MemoryIndexState | null;
  scan?: MemoryScan | null;
  embeddingProbe?: MemoryEmbeddingProbe | null;
}

/** A search result or a promotion candidate, by the members the page titles, shows and scores it. */
export interface MemoryItem {
  title?: string | null;
  key?: string | null;
  path?: string | null;
  id?: string | null;
  selector?: string | null;
  snippet?: string | null;
  text?: string | null;
  content?: string | null;
  preview?: string | null;
  summary?: string | null;
  excerpt?: string | null;
  score?: number | null;
  finalScore?: number | null;
}

/** Both releases name the results `results`; the page takes the first list among these. */
export interface MemorySearchResults {
  results?: MemoryItem[] | null;
  hits?: MemoryItem[] | null;
  items?: MemoryItem[] | null;
  matches?: MemoryItem[] | null;
  memories?: MemoryItem[] | null;
}

/** Both releases name the candidates `candidates`; the page takes the first list among these. */
export interface MemoryPromotionPreview {
  candidates?: MemoryItem[] | null;
  items?: MemoryItem[] | null;
  promotions?: MemoryItem[] | null;
  results?: MemoryItem[] | null;
}

/** The candidate with the thresholds it passes or misses; the page shows it whole. */
export interface MemoryPromotionExplanation {
  candidate?: MemoryItem | null;
}

// The memory page: index_memory's answer and the memory files of the agents'
// workspaces (get_memory_workspace_overview, read_/write_memory_workspace_*).
export interface IndexMemoryResult {
  force: boolean;
  message: string;
}

export interface MemoryFileEntry {
  agentId: string;
  agentName: string;
  /** "root" (MEMORY.md, the dreaming journal), "dreaming" or "memory". */
  category: "root" | "dreaming" | "memory";
  exists: boolean;
  name: string;
  /** Full path, as the path commands take it. */
  path: string;
  /** "MEMORY.md", "DREAMS.md", "memory/2025-01-02.md", ... */
  relativePath: string;
  workspacePath: string;
}

export interface MemoryWorkspaceEntry {
  agentId: string;
  agentName: string;
  files: MemoryFileEntry[];
  memoryDir: string;
  workspacePath: string;
}

export interface MemoryDreamingSettings {
  enabled: boolean;
  frequency: string;
}

export interface MemoryWorkspaceSummary {
  configDir: string;
  /** Every workspace's files, workspace after workspace. */
  files: MemoryFileEntry[];
  workspaceCount: number;
}

export interface MemoryWorkspaceOverview {
  dreaming: MemoryDreamingSettings;
  workspace: MemoryWorkspaceSummary;
  workspaces: MemoryWorkspaceEntry[];
}

/** A memory file of the default workspace read by kind ("memory" or "dreams"). */
export interface MemoryKindFile {
  agentId: string;
  agentName: string;
  content: string;
  exists: boolean;
  kind: string;
  path: string;
  workspacePath: string;
}

/** A workspace file read or written by path. */
export interface MemoryPathFile {
  content: string;
  exists: boolean;
  kind: "workspace";
  path: string;
}

// Skills (get_skills_list): one merged row per skill OpenClaw or the manager knows.
export interface SkillSelectOption {
  value: string;
  label: string;
}

/** One field of a skill's settings form; `field_type` "select", "password", "toggle", "number" or plain text. */
export interface SkillConfigField {
  key: string;
  label: string;
  field_type: string;
  placeholder: string | null;
  options: SkillSelectOption[] | null;
  required: boolean;
  default_value: string | null;
  help_text: string | null;
}

export interface SkillListItem {
  id: string;
  name: string;
  description: string;
  icon: string;
  /** "builtin", "official", "community" or "custom". */
  source: string;
  version: string | null;
  author: string | null;
  package_name: string | null;
  clawhub_slug: string | null;
  /** "bundled", "local" or null. */
  install_mode: string | null;
  installed: boolean;
  enabled: boolean;
  config_fields: SkillConfigField[];
  config_values: Record<string, unknown>;
  docs_url: string | null;
  category: string | null;
}

/** The list, and why OpenClaw did not list its own skills (then only the local ones are there). */
export interface SkillList {
  skills: SkillListItem[];
  openclaw_error: string | null;
}

// The settings page's storage section (get_storage_cleanup_overview,
// get_storage_media_overview).
/** One row of the storage overview; `id` is what clear_storage_cleanup_target takes for the rows with `canClear`. */
export interface StorageCleanupItem {
  id:
    | "logs"
    | "package-cache"
    | "temp-files"
    | "download-temp"
    | "skills-overview"
    | "memory-overview"
    | "media-overview"
    | "workspace-overview";
  title: string;
  description: string;
  /** The folder the row names. */
  path: string;
  sizeBytes: number;
  entryCount: number;
  canClear: boolean;
  recommended: boolean;
  recommendation: string;
  /** Unix milliseconds of the newest known change, or null. */
  lastUpdatedMs: number | null;
}

export interface StorageCleanupOverview {
  configDir: string;
  tempDir: string;
  /** The bytes the clearable rows free together (partial downloads counted once). */
  totalReclaimableBytes: number;
  /** Eight rows in a fixed order. */
  items: StorageCleanupItem[];
}

/** One file below the media folder; `id` equals `relativePath` ("photos/2025/cat.png"). */
export interface MediaFileEntry {
  id: string;
  name: string;
  relativePath: string;
  /** The folder part of `relativePath`, or "根目录". */
  directory: string;
  category: "图片" | "视频" | "音频" | "文档" | "压缩包" | "其他";
  /** Lower case; empty when the name has none. */
  extension: string;
  sizeBytes: number;
  modifiedMs: number | null;
}

export interface StorageMediaOverview {
  rootPath: string;
  totalSizeBytes: number;
  fileCount: number;
  /** Largest first, then newest first, then by relative path. */
  files: MediaFileEntry[];
}
