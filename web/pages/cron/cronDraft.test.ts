import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { CronJob, CronJobList, CronRunHistory } from "../../lib/types";
import {
  afterCreate,
  cronFormDefaults,
  deliverySummary,
  describeCronError,
  describeSaveError,
  editArgs,
  failureReason,
  formatCronTime,
  inShownOrder,
  isSystemJob,
  jobToForm,
  runStatusTone,
  runTimes,
  scheduleSummary,
  statusBadge,
  toArgs,
  toolChoiceGroups,
  timeZoneChoices,
  withDelivery,
  withJob,
  withScheduleKind,
} from "./cronDraft";

const GATEWAY = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

const releases = ["2026.5.7", "2026.9.6"] as const;

/** What a real release printed, as kept beside the back end's tests. */
function printedBy<T>(release: string, answer: string): T {
  const file = join(import.meta.dirname, "..", "..", "..", "tests", "fixtures", "openclaw-answers", release, answer);
  return JSON.parse(readFileSync(file, "utf8")) as T;
}

const jobNamed = (release: string, name: string, answer = "cron-list.json") =>
  printedBy<CronJobList>(release, answer).jobs!.find((job) => job.name === name)!;

describe("job cards", () => {
  test.each<[string, CronJob["schedule"], string]>([
    ["an interval rounds to minutes", { kind: "every", everyMs: 90000 }, "每 2 分钟"],
    ["an expression with its zone", { kind: "cron", expr: "0 9 * * *", tz: "UTC" }, "0 9 * * * (UTC)"],
    ["the older cron key", { kind: "cron", cron: "*/5 * * * *" }, "*/5 * * * *"],
    ["a one-off without its time falls back", { kind: "at", cron: "x" }, "x"],
    [
      "a one-off's ISO text, as the releases print it",
      { kind: "at", at: "2030-05-01T09:00:00.000Z" },
      `单次 ${formatCronTime(Date.UTC(2030, 4, 1, 9))}`,
    ],
    [
      "a one-off's epoch time",
      { kind: "at", atMs: Date.UTC(2030, 4, 1, 9) },
      `单次 ${formatCronTime(Date.UTC(2030, 4, 1, 9))}`,
    ],
    ["a one-off's text that is no time stays as printed", { kind: "at", at: "soon" }, "单次 soon"],
    ["nothing readable", { kind: "at" }, "未识别的调度配置"],
    ["no schedule", undefined, "未识别的调度配置"],
  ])("schedule: %s", (_what, schedule, text) => {
    expect(scheduleSummary(schedule)).toBe(text);
  });

  test.each<[string, CronJob, string]>([
    ["running wins over switched off", { enabled: false, state: { runningAtMs: 5 } }, "运行中"],
    ["absent enabled counts as on", {}, "已启用"],
    ["the last status of a job that is on", { state: { lastStatus: "error" } }, "error"],
    ["switched off", { enabled: false }, "已停用"],
  ])("status: %s", (_what, job, text) => {
    expect(statusBadge(job).text).toBe(text);
  });

  test.each<[string, CronJob, string]>([
    ["a run that went through", { state: { lastStatus: "ok" } }, "success"],
    ["a failed run", { state: { lastStatus: "error" } }, "danger"],
    ["a run that timed out", { state: { lastStatus: "timeout" } }, "danger"],
    ["a skipped run", { state: { lastStatus: "skipped" } }, "warning"],
    ["a word the page does not know", { state: { lastStatus: "queued" } }, "neutral"],
    ["no run yet", {}, "success"],
    ["running", { state: { runningAtMs: 5, lastStatus: "error" } }, "warning"],
  ])("badge colour by meaning: %s", (_what, job, tone) => {
    expect(statusBadge(job).tone).toBe(tone);
  });

  test.each(releases)("the card of a job that failed on %s is red, as is its run", (release) => {
    const job = jobNamed(release, "tg", "cron-list-after-failed-run.json");
    expect(statusBadge(job)).toEqual({ text: "error", tone: "danger" });
    const run = printedBy<CronRunHistory>(release, "cron-runs.json").entries![0]!;
    expect(runStatusTone(run.status)).toBe("danger");
  });

  test("delivery, system jobs", () => {
    expect(deliverySummary({ mode: "announce", to: "u1" })).toBe("announce · last / u1");
    expect(deliverySummary({ mode: "none" })).toBe("内部运行");
    expect(isSystemJob({ declarationKey: "memory-core:x" })).toBe(true);
    expect(isSystemJob({ payload: { kind: "heartbeat" } })).toBe(true);
    expect(isSystemJob({ payload: { kind: "agentTurn" } })).toBe(false);
  });

  test.each<[string, string, string]>([
    [
      "gateway closed among warnings",
      "Config warnings:\n- plugins.entries.x: y\nError: gateway closed (1006)",
      GATEWAY,
    ],
    ["the same with literal backslash-n", "Config warnings:\\n- plugins.entries.x: y\\nError: gateway closed", GATEWAY],
    ["the first Error: line", "note\nError: bad cron", "Error: bad cron"],
    ["else the first line", "\n first \nsecond", "first"],
  ])("error text: %s", (_what, raw, text) => {
    expect(describeCronError(raw)).toBe(text);
  });

  // Both releases word it so; 2026.5.7 prints it after the error's name, among the config warnings.
  const past =
    "schedule.at is in the past: 2026-12-18T07:30:00.000Z (213 minutes ago). Current time: 2026-12-18T11:03:12.000Z";
  test.each<[string, string, string, string]>([
    [
      "in the job's zone, OpenClaw's line after it",
      `Config warnings:\\n- plugins.entries.x: y\\nGatewayClientRequestError: ${past}`,
      "Asia/Shanghai",
      `单次执行时间 2026-12-18 15:30（Asia/Shanghai） 已过去 3 小时 33 分钟，请填写一个将来的时间。\nOpenClaw: ${past}`,
    ],
    [
      "under an hour, in another zone",
      "schedule.at is in the past: 2026-12-18T07:30:00.000Z (5 minutes ago). Current time: x",
      "America/New_York",
      "单次执行时间 2026-12-18 02:30（America/New_York） 已过去 5 分钟，请填写一个将来的时间。\nOpenClaw: schedule.at is in the past: 2026-12-18T07:30:00.000Z (5 minutes ago). Current time: x",
    ],
    [
      "no zone known: OpenClaw's time as it printed it",
      past,
      "",
      `单次执行时间 2026-12-18T07:30:00.000Z 已过去 3 小时 33 分钟，请填写一个将来的时间。\nOpenClaw: ${past}`,
    ],
    ["any other refusal as it is", "Error: invalid cron.add params", "Asia/Shanghai", "Error: invalid cron.add params"],
  ])("a refused save: %s", (_what, raw, zone, text) => {
    expect(describeSaveError(raw, zone)).toBe(text);
  });
});

describe("the list", () => {
  const ids = (jobs: CronJob[] | undefined) => jobs?.map((job) => job.id ?? "-");
  test.each<[string, string[], CronJob[], string[]]>([
    ["the first list as received", [], [{ id: "b" }, { id: "a" }], ["b", "a"]],
    ["a job listed last keeps its place", ["a", "b", "c"], [{ id: "b" }, { id: "c" }, { id: "a" }], ["a", "b", "c"]],
    ["new jobs follow, gone ones go", ["a", "b"], [{ id: "n" }, { id: "b" }, {}, { id: "m" }], ["b", "n", "-", "m"]],
  ])("order: %s", (_what, shown, fresh, order) => {
    expect(ids(inShownOrder(shown, fresh))).toEqual(order);
  });

  test("a write's answer: in its place, else at the end, nothing without an id", () => {
    const listed = [{ id: "a" }, { id: "b", name: "old" }];
    expect(withJob(listed, { id: "b", name: "new" })).toEqual([{ id: "a" }, { id: "b", name: "new" }]);
    expect(ids(withJob(listed, { id: "c" }))).toEqual(["a", "b", "c"]);
    expect(withJob(listed, {})).toBe(listed);
    expect(withJob(undefined, { id: "c" })).toBeUndefined();
  });
});

describe("the form", () => {
  test.each<[string, CronJob, Partial<typeof cronFormDefaults>]>([
    [
      "a short interval is at least one minute",
      { schedule: { kind: "every", everyMs: 20000 } },
      { scheduleKind: "every", scheduleValue: "1m" },
    ],
    ["ninety minutes", { schedule: { kind: "every", everyMs: 5400000 } }, { scheduleValue: "90m" }],
    // A one-off as the user types it, in their zone (Asia/Shanghai here) or the job's own.
    [
      "a one-off's epoch time, with its seconds",
      { schedule: { kind: "at", atMs: Date.UTC(2026, 4, 1, 9, 30, 12) } },
      { scheduleKind: "at", scheduleValue: "2026-05-01 17:30:12", tz: "" },
    ],
    [
      "a one-off's printed time, past midnight there",
      { schedule: { kind: "at", at: "2030-05-01T17:00:00.000Z" } },
      { scheduleKind: "at", scheduleValue: "2030-05-02 01:00" },
    ],
    [
      "a one-off in its own zone",
      { schedule: { kind: "at", at: "2026-12-18T15:30:00.000Z", tz: "Europe/Berlin" } },
      { scheduleKind: "at", scheduleValue: "2026-12-18 16:30", tz: "Europe/Berlin" },
    ],
    [
      "a one-off's text that is no time, as printed",
      { schedule: { kind: "at", at: "soon" } },
      { scheduleKind: "at", scheduleValue: "soon" },
    ],
    [
      "announce without a channel, the payload's settings",
      {
        delivery: { mode: "announce" },
        sessionTarget: "weird",
        payload: { message: "无任务消息", lightContext: true, toolsAllow: ["read", "x"] },
      },
      {
        announce: true,
        noDeliver: false,
        channel: "",
        sessionTarget: "isolated",
        message: "",
        lightContext: true,
        tools: "read,x",
      },
    ],
  ])("jobToForm: %s", (_what, job, expected) => {
    expect(jobToForm(job, "Asia/Shanghai")).toMatchObject(expected);
  });

  test("a one-off without a zone known here stays as printed", () => {
    expect(jobToForm({ schedule: { kind: "at", at: "2030-05-01T09:00:00.000Z" } }, "").scheduleValue).toBe(
      "2030-05-01T09:00:00.000Z",
    );
  });

  test("after a create, what was sent is reset and what was typed since stays", () => {
    const sent = { ...cronFormDefaults, name: "周报", message: "汇总", announce: true, channel: "slack" };
    const typed = { ...sent, name: "月报", announce: false, noDeliver: true };
    expect(afterCreate(sent, sent)).toEqual(cronFormDefaults);
    expect(afterCreate(sent, typed)).toEqual({ ...cronFormDefaults, name: "月报", noDeliver: true });
  });

  test.each(releases)("a one-off of %s kept as it is is sent back with the time it holds", (release) => {
    const job = jobNamed(release, "once");
    expect(job.schedule?.at).toBe("2030-05-01T09:00:00.000Z");
    // Shown as typed in the user's zone; a time zone chosen in the edit would move it.
    const form = jobToForm(job, "America/New_York");
    expect(form.scheduleValue).toBe("2030-05-01 05:00");
    const args = editArgs(job, { ...form, tz: "Asia/Shanghai" }, "America/New_York");
    expect(args).toMatchObject({ scheduleKind: "at", scheduleValue: "2030-05-01T09:00:00.000Z" });
    // A time typed anew is read in the zone sent with it.
    const typed = editArgs(job, { ...form, scheduleValue: "2030-05-01 06:00" }, "America/New_York");
    expect(typed).toMatchObject({ scheduleValue: "2030-05-01 06:00", tz: "America/New_York" });
  });

  test.each<[string, string, string, string, string | null]>([
    ["a one-off without a zone is read in the user's", "at", " ", "Asia/Shanghai", "Asia/Shanghai"],
    ["a one-off keeps the zone chosen", "at", " Europe/Berlin ", "Asia/Shanghai", "Europe/Berlin"],
    ["a one-off without any zone known is left to OpenClaw", "at", "", "", null],
    ["a cron job without a zone keeps OpenClaw's default", "cron", "", "Asia/Shanghai", null],
  ])("%s", (_case, scheduleKind, zone, local, tz) => {
    const form = { ...cronFormDefaults, scheduleKind, tz: zone, scheduleValue: "2026-12-17 15:30" };
    expect(toArgs(form, local).tz).toBe(tz);
  });

  test.each([
    ["cron", "at", ""],
    ["every", "at", ""],
    ["at", "at", "2026-12-17 15:30"],
    ["at", "cron", "2026-12-17 15:30"],
    ["cron", "every", "2026-12-17 15:30"],
  ])("from %s to %s the value is %j", (from, to, value) => {
    const form = { ...cronFormDefaults, scheduleKind: from, scheduleValue: "2026-12-17 15:30" };
    expect(withScheduleKind(form, to)).toMatchObject({ scheduleKind: to, scheduleValue: value });
  });

  test("a form left as it is runs internally, as its tag says", () => {
    expect(toArgs(cronFormDefaults)).toMatchObject({ noDeliver: true, announce: false });
  });

  test("what a form sends: optional texts trimmed or null", () => {
    const args = toArgs({ ...cronFormDefaults, name: " n ", message: "m", channel: "  ", tools: "", agentId: " a " });
    expect(args).toMatchObject({
      name: " n ",
      channel: null,
      tools: null,
      agentId: "a",
      thinking: null,
      noDeliver: true,
    });
  });

  test("ticking one delivery box unticks the other", () => {
    const announced = { ...cronFormDefaults, announce: true, noDeliver: false };
    expect(withDelivery(announced, "noDeliver", true)).toMatchObject({ noDeliver: true, announce: false });
    expect(withDelivery(announced, "announce", false)).toMatchObject({ announce: false, noDeliver: false });
  });

  test("custom tools and time zones of jobs and forms are offered", () => {
    const inputs = {
      jobs: [{ tools: ["my_tool", "read"], schedule: { tz: "Pacific/Auckland" } }],
      agents: [],
      models: [],
      forms: [{ ...cronFormDefaults, tools: "form_tool" }],
      browserTimeZone: "",
    };
    const single = toolChoiceGroups(inputs)[1]!.options;
    expect(single.filter((o) => o.description === "当前任务中已存在的自定义工具标识。").map((o) => o.id)).toEqual([
      "my_tool",
      "form_tool",
    ]);
    expect(timeZoneChoices(inputs).map((c) => c.value)).toContain("Pacific/Auckland");
  });
});

describe("run history", () => {
  test.each(releases)("a finished run of %s shows when it began and when it ended", (release) => {
    const run = printedBy<CronRunHistory>(release, "cron-runs.json").entries![0]!;
    expect(run.startedAtMs).toBeUndefined();
    expect(runTimes(run)).toEqual({ start: run.runAtMs, end: run.runAtMs! + run.durationMs! });
  });

  test.each<[string, Parameters<typeof runTimes>[0], ReturnType<typeof runTimes>]>([
    [
      "its own start and end first",
      { startedAtMs: 1, finishedAtMs: 9, runAtMs: 2, durationMs: 3, ts: 8 },
      { start: 1, end: 9 },
    ],
    ["a start and a length", { runAtMs: 100, durationMs: 0, ts: 150 }, { start: 100, end: 100 }],
    ["no length: when it was recorded", { runAtMs: 100, ts: 150 }, { start: 100, end: 150 }],
    ["nothing known", {}, { start: null, end: null }],
  ])("times: %s", (_what, run, times) => {
    expect(runTimes(run)).toEqual(times);
  });

  test.each<[string, string, string | null, string]>([
    [
      "a delivery without its target",
      "Delivering to Telegram requires target <chatId>",
      "error",
      "投递到 Telegram 需要投递目标",
    ],
    ["a channel the release has not", "Unsupported channel: telegram", "error", "没有可用的投递渠道"],
    ["a run past its limit", "cron: job execution timed out", "timeout", "任务运行超时"],
    ["a model refused", "Unknown model: openai/gpt-x", "error", "模型调用失败"],
    ["an unknown cause", "boom", "error", "任务运行失败，原因见下方 OpenClaw 原文。"],
    ["a skipped run", "already running", "skipped", "本次运行被跳过"],
  ])("failure reason: %s", (_what, text, status, reason) => {
    expect(failureReason(text, status)).toContain(reason);
  });

  test.each(releases)("the missing model key of %s is said as such", (release) => {
    const run = printedBy<CronRunHistory>(release, "cron-runs.json").entries![0]!;
    expect(failureReason(run.error!, run.status)).toBe(
      "模型服务未完成认证：请在 AI 模型页面为该提供方填写有效的 API Key。",
    );
  });
});
