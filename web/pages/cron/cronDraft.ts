// The scheduled-task form and the texts the job cards show, as pure functions
// over OpenClaw's job records (every field optional: the shape is OpenClaw's).

import { splitToolList, type ToolChoiceGroup, toolCatalog, toolGroupCatalog } from "../../frame/toolCatalog";
import type { CommandArgs } from "../../lib/commands";
import type { BadgeTone } from "../../frame/ui/StatusBadge";
import type { CronJob, CronRun, CronSchedule } from "../../lib/types";

export interface CronJobForm {
  name: string;
  scheduleKind: string;
  scheduleValue: string;
  tz: string;
  message: string;
  agentId: string;
  sessionTarget: string;
  noDeliver: boolean;
  announce: boolean;
  channel: string;
  destination: string;
  bestEffortDeliver: boolean;
  lightContext: boolean;
  model: string;
  thinking: string;
  tools: string;
}

export const cronFormDefaults: CronJobForm = {
  name: "",
  scheduleKind: "cron",
  scheduleValue: "0 9 * * *",
  tz: "",
  message: "",
  agentId: "",
  sessionTarget: "isolated",
  // Without this the release announces every run to the last chat channel.
  noDeliver: true,
  announce: false,
  channel: "",
  destination: "",
  bestEffortDeliver: false,
  lightContext: false,
  model: "",
  thinking: "",
  tools: "",
};

export const cronSchedulePresets = [
  { label: "每 5 分钟", value: "*/5 * * * *" },
  { label: "每 15 分钟", value: "*/15 * * * *" },
  { label: "每天 09:00", value: "0 9 * * *" },
  { label: "每天 18:00", value: "0 18 * * *" },
  { label: "每周一 09:00", value: "0 9 * * 1" },
] as const;

export const thinkingLevels = ["off", "minimal", "low", "medium", "high", "xhigh"] as const;

export const commonTimeZones = [
  "UTC",
  "Asia/Shanghai",
  "Asia/Tokyo",
  "Asia/Singapore",
  "Europe/London",
  "Europe/Berlin",
  "America/Los_Angeles",
  "America/New_York",
  "Australia/Sydney",
] as const;

export const scheduleKinds = [
  { kind: "cron", label: "Cron" },
  { kind: "every", label: "固定间隔" },
  { kind: "at", label: "单次执行" },
] as const;

export const sessionTargets = ["main", "isolated", "current"] as const;

export function schedulePlaceholder(kind: string): string {
  if (kind === "every") return "例如：10m / 1h";
  // A date to come, as the one the field asks for.
  if (kind === "at") return `例如：${new Date().getFullYear() + 1}-05-01 09:00`;
  return "例如：0 9 * * *";
}

export function scheduleHint(kind: string): string {
  if (kind === "every") return "使用持续时间，例如 `10m`、`1h`。";
  if (kind === "at") return "输入单次执行时间；无时区偏移时可配合下方时区使用。";
  return "Cron 表达式示例：`0 9 * * *` 表示每天 09:00 执行。";
}

/** A job the release declares itself (its heartbeat, a plug-in's maintenance): shown, never changed. */
export function isSystemJob(job: CronJob): boolean {
  return Boolean(job.declarationKey) || job.payload?.kind === "heartbeat";
}

export function formatCronTime(ms: number | undefined | null): string {
  if (!ms) return "暂无";
  return new Date(ms).toLocaleString("zh-CN", { hour12: false });
}

export function scheduleKindLabel(kind: string | null | undefined): string {
  if (kind === "every") return "固定间隔";
  if (kind === "at") return "单次执行";
  return "Cron";
}

function expression(schedule: CronSchedule): string | null | undefined {
  return schedule.expr ?? schedule.cron;
}

/** A one-off's time as OpenClaw printed it: its ISO text, else `atMs` as ISO text; empty when neither is set. */
function oneOffText(schedule: CronSchedule): string {
  const text = schedule.at?.trim();
  if (text) return text;
  return schedule.atMs ? new Date(schedule.atMs).toISOString() : "";
}

/**
 * A one-off's time as a user types it ("2026-12-18 15:30", seconds only when there are some), read in
 * `zone`: the job's own zone, else the user's. Its text as printed when it is no time or the zone is
 * unknown here.
 */
export function oneOffFormText(schedule: CronSchedule, zone: string): string {
  const text = oneOffText(schedule);
  const ms = Date.parse(text);
  if (!zone || !Number.isFinite(ms)) return text;
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    }).formatToParts(ms);
  } catch {
    return text;
  }
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((each) => each.type === type)?.value ?? "";
  const seconds = part("second") === "00" ? "" : `:${part("second")}`;
  return `${part("year")}-${part("month")}-${part("day")} ${part("hour")}:${part("minute")}${seconds}`;
}

export function scheduleSummary(schedule: CronSchedule | null | undefined): string {
  if (!schedule) return "未识别的调度配置";
  const expr = expression(schedule);
  if (schedule.kind === "cron" && expr) return schedule.tz ? `${expr} (${schedule.tz})` : expr;
  if (schedule.kind === "every" && typeof schedule.everyMs === "number") {
    return `每 ${Math.round(schedule.everyMs / 60000)} 分钟`;
  }
  const at = schedule.kind === "at" ? oneOffText(schedule) : "";
  if (at) {
    const ms = Date.parse(at);
    return `单次 ${Number.isFinite(ms) ? formatCronTime(ms) : at}`;
  }
  return expr || "未识别的调度配置";
}

export function deliverySummary(delivery: CronJob["delivery"]): string {
  if (delivery?.mode !== "announce") return "内部运行";
  const target = delivery.to ? ` / ${delivery.to}` : "";
  return `announce · ${delivery.channel || "last"}${target}`;
}

export function jobMessage(job: CronJob): string {
  return job.payload?.message ?? job.payload?.text ?? "无任务消息";
}

export function jobTools(job: CronJob): string[] {
  const tools = job.tools ?? job.payload?.toolsAllow;
  return Array.isArray(tools) ? tools : [];
}

export const jobModel = (job: CronJob) => job.model ?? job.payload?.model ?? "";
export const jobThinking = (job: CronJob) => job.thinking ?? job.payload?.thinking ?? "";
export const jobLightContext = (job: CronJob) => (job.lightContext ?? job.payload?.lightContext) === true;

export type BadgeState = { text: string; tone: BadgeTone };

const failedRunWords = new Set(["error", "failed", "timeout", "aborted", "cancelled"]);

/** A run's result by what it means: only a run that went through is green. */
export function runStatusTone(status: string | null | undefined): BadgeTone {
  const word = status?.trim().toLowerCase() ?? "";
  if (word === "ok" || word === "success") return "success";
  if (failedRunWords.has(word)) return "danger";
  if (word === "skipped") return "warning";
  return "neutral";
}

export function statusBadge(job: CronJob): BadgeState {
  if (job.state?.runningAtMs) return { text: "运行中", tone: "warning" };
  if (job.enabled === false) return { text: "已停用", tone: "neutral" };
  const last = job.state?.lastStatus;
  return last ? { text: last, tone: runStatusTone(last) } : { text: "已启用", tone: "success" };
}

/**
 * When a run began and ended. The releases print a finished run's start
 * (`runAtMs`), its length (`durationMs`) and when it was recorded (`ts`);
 * `startedAtMs` and `finishedAtMs` come first where a record has them.
 */
export function runTimes(run: CronRun): { start: number | null; end: number | null } {
  const start = run.startedAtMs ?? run.runAtMs ?? null;
  if (run.finishedAtMs) return { start, end: run.finishedAtMs };
  if (run.runAtMs && typeof run.durationMs === "number") return { start, end: run.runAtMs + run.durationMs };
  return { start, end: run.ts ?? null };
}

// OpenClaw's failure texts a user meets most, each with what it means and
// what to do about it. OpenClaw's own text always stays beside it.
const failureReasons: ReadonlyArray<[RegExp, (match: RegExpMatchArray) => string]> = [
  [
    /Delivering to (.+?) requires target/i,
    (m) => `投递到 ${m[1]} 需要投递目标（如 chatId）：请在任务的“投递目标”中填写，或改为仅内部运行。`,
  ],
  [/Delivering to (.+?) is not supported/i, (m) => `不支持投递到 ${m[1]}：请换一个投递渠道，或改为仅内部运行。`],
  [
    /Channel is required|no configured channels|Unsupported channel/i,
    () => "没有可用的投递渠道：请先在渠道页面配置该渠道，或改为仅内部运行。",
  ],
  [/timed out|timeout/i, () => "任务运行超时，OpenClaw 已将其终止。"],
  [
    /No API key found|authentication source|api[ _-]?key|unauthori[sz]ed|\b401\b/i,
    () => "模型服务未完成认证：请在 AI 模型页面为该提供方填写有效的 API Key。",
  ],
  [
    /Unknown model|model[^.]*not (found|available|supported)|rate limit|\b429\b|overloaded|FailoverError/i,
    () => "模型调用失败：请检查模型名称、额度和网络后重试。",
  ],
];

/** A run's failure said in Chinese; a text without a known cause gets the general sentence. */
export function failureReason(text: string, status?: string | null): string {
  for (const [pattern, say] of failureReasons) {
    const match = text.match(pattern);
    if (match) return say(match);
  }
  return runStatusTone(status) === "warning"
    ? "本次运行被跳过，原因见下方 OpenClaw 原文。"
    : "任务运行失败，原因见下方 OpenClaw 原文。";
}

// OpenClaw's refusal of a one-off time already gone, in English with the times in UTC, as both
// releases word it: "schedule.at is in the past: <ISO> (N minutes ago). Current time: <ISO>".
const pastOneOff = /schedule\.at is in the past: (\S+) \((\d+) minutes? ago\)[^\n]*/;

function minutesText(minutes: number): string {
  if (minutes < 60) return `${minutes} 分钟`;
  const rest = minutes % 60;
  return rest ? `${Math.floor(minutes / 60)} 小时 ${rest} 分钟` : `${Math.floor(minutes / 60)} 小时`;
}

/**
 * A create's or edit's refusal as the user reads it: a one-off time already gone is said in Chinese with
 * the time in `zone` (the zone the job's time is read in), OpenClaw's line after it; any other text as it is.
 */
export function describeSaveError(text: string, zone: string): string {
  const match = text.replaceAll("\\n", "\n").match(pastOneOff);
  if (!match) return text;
  const [line, at, minutes] = match;
  const shown = oneOffFormText({ at }, zone);
  const where = shown === at ? "" : `（${zone}）`;
  return `单次执行时间 ${shown}${where} 已过去 ${minutesText(Number(minutes))}，请填写一个将来的时间。\nOpenClaw: ${line.trim()}`;
}

/** The zone a form's one-off time is read in: its own, else the user's. */
export const formZone = (form: CronJobForm, localZone: string): string => form.tz.trim() || localZone;

/** A back-end error text made readable: the gateway sentence, else the first "Error:" line, else the first line. */
export function describeCronError(text: string): string {
  const lines = text
    .replaceAll("\\n", "\n")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("Config warnings:") && !line.startsWith("- plugins.entries."));
  if (lines.some((line) => line.includes("无法连接本地 Gateway") || line.includes("gateway closed"))) {
    return "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";
  }
  return lines.find((line) => line.startsWith("Error:")) ?? lines[0] ?? text;
}

export function jobToForm(job: CronJob, localZone = browserTimeZone()): CronJobForm {
  const schedule = job.schedule ?? {};
  const kind = schedule.kind === "every" || schedule.kind === "at" ? schedule.kind : "cron";
  let scheduleValue = "";
  if (kind === "every") {
    if (typeof schedule.everyMs === "number") scheduleValue = `${Math.max(1, Math.round(schedule.everyMs / 60000))}m`;
  } else if (kind === "at") {
    // As the user typed it, in the zone the edit sends with it (the job's, else the user's): an edit
    // that keeps it sends the same moment.
    scheduleValue = oneOffFormText(schedule, schedule.tz?.trim() || localZone);
  } else {
    scheduleValue = expression(schedule) ?? "";
  }
  const message = job.payload?.message ?? job.payload?.text ?? "";
  const session = job.sessionTarget === "current" || job.sessionTarget === "main" ? job.sessionTarget : "isolated";
  return {
    name: job.name ?? "",
    scheduleKind: kind,
    scheduleValue,
    tz: schedule.tz ?? "",
    message: message === "无任务消息" ? "" : message,
    agentId: job.agentId ?? "",
    sessionTarget: session,
    noDeliver: job.delivery?.mode === "none",
    announce: job.delivery?.mode === "announce",
    channel: job.delivery?.channel ?? "",
    destination: job.delivery?.to ?? "",
    bestEffortDeliver: job.delivery?.bestEffort === true,
    lightContext: jobLightContext(job),
    model: jobModel(job),
    thinking: jobThinking(job),
    tools: jobTools(job).join(","),
  };
}

const trimmedOrNull = (value: string) => value.trim() || null;

/** The user's own IANA time zone, empty when the web view cannot tell. */
export function browserTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    return "";
  }
}

/**
 * A kind button: the one-off mode starts empty (no cron expression or interval
 * is a time); the other kinds keep the value.
 */
export function withScheduleKind(form: CronJobForm, kind: string): CronJobForm {
  const fresh = kind === "at" && form.scheduleKind !== "at";
  return { ...form, scheduleKind: kind, scheduleValue: fresh ? "" : form.scheduleValue };
}

/**
 * What a form sends: required texts as typed (the back end trims), optional
 * ones trimmed or null. A one-off time without a zone of its own is the user's
 * local time: OpenClaw would read it as UTC, so the user's zone goes with it.
 */
export function toArgs(form: CronJobForm, localZone = ""): CommandArgs<"add_cron_job"> {
  const tz = trimmedOrNull(form.tz) ?? (form.scheduleKind === "at" ? trimmedOrNull(localZone) : null);
  return {
    name: form.name,
    scheduleKind: form.scheduleKind,
    scheduleValue: form.scheduleValue,
    message: form.message,
    sessionTarget: form.sessionTarget,
    agentId: trimmedOrNull(form.agentId),
    tz,
    channel: trimmedOrNull(form.channel),
    destination: trimmedOrNull(form.destination),
    model: trimmedOrNull(form.model),
    tools: trimmedOrNull(form.tools),
    thinking: form.thinking || null,
    noDeliver: form.noDeliver,
    announce: form.announce,
    bestEffortDeliver: form.bestEffortDeliver,
    lightContext: form.lightContext,
  };
}

/**
 * What an edit of `job` sends: as toArgs, but a one-off's time left as the form showed it goes back as
 * OpenClaw printed it, its zone within: the job keeps its moment whatever zone is chosen beside it.
 */
export function editArgs(job: CronJob, form: CronJobForm, localZone = ""): CommandArgs<"add_cron_job"> {
  const args = toArgs(form, localZone);
  const shown = jobToForm(job, localZone);
  if (form.scheduleKind !== "at" || shown.scheduleKind !== "at" || form.scheduleValue !== shown.scheduleValue)
    return args;
  return { ...args, scheduleValue: oneOffText(job.schedule ?? {}) };
}

/**
 * The create form once its job was made: what was sent goes back to the
 * defaults, and what was typed while the create ran stays for the next job.
 */
export function afterCreate(sent: CronJobForm, current: CronJobForm): CronJobForm {
  const next = { ...current };
  const reset = <K extends keyof CronJobForm>(key: K) => {
    if (current[key] === sent[key]) next[key] = cronFormDefaults[key];
  };
  for (const key of Object.keys(cronFormDefaults) as Array<keyof CronJobForm>) reset(key);
  return next;
}

/** Ticking one delivery box unticks the other; unticking changes nothing else. */
export function withDelivery(form: CronJobForm, key: "noDeliver" | "announce", checked: boolean): CronJobForm {
  if (!checked) return { ...form, [key]: false };
  return key === "noDeliver"
    ? { ...form, noDeliver: true, announce: false }
    : { ...form, announce: true, noDeliver: false };
}

/** Adds the id at the end of the list, or takes it out when present. */
export function toggleTool(tools: string, id: string): string {
  const list = splitToolList(tools);
  return (list.includes(id) ? list.filter((tool) => tool !== id) : [...list, id]).join(",");
}

export function uniqueNonEmpty(values: ReadonlyArray<string | undefined | null>): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    const text = value?.trim();
    if (text) seen.add(text);
  }
  return [...seen];
}

export interface ChoiceInputs {
  jobs: readonly CronJob[];
  agents: ReadonlyArray<{ id: string; name?: string | null }>;
  models: readonly string[];
  forms: readonly CronJobForm[];
  browserTimeZone: string;
}

export interface Choice {
  value: string;
  label: string;
}

export function timeZoneChoices({ jobs, forms, browserTimeZone }: ChoiceInputs): Choice[] {
  const zones = uniqueNonEmpty([
    browserTimeZone,
    ...commonTimeZones,
    ...jobs.map((job) => job.schedule?.tz),
    ...forms.map((form) => form.tz),
  ]);
  return [{ value: "", label: "默认时区" }, ...zones.map((zone) => ({ value: zone, label: zone }))];
}

export function agentChoices({ jobs, agents, forms }: ChoiceInputs): Choice[] {
  const ids = uniqueNonEmpty([
    ...agents.map((agent) => agent.id),
    ...jobs.map((job) => job.agentId),
    ...forms.map((form) => form.agentId),
  ]);
  return [
    { value: "", label: "默认 Agent" },
    ...ids.map((id) => {
      const name = agents.find((agent) => agent.id === id)?.name?.trim();
      return { value: id, label: name ? `${id} · ${name}` : id };
    }),
  ];
}

export function modelChoices({ jobs, models, forms }: ChoiceInputs): Choice[] {
  const ids = uniqueNonEmpty([...models, ...jobs.map(jobModel), ...forms.map((form) => form.model)]);
  return [{ value: "", label: "默认模型" }, ...ids.map((id) => ({ value: id, label: id }))];
}

export function toolChoiceGroups({ jobs, forms }: ChoiceInputs): ToolChoiceGroup[] {
  const known = new Set(toolCatalog.map((tool) => tool.id));
  const custom = uniqueNonEmpty([
    ...jobs.flatMap((job) => jobTools(job)),
    ...forms.flatMap((form) => splitToolList(form.tools)),
  ]).filter((id) => !known.has(id) && !toolGroupCatalog.some((group) => group.id === id));
  return [
    { title: "工具组", options: toolGroupCatalog },
    {
      title: "单个工具",
      options: [
        ...toolCatalog,
        ...custom.map((id) => ({ id, label: id, description: "当前任务中已存在的自定义工具标识。" })),
      ],
    },
  ];
}

/**
 * A fresh list in the order the page shows: a job already shown keeps its
 * place (OpenClaw lists switched-off jobs last, which would move a card away
 * from the pointer that switched it), a new one follows in the order received.
 */
export function inShownOrder(shown: readonly string[], fresh: readonly CronJob[]): CronJob[] {
  const place = new Map(shown.map((id, index) => [id, index]));
  const at = (job: CronJob) => place.get(job.id ?? "") ?? shown.length;
  return [...fresh].sort((a, b) => at(a) - at(b));
}

/** The list with a job as a write answered it: in its place when listed, else at the end. */
export function withJob(jobs: CronJob[] | undefined, job: CronJob | null | undefined): CronJob[] | undefined {
  if (!jobs || !job?.id) return jobs;
  return jobs.some((listed) => listed.id === job.id)
    ? jobs.map((listed) => (listed.id === job.id ? job : listed))
    : [...jobs, job];
}
