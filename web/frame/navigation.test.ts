import { beforeEach, describe, expect, test, vi } from "vitest";
import { logStore } from "../lib/logStore";
import { type PageSwitchContext, switchPage } from "./navigation";
import type { BeforeLeaveHandler } from "./frameState";
import type { PageId } from "./pageIds";

function frame(handler: BeforeLeaveHandler | null = null, agentsHidden = true) {
  let current: PageId = "ai";
  const context: PageSwitchContext = {
    current: () => current,
    agentsHidden: () => agentsHidden,
    beforeLeave: () => handler,
    show: (page) => {
      current = page;
    },
  };
  return { context, current: () => current };
}

const messages = () => logStore.getAll().map((entry) => entry.message);

beforeEach(() => {
  logStore.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("page switch", () => {
  test("awaits the before-leave handler and logs the move", async () => {
    let release!: (value: boolean) => void;
    const handler = vi.fn(() => new Promise<boolean>((resolve) => (release = resolve)));
    const { context, current } = frame(handler);
    const switching = switchPage("cron", context);
    await Promise.resolve();
    expect(current()).toBe("ai");
    release(true);
    expect(await switching).toBe(true);
    expect(current()).toBe("cron");
    expect(logStore.getAll().at(-1)).toMatchObject({
      message: "👆 用户操作: 页面切换",
      args: [{ from: "ai", to: "cron" }],
    });
  });

  test.each<[string, BeforeLeaveHandler, string[]]>([
    ["an answer of false", () => false, []],
    ["a failure", () => Promise.reject("磁盘已满"), ["页面切换前自动保存失败"]],
  ])("%s keeps the current page", async (_case, handler, logged) => {
    const { context, current } = frame(handler);
    expect(await switchPage("cron", context)).toBe(false);
    expect(current()).toBe("ai");
    expect(messages()).toEqual(logged);
  });

  test("the page already shown and a hidden agents page are ignored without a log line", async () => {
    const handler = vi.fn(() => true);
    const { context } = frame(handler);
    expect(await switchPage("ai", context)).toBe(false);
    expect(await switchPage("agents", context)).toBe(false);
    expect(handler).not.toHaveBeenCalled();
    expect(messages()).toEqual([]);
    expect(await switchPage("agents", frame(null, false).context)).toBe(true);
  });
});
