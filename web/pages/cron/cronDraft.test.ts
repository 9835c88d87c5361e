import { describe, expect, test } from "vitest";
import type { CronJob } from "../../lib/types";
import {
  afterCreate,
  cronFormDefaults,
  deliverySummary,
  describeCronError,
  inShownOrder,
  isSystemJob,
  jobToForm,
  scheduleSummary,
  statusBadge,
  toArgs,
  toolChoiceGroups,
  timeZoneChoices,
  withDelivery,
  withJob,
} from "./cronDraft";

const GATEWAY = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

describe("job cards", () => {
  test.each<[string, CronJob["schedule"], string]>([
    ["an interval rounds to minutes", { kind: "every", everyMs: 90000 }, "每 2 分钟"],
    ["an expression with its zone", { kind: "cron", expr: "0 9 * * *", tz: "UTC" }, "0 9 * * * (UTC)"],
    ["the older cron key", { kind: "cron", cron: "*/5 * * * *" }, "*/5 * * * *"],
    ["a one-off without its time falls back", { kind: "at", cron: "x" }, "x"],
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
    [
      "a one-off in UTC to the minute",
      { schedule: { kind: "at", atMs: Date.UTC(2026, 4, 1, 9, 30, 12) } },
      { scheduleValue: "2026-05-01T09:30" },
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
    expect(jobToForm(job)).toMatchObject(expected);
  });

  test("after a create, what was sent is reset and what was typed since stays", () => {
    const sent = { ...cronFormDefaults, name: "周报", message: "汇总", announce: true, channel: "slack" };
    const typed = { ...sent, name: "月报", announce: false, noDeliver: true };
    expect(afterCreate(sent, sent)).toEqual(cronFormDefaults);
    expect(afterCreate(sent, typed)).toEqual({ ...cronFormDefaults, name: "月报", noDeliver: true });
  });

  test("what a form sends: optional texts trimmed or null", () => {
    const args = toArgs({ ...cronFormDefaults, name: " n ", message: "m", channel: "  ", tools: "", agentId: " a " });
    expect(args).toMatchObject({
      name: " n ",
      channel: null,
      tools: null,
      agentId: "a",
      thinking: null,
      noDeliver: false,
    });
  });

  test("ticking one delivery box unticks the other", () => {
    const announced = { ...cronFormDefaults, announce: true };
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
