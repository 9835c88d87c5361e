import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { standaloneFrame } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { CronJob, CronRunHistory } from "../../lib/types";
import { formatCronTime } from "./cronDraft";
import CronPage from "./index";
import { RUN_FOLLOW_WAIT_MS } from "./useCron";

let jobs: CronJob[];
const backend = fakeBackendPerTest({
  defaults: () => ({
    list_cron_jobs: () => ({ jobs }),
    get_agents_list: () => [],
    get_ai_config: () => ({ available_models: [] }) as never,
    set_cron_job_enabled: ({ id, enabled }) => ({ ...jobs.find((job) => job.id === id), enabled }),
    remove_cron_job: () => ({}),
    start_service: () => "ok",
  }),
  fakeTimers: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

beforeEach(() => {
  jobs = [
    { id: "j1", name: "早报", schedule: { kind: "cron", expr: "0 9 * * *" } },
    { id: "sys", name: "Dreaming", declarationKey: "memory-core:x", enabled: true },
  ];
});

async function show(): Promise<void> {
  act(() =>
    view.root.render(
      <FrameProvider parts={standaloneFrame("cron")}>
        <CronPage />
      </FrameProvider>,
    ),
  );
  await flush();
}

const cardOf = (id: string) => document.querySelector(`[data-job-id="${id}"]`) as HTMLElement;
const buttonIn = (scope: ParentNode, label: string) =>
  [...scope.querySelectorAll("button")].find((node) => node.textContent?.trim() === label) as
    HTMLButtonElement | undefined;

async function press(scope: ParentNode, label: string): Promise<void> {
  act(() => buttonIn(scope, label)!.click());
  await flush();
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement;
const cardIds = () => [...document.querySelectorAll("[data-job-id]")].map((node) => node.getAttribute("data-job-id"));
const createForm = () => document.querySelector('form[aria-labelledby="cron-create-title"]') as HTMLFormElement;

/** An answer the test gives when it chooses. */
function held<T>() {
  let give!: (answer: T) => void;
  const answer = new Promise<T>((resolve) => (give = resolve));
  return { answer, give };
}

function typeInto(label: string, value: string) {
  const form = createForm();
  const id = [...form.querySelectorAll("label")].find((node) => node.textContent === label)!.htmlFor;
  const control = form.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[id="${id}"]`)!;
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(control) as object, "value")!.set!.call(control, value);
  act(() => {
    control.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const valueOf = (label: string) => {
  const form = createForm();
  const id = [...form.querySelectorAll("label")].find((node) => node.textContent === label)!.htmlFor;
  return form.querySelector<HTMLInputElement>(`[id="${id}"]`)!.value;
};

test("a job switched on by default is switched off with one call and one fresh list; system jobs have no actions", async () => {
  await show();
  expect(backend.count("list_cron_jobs")).toBe(1);
  expect(buttonIn(cardOf("sys"), "删除")).toBeUndefined();
  expect(cardOf("sys").textContent).toContain("系统任务 · 只读");

  await press(cardOf("j1"), "停用");
  expect(backend.argsOf("set_cron_job_enabled")).toEqual([{ id: "j1", enabled: false }]);
  expect(backend.count("list_cron_jobs")).toBe(2);
  expect(document.body.textContent).toContain("任务已停用");

  // Declined in the page's dialog: nothing is sent and the last result stays.
  await press(cardOf("j1"), "删除");
  expect(dialog().textContent).toContain("确认删除 Cron 任务“早报”吗？");
  await press(dialog(), "取消");
  expect(backend.count("remove_cron_job")).toBe(0);
  expect(cardOf("j1").textContent).toContain("任务已停用");

  // Confirmed: the line about it stands where the card was.
  await press(cardOf("j1"), "删除");
  jobs = jobs.filter((job) => job.id !== "j1");
  await press(dialog(), "删除");
  expect(backend.argsOf("remove_cron_job")).toEqual([{ id: "j1" }]);
  expect(cardOf("j1")).toBeNull();
  expect(document.querySelector('[data-testid="cron-removed"]')!.textContent).toBe("任务已删除");
  expect(cardOf("j1")).toBeNull();
});

test("a switched-off job keeps its place and shows its new state before the list is read again", async () => {
  jobs = [
    { id: "j1", name: "早报" },
    { id: "j2", name: "晚报" },
  ];
  await show();
  const reread = held<{ jobs: CronJob[] }>();
  backend.handlers.list_cron_jobs = () => reread.answer;

  await press(cardOf("j1"), "停用");
  // The answer of the switch is on the card at once; the card waits for the fresh list.
  expect(cardOf("j1").textContent).toContain("已停用");
  expect(buttonIn(cardOf("j1"), "启用")!.disabled).toBe(true);

  // OpenClaw lists the switched-off job last; the cards stay where the pointer is.
  reread.give({
    jobs: [
      { id: "j2", name: "晚报" },
      { id: "j1", name: "早报", enabled: false },
      { id: "j3", name: "新" },
    ],
  });
  await flush();
  expect(cardIds()).toEqual(["j1", "j2", "j3"]);
  expect(cardOf("j1").textContent).toContain("任务已停用");
  expect(cardOf("j2").textContent).not.toContain("任务已停用");
  expect(buttonIn(cardOf("j2"), "停用")!.disabled).toBe(false);
});

test("what is typed while the list loads or a job is being made stays in the create form", async () => {
  const firstList = held<{ jobs: CronJob[] }>();
  backend.handlers.list_cron_jobs = () => firstList.answer;
  await show();
  expect(document.body.textContent).toContain("正在加载 Cron 任务...");
  // An empty required field is refused in the form's own words, and nothing is sent.
  act(() => createForm().requestSubmit());
  await flush();
  const refused = [...createForm().querySelectorAll('[role="alert"]')].map((node) => node.textContent);
  expect(refused).toEqual(["请填写此字段", "请填写此字段"]);
  expect(backend.count("add_cron_job")).toBe(0);
  typeInto("任务名称", "周报");
  typeInto("任务消息", "汇总本周");
  firstList.give({ jobs });
  await flush();
  backend.handlers.list_cron_jobs = () => ({ jobs });
  expect(valueOf("任务名称")).toBe("周报");

  const made = held<CronJob>();
  backend.handlers.add_cron_job = () => made.answer;
  act(() => createForm().requestSubmit());
  await flush();
  typeInto("任务名称", "月报");
  const job = { id: "j9", name: "周报", payload: { message: "汇总本周" } };
  jobs = [...jobs, job];
  made.give(job);
  await flush();

  expect(backend.argsOf("add_cron_job").map((args) => [args.name, args.message])).toEqual([["周报", "汇总本周"]]);
  // What was sent is cleared; the name typed meanwhile is the next job's.
  expect(valueOf("任务名称")).toBe("月报");
  expect(valueOf("任务消息")).toBe("");
  expect(cardOf("j9").textContent).toContain("周报");
  expect(createForm().textContent).toContain("Cron 任务已创建");
});

test("a closed gateway in a list failure offers the service start, which reads the list again", async () => {
  backend.handlers.list_cron_jobs = () => {
    throw "Config warnings:\\n- plugins.entries.x: y\\nError: gateway closed (1006)";
  };
  await show();
  const banner = document.querySelector('[data-testid="cron-error"]') as HTMLElement;
  expect(banner.textContent).toContain(
    "读取 Cron 任务失败: 无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。",
  );
  expect(buttonIn(banner, "前往仪表盘")).toBeDefined();
  expect(buttonIn(banner, "检查网页访问设置")).toBeDefined();
  // A failed read says only that: no empty-list invitation under it.
  expect(document.body.textContent).not.toContain("还没有 Cron 任务");

  backend.handlers.list_cron_jobs = () => ({ jobs: [] });
  await press(banner, "启动服务");
  expect(backend.count("start_service")).toBe(1);
  expect(document.body.textContent).toContain("服务已启动，正在重新加载定时任务");
  expect(document.body.textContent).toContain("还没有 Cron 任务，先在下方创建一个。");
});

test("the schedule hint shows its example values as code, without backticks, for each kind that has them", async () => {
  await show();
  const hint = () => {
    const form = createForm();
    const id = [...form.querySelectorAll("label")].find((node) => node.textContent === "调度值")!.htmlFor;
    return document.getElementById(form.querySelector(`[id="${id}"]`)!.getAttribute("aria-describedby")!)!;
  };
  const codes = () => [...hint().querySelectorAll("code")].map((node) => node.textContent);
  expect(hint().textContent).toBe("Cron 表达式示例：0 9 * * * 表示每天 09:00 执行。");
  expect(codes()).toEqual(["0 9 * * *"]);
  await press(createForm(), "固定间隔");
  expect(hint().textContent).toBe("使用持续时间，例如 10m、1h。");
  expect(codes()).toEqual(["10m", "1h"]);
});

/** A run history as 2026.9.6 printed it: one run that failed for want of a model key. */
const printedRuns = () =>
  JSON.parse(
    readFileSync(
      join(
        import.meta.dirname,
        "..",
        "..",
        "..",
        "tests",
        "fixtures",
        "openclaw-answers",
        "2026.9.6",
        "cron-runs.json",
      ),
      "utf8",
    ),
  ) as CronRunHistory;

const editField = (label: string) => {
  const id = [...dialog().querySelectorAll("label")].find((node) => node.textContent === label)!.htmlFor;
  return dialog().querySelector<HTMLInputElement>(`[id="${id}"]`)!;
};

test("a one-off shows its time on the card, and an edit that keeps it sends the same time back", async () => {
  const at = "2030-05-01T09:00:00.000Z";
  jobs = [{ id: "o1", name: "单次提醒", schedule: { kind: "at", at }, payload: { message: "提醒" } }];
  backend.handlers.update_cron_job = ({ id }) => ({ ...jobs.find((job) => job.id === id) });
  await show();
  expect(cardOf("o1").textContent).toContain(`单次 ${formatCronTime(Date.parse(at))}`);
  expect(cardOf("o1").textContent).not.toContain("未识别的调度配置");

  await press(cardOf("o1"), "编辑");
  // As the user types it, in their zone: no raw UTC text.
  expect(editField("调度值").value).toMatch(/^2030-05-0[12] \d\d:\d\d$/);
  act(() => dialog().querySelector("form")!.requestSubmit());
  await flush();
  expect(backend.argsOf("update_cron_job")).toMatchObject([{ id: "o1", scheduleKind: "at", scheduleValue: at }]);
});

test("an edit refused for a one-off time already gone says so in Chinese, in the job's zone", async () => {
  jobs = [
    {
      id: "o1",
      name: "单次提醒",
      schedule: { kind: "at", at: "2030-05-01T01:00:00.000Z", tz: "Asia/Shanghai" },
      payload: { message: "提醒" },
    },
  ];
  backend.handlers.update_cron_job = () => {
    throw "GatewayClientRequestError: schedule.at is in the past: 2026-12-18T07:30:00.000Z (213 minutes ago). Current time: 2026-12-18T11:03:12.000Z";
  };
  await show();
  await press(cardOf("o1"), "编辑");
  act(() => dialog().querySelector("form")!.requestSubmit());
  await flush();
  expect(dialog().textContent).toContain(
    "更新任务失败: 单次执行时间 2026-12-18 15:30（Asia/Shanghai） 已过去 3 小时 33 分钟，请填写一个将来的时间。",
  );
});

test("the run history shows each run's times, its result by colour and a failure's reason beside OpenClaw's text", async () => {
  const history = printedRuns();
  backend.handlers.get_cron_job_runs = () => history;
  await show();
  await press(cardOf("j1"), "运行历史");
  const run = history.entries![0]!;
  const box = dialog().querySelector('[data-testid="cron-run"]') as HTMLElement;
  expect(box.textContent).toContain(`开始：${formatCronTime(run.runAtMs)}`);
  expect(box.textContent).toContain(`结束：${formatCronTime(run.runAtMs! + run.durationMs!)}`);
  expect(box.textContent).not.toContain("暂无");
  const badge = box.querySelector('[data-testid="cron-run-status"]')!;
  expect([badge.textContent, badge.className.includes("text-red-600")]).toEqual(["error", true]);
  const failure = box.querySelector('[data-testid="cron-failure"]')!;
  expect(failure.textContent).toContain("模型服务未完成认证");
  expect(failure.textContent).toContain(run.error!);
});

test("a run started from its card is followed until it ends, and the card then shows how it ended", async () => {
  jobs = [{ id: "j1", name: "早报", schedule: { kind: "cron", expr: "0 9 * * *" } }];
  backend.handlers.run_cron_job = () => ({ ok: true, enqueued: true, runId: "manual:j1:2" });
  let entries: CronRunHistory["entries"] = [{ runId: "manual:j1:1", status: "ok" }];
  backend.handlers.get_cron_job_runs = () => ({ entries });
  await show();
  jobs = [{ ...jobs[0]!, state: { runningAtMs: 5 } }];
  await press(cardOf("j1"), "立即执行");
  expect(cardOf("j1").textContent).toContain("运行中");
  const lists = backend.count("list_cron_jobs");

  // An earlier run's entry is not this run's end.
  await act(async () => vi.advanceTimersByTimeAsync(RUN_FOLLOW_WAIT_MS));
  expect(backend.argsOf("get_cron_job_runs")).toEqual([{ id: "j1", limit: 5 }]);
  expect(backend.count("list_cron_jobs")).toBe(lists);

  // A history OpenClaw cannot give now is asked again.
  backend.handlers.get_cron_job_runs = () => {
    throw "timed out";
  };
  await act(async () => vi.advanceTimersByTimeAsync(RUN_FOLLOW_WAIT_MS));
  expect(backend.count("get_cron_job_runs")).toBe(2);

  const error = "Delivering to Telegram requires target <chatId>";
  entries = [{ runId: "manual:j1:2", status: "error", error }, ...entries];
  backend.handlers.get_cron_job_runs = () => ({ entries });
  jobs = [{ ...jobs[0]!, state: { lastStatus: "error", lastError: error } }];
  await act(async () => vi.advanceTimersByTimeAsync(RUN_FOLLOW_WAIT_MS));
  expect(backend.count("list_cron_jobs")).toBe(lists + 1);
  expect(cardOf("j1").textContent).not.toContain("运行中");
  const badge = cardOf("j1").querySelector('[data-testid="cron-job-status"]')!;
  expect([badge.textContent, badge.className.includes("text-red-600")]).toEqual(["error", true]);
  expect(cardOf("j1").querySelector('[data-testid="cron-failure"]')!.textContent).toContain(
    "投递到 Telegram 需要投递目标",
  );

  // Once it ended nothing more is asked.
  await act(async () => vi.advanceTimersByTimeAsync(RUN_FOLLOW_WAIT_MS * 3));
  expect(backend.count("get_cron_job_runs")).toBe(3);
});
