import { act } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { standaloneFrame } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../lib/testBridge";
import { flush } from "../../lib/testDom";
import { freshRootPerTest } from "../../lib/testRoot";
import type { SkillListItem } from "../../lib/types";
import SkillsPage from "./index";
import { skill } from "./skillFixtures";
import { SKILLS_CACHE_KEY } from "./skillsCache";

let listed: SkillListItem[] = [];
let answerList: () => Promise<SkillListItem[]>;

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_skills_list: () => answerList(),
    save_skill_config: ({ skillId }) => `技能 ${skillId} 配置已保存`,
  }),
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["error"],
});
const view = freshRootPerTest();

beforeEach(() => {
  localStorage.clear();
  listed = [skill("weather", { enabled: true, config_values: { apiKey: "secret-key", city: "bj" } })];
  answerList = async () => structuredClone(listed);
  vi.spyOn(window, "alert").mockImplementation(() => undefined);
});

async function show(): Promise<void> {
  act(() =>
    view.root.render(
      <FrameProvider parts={standaloneFrame("skills")}>
        <SkillsPage />
      </FrameProvider>,
    ),
  );
  await flush();
}

const text = () => document.body.textContent ?? "";
const switchOf = (name: string) => document.querySelector<HTMLButtonElement>(`[aria-label="启用 ${name}"]`)!;

test("the cached list shows at once, acts only once the fresh one is there, and is cached without secrets", async () => {
  localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify([skill("cached-one")]));
  let answer!: (list: SkillListItem[]) => void;
  answerList = () => new Promise((resolve) => (answer = resolve));
  await show();
  expect(text()).toContain("cached-one");
  expect(text()).not.toContain("正在扫描技能");
  expect(switchOf("cached-one").disabled).toBe(true);

  await act(async () => answer(structuredClone(listed)));
  await flush();
  expect(text()).not.toContain("cached-one");
  expect(switchOf("weather").disabled).toBe(false);
  const cache = localStorage.getItem(SKILLS_CACHE_KEY)!;
  expect(JSON.parse(cache)[0].config_values).toEqual({ city: "bj" });
  expect(cache).not.toContain("secret-key");
});

test("a refused switch flips back, shows the banner and the list is read again", async () => {
  backend.handlers.save_skill_config = () => Promise.reject("plugins.entries 配置格式无效");
  await show();
  act(() => switchOf("weather").click());
  await flush();
  expect(backend.argsOf("save_skill_config")).toEqual([
    {
      skillId: "weather",
      enabled: false,
      config: { apiKey: "secret-key", city: "bj" },
      installMode: null,
      packageName: null,
    },
  ]);
  expect(switchOf("weather").getAttribute("aria-checked")).toBe("true");
  expect(text()).toContain("切换 weather 失败：plugins.entries 配置格式无效");
  expect(backend.count("get_skills_list")).toBe(2);
});

test("without a cache the page scans, then tells an empty list from a failed one", async () => {
  let answer!: (list: SkillListItem[]) => void;
  answerList = () => new Promise((resolve) => (answer = resolve));
  await show();
  expect(text()).toContain("正在扫描技能，请稍等...");
  await act(async () => answer([]));
  await flush();
  expect(text()).toContain("当前分类下还没有本地技能");
});

test("a failed load with nothing to show says so and can be retried", async () => {
  answerList = () => Promise.reject("读取配置文件失败: x");
  await show();
  expect(text()).toContain("获取技能列表失败: 读取配置文件失败: x");
  answerList = async () => structuredClone(listed);
  act(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "重试")!.click());
  await flush();
  expect(text()).toContain("weather");
});

test("a failed first load under the cached list says why and can be retried", async () => {
  localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify([skill("cached-one")]));
  answerList = () => Promise.reject("读取配置文件失败: x");
  await show();
  expect(text()).toContain("cached-one");
  expect(text()).toContain("获取技能列表失败: 读取配置文件失败: x");
  expect(switchOf("cached-one").disabled).toBe(true);
  answerList = async () => structuredClone(listed);
  act(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "重试")!.click());
  await flush();
  expect(text()).not.toContain("获取技能列表失败");
  expect(switchOf("weather").disabled).toBe(false);
});
