import { act } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { standaloneFrame } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../lib/testBridge";
import { flush } from "../../lib/testDom";
import { freshRootPerTest } from "../../lib/testRoot";
import type { CronJob } from "../../lib/types";
import CronPage from "./index";

let jobs: CronJob[];
const backend = fakeBackendPerTest({
  defaults: () => ({
    list_cron_jobs: () => ({ jobs }),
    get_agents_list: () => [],
    get_ai_config: () => ({ available_models: [] }) as never,
    set_cron_job_enabled: () => ({}),
    remove_cron_job: () => ({}),
    start_service: () => "ok",
  }),
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();
let confirmAnswer = true;

beforeEach(() => {
  jobs = [
    { id: "j1", name: "早报", schedule: { kind: "cron", expr: "0 9 * * *" } },
    { id: "sys", name: "Dreaming", declarationKey: "memory-core:x", enabled: true },
  ];
  confirmAnswer = true;
  vi.spyOn(window, "confirm").mockImplementation(() => confirmAnswer);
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

test("a job switched on by default is switched off with one call and one fresh list; system jobs have no actions", async () => {
  await show();
  expect(backend.count("list_cron_jobs")).toBe(1);
  expect(buttonIn(cardOf("sys"), "删除")).toBeUndefined();
  expect(cardOf("sys").textContent).toContain("系统任务 · 只读");

  await press(cardOf("j1"), "停用");
  expect(backend.argsOf("set_cron_job_enabled")).toEqual([{ id: "j1", enabled: false }]);
  expect(backend.count("list_cron_jobs")).toBe(2);
  expect(document.body.textContent).toContain("任务已停用");

  confirmAnswer = false;
  await press(cardOf("j1"), "删除");
  expect(backend.count("remove_cron_job")).toBe(0);
  expect(document.body.textContent).toContain("任务已停用");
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

  backend.handlers.list_cron_jobs = () => ({ jobs: [] });
  await press(banner, "启动服务");
  expect(backend.count("start_service")).toBe(1);
  expect(document.body.textContent).toContain("服务已启动，正在重新加载定时任务");
  expect(document.body.textContent).toContain("还没有 Cron 任务，先在下方创建一个。");
});
