// What the page's record types say beyond the back end's listing, merged into
// types.ts by scripts/generate-bridge-types.ts (import the types from there):
// doc comments, and the narrowings the back end cannot express: a text given
// as the words it takes, any JSON value given a shape. Each interface narrows
// the back-end record of its name, key by key (keys it leaves out keep the
// back end's type); the generator refuses a key the back end lacks and a type
// that is no narrowing (a null added or dropped, a text for a number). Type
// aliases are the page's own types, for what the back end sends as any JSON
// value, and types.ts passes them on. An interface that only documents a
// record stays empty.
/* eslint-disable @typescript-eslint/no-empty-object-type */

export interface GatewayStatus {
  /**
   * A restart (OpenClaw's own in place, or the manager's), a start not yet listening, a saved change
   * being taken up, or a failure (`failure` saying why, `failure_cause` what failed).
   */
  activity: "restarting" | "starting" | "applying" | "failed" | null;
  /**
   * With "failed": the restart a saved change needed ("save"), a restart in place that does not
   * listen again ("restart"), a launched gateway that never listened ("start"), or another
   * program holding the gateway's port ("port").
   */
  failure_cause: "save" | "restart" | "start" | "port" | null;
  /** The port openclaw.json names while the manager's gateway listens on another (`port`). */
  configured_port: number | null;
  /**
   * Whether the manager launched the gateway that runs or restarts (its output is in gateway.log and
   * gateway.err.log); false for one started elsewhere, null when none is known.
   */
  launched: boolean | null;
}

/** The params of the gateway socket's "connect" request, signed by the manager's device. */
export type GatewayConnectParams = {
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
};

/** One reason the installed OpenClaw release gives for refusing openclaw.json ("tools", "Unrecognized key: \"x\""). */
export interface ConfigIssue {}

/**
 * What the installed release says of openclaw.json as it stands; `checked` is false when no release could say, and
 * `unchecked` then says why where the release was to judge and could not.
 */
export interface ConfigIssues {}

/** The OpenClaw configuration document (openclaw.json) as the back end reads and writes it whole. */
export type OpenClawConfig = Record<string, unknown>;

export interface LogSearchResult {
  /** An entry was cut to its first bytes, or older entries were left out, to keep the answer within its byte caps. */
  cut: boolean;
}

/** One chat session of an agent (list_chat_transcript_records); previews from the transcript's last 80 lines. */
export interface ChatTranscriptRecord {}

export interface ChatTranscriptPage {
  /** One text per agent whose session database could not be read; every other agent's sessions are listed. */
  agent_errors: string[];
}

/** One user message with the assistant messages that answered it (list_chat_transcript_turns). */
export interface ChatTranscriptTurn {
  /** The user or the assistant text was cut to its opening to keep the answer small. */
  truncated: boolean;
}

/** ChatTranscriptPage with `turns` in place of `records`. */
export interface ChatTranscriptTurnPage {}

/** One line of a session's trace file (get_chat_session_trace_events). */
export interface ChatTraceEvent {
  /** Older events of the trace were left out before this one, the first of the answer. */
  older_left_out: boolean;
}

/** The argument `options` of uninstall_openclaw; its keys stay snake_case. */
export interface UninstallOptions {}

export interface OpenClawUpdateCheck {
  action_kind: "upgrade" | "rollback" | "reinstall" | null;
}

/** Whether a channel's OpenClaw plug-in is installed (check_feishu_plugin and its siblings). */
export interface PluginStatus {}

/** check_weixin_plugin: the plug-in status and the WeChat accounts the plug-in holds. */
export interface WeixinPluginStatus {}

/** start_feishu_qr_login: the address to draw as a QR code and the codes the polls carry. */
export interface FeishuQrStartResult {
  /** Seconds between polls (the page polls every max(interval, 3) s). */
  interval: number;
  /** Seconds until the registration lapses. */
  expire_in: number;
  domain: "feishu" | "lark";
}

/** poll_feishu_qr_login: one poll's verdict; "success" once the account is written. */
export interface FeishuQrPollResult {
  status: "pending" | "expired" | "denied" | "error" | "success";
  /** The domain of the last poll made ("lark" after a Lark tenant was polled again). */
  domain: "feishu" | "lark";
}

/** poll_weixin_qr_login: one WeChat QR login; `status` "pending", then "success" or "error". */
export interface WeixinQrSession {}

/** start_weixin_qr_login: the QR content to show and the session to poll. */
export interface WeixinQrStartResult {}

export type SecuritySeverity = "high" | "medium" | "low";

/** One finding of the security scan; only the missing gateway token is fixable. */
export interface SecurityIssue {
  severity: SecuritySeverity;
}

/** One suggested model of the built-in provider catalogue. */
export interface ModelPreset {
  /** Capability tags, given per model (not derived from `input`); camelCase like a configured model's. */
  managerTags: string[];
}

/** One provider of the built-in catalogue (get_official_providers). */
export interface ProviderPreset {}

/** The catalogue in the older shape of get_ai_providers. */
export interface LegacyModelInfo {}

/** One model of a configured provider, as get_ai_config reads it. */
export interface ConfiguredModel {}

/** One member of `models.providers`, with the state of its API key. */
export interface ConfiguredProvider {
  /** The stored key in plain text. */
  api_key: string | null;
}

/** The AI side of openclaw.json: default and media models, providers, available models. */
export interface AiConfigOverview {}

/** The outcome of one real request to an AI provider (test_ai_model, test_ai_connection). */
export interface AiConnectionTestResult {}

/** One model as save_provider takes it. */
export type ModelConfig = {
  id: string;
  name: string;
  api: string | null;
  input: string[];
  managerTags: string[];
  contextWindow: number | null;
  maxTokens: number | null;
  reasoning: boolean;
  cost: null;
};

/** One channel account routed to an agent; a null account is the channel's default one. */
export interface AgentBinding {}

/** One agent as the agents page shows and edits it. */
export interface AgentConfig {}

/** One bootstrap file of an agent's workspace: `exists` is true when anything is at `path`. */
export interface BootstrapFileInfo {}

/** One bootstrap file opened; `content` is empty when the file does not exist. */
export interface BootstrapFileContent {}

/** One messaging channel with its section of the configuration (get_channels_config). */
export interface ChannelConfig {}

export interface MediaScriptPreset {
  provider: "zhipu" | "mimo" | "qwen" | "doubao";
  capability: "image" | "video" | "audio";
  /** Full path of the route's launcher. */
  command: string;
}

export interface CronSchedule {
  /** "cron", "every" or "at". */
  kind?: string | null;
  /** The expression; older job records name it `cron`. */
  expr?: string | null;
  /** A one-off's time as ISO 8601 text (what both releases print); `atMs` where a record gives that instead. */
  at?: string | null;
  /** An IANA time zone. */
  tz?: string | null;
}

/** What a run does; the job's top-level members of the same names come first where present. */
export interface CronPayload {
  /** "agentTurn", "systemEvent" or the release's own "heartbeat". */
  kind?: string | null;
}

export interface CronDelivery {
  /** "none", "announce" or another value. */
  mode?: string | null;
}

export interface CronJobState {
  /** Set while a run is under way. */
  runningAtMs?: number | null;
  /** OpenClaw's own text of the last run's failure. */
  lastError?: string | null;
}

export interface CronJob {
  /** Only false means switched off. */
  enabled?: boolean | null;
  /** Set on the jobs a release declares itself. */
  declarationKey?: string | null;
  /** "isolated", "current" or "main". */
  sessionTarget?: string | null;
}

/** A finished run as both releases print it: `runAtMs`, `durationMs` and `ts`; `startedAtMs`/`finishedAtMs` first where given. */
export interface CronRun {
  /** "ok", "error", "skipped" and the release's other words. */
  status?: string | null;
  /** Any JSON value. */
  result?: unknown;
}

/** Both releases name the runs `entries`; `runs` is read first where a release gives it. */
export interface CronRunHistory {}

/** A run asked only when due says whether it ran; a forced one that it was queued. */
export interface CronRunRequest {
  /** The id the run's entry in the history will carry. */
  runId?: string | null;
}

export interface MemoryIndexCustom {
  /** "fts-only" while no embedding provider can be used. */
  searchMode?: string | null;
}

/** One agent workspace of the memory status. */
export interface MemoryAgentStatus {}

/** A search result or a promotion candidate, by the members the page titles, shows and scores it. */
export interface MemoryItem {}

/** Both releases name the results `results`; the page takes the first list among these. */
export interface MemorySearchResults {}

/** Both releases name the candidates `candidates`; the page takes the first list among these. */
export interface MemoryPromotionPreview {}

/** The candidate with the thresholds it passes or misses; the page shows it whole. */
export interface MemoryPromotionExplanation {}

export interface MemoryFileEntry {
  /** "root" (MEMORY.md, the dreaming journal), "dreaming" or "memory". */
  category: "root" | "dreaming" | "memory";
  /** Full path, as the path commands take it. */
  path: string;
  /** "MEMORY.md", "DREAMS.md", "memory/2025-01-02.md", ... */
  relativePath: string;
}

export interface MemoryWorkspaceSummary {
  /** Every workspace's files, workspace after workspace. */
  files: MemoryFileEntry[];
}

/** A memory file of the default workspace read by kind ("memory" or "dreams"). */
export interface MemoryKindFile {}

/** A workspace file read or written by path. */
export interface MemoryPathFile {
  kind: "workspace";
}

/** One field of a skill's settings form; `field_type` "select", "password", "toggle", "number" or plain text. */
export interface SkillConfigField {}

export interface SkillListItem {
  /** "builtin", "official", "community" or "custom". */
  source: string;
  /** "bundled", "local" or null. */
  install_mode: string | null;
  config_values: Record<string, unknown>;
}

/** The list, and why OpenClaw did not list its own skills (then only the local ones are there). */
export interface SkillList {}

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
  /** The folder the row names. */
  path: string;
  /** Unix milliseconds of the newest known change, or null. */
  lastUpdatedMs: number | null;
}

export interface StorageCleanupOverview {
  /** The bytes the clearable rows free together (partial downloads counted once). */
  totalReclaimableBytes: number;
  /** Eight rows in a fixed order. */
  items: StorageCleanupItem[];
}

/** One file below the media folder; `id` equals `relativePath` ("photos/2025/cat.png"). */
export interface MediaFileEntry {
  /** The folder part of `relativePath`, or "根目录". */
  directory: string;
  category: "图片" | "视频" | "音频" | "文档" | "压缩包" | "其他";
  /** Lower case; empty when the name has none. */
  extension: string;
}

export interface StorageMediaOverview {
  /** Largest first, then newest first, then by relative path. */
  files: MediaFileEntry[];
}
