import { act } from "react";
import { beforeEach, expect, test } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { standaloneFrame } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { SkillList, SkillListItem } from "../../lib/types";
import SkillsPage from "./index";
import { field, skill } from "./skillFixtures";
import { SKILLS_CACHE_KEY } from "./skillsCache";

let listed: SkillListItem[] = [];
let answerList: () => Promise<SkillList>;
const answered = (skills: SkillListItem[], openclaw_error: string | null = null): SkillList => ({
  skills: structuredClone(skills),
  openclaw_error,
});

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_skills_list: () => answerList(),
    save_skill_config: ({ skillId }) => `技能 ${skillId} 配置已保存`,
    uninstall_skill: ({ skillId }) => `本地技能 ${skillId} 已移除`,
    install_custom_skill: ({ source }) => `本地技能安装成功: ${source}`,
  }),
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["error"],
});
const view = freshRootPerTest();

beforeEach(() => {
  localStorage.clear();
  listed = [skill("weather", { enabled: true, config_values: { apiKey: "secret-key", city: "bj" } })];
  answerList = async () => answered(listed);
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
const cardOf = (id: string) => document.querySelector<HTMLElement>(`article[data-skill-id="${id}"]`);
const tabs = () => [...document.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent);
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');

/** A list answer the test gives when it likes; the scans are answered in any order. */
function heldScans() {
  const answers: Array<(list: SkillList) => void> = [];
  answerList = () => new Promise((resolve) => answers.push(resolve));
  return (index: number, list: SkillListItem[]) => act(async () => answers[index](answered(list)));
}

function typeInto(input: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

test("the cached list shows at once, acts only once the fresh one is there, and is cached without secrets", async () => {
  localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify([skill("cached-one")]));
  let answer!: (list: SkillList) => void;
  answerList = () => new Promise((resolve) => (answer = resolve));
  await show();
  expect(text()).toContain("cached-one");
  expect(text()).not.toContain("正在扫描技能");
  const spinner = () => document.querySelector('[role="status"][aria-label="正在扫描技能，请稍等..."]');
  expect(spinner()).not.toBeNull();
  expect(switchOf("cached-one").disabled).toBe(true);

  await act(async () => answer(answered(listed)));
  await flush();
  expect(spinner()).toBeNull();
  expect(text()).not.toContain("cached-one");
  expect(switchOf("weather").disabled).toBe(false);
  const cache = localStorage.getItem(SKILLS_CACHE_KEY)!;
  expect(JSON.parse(cache)[0].config_values).toEqual({ city: "bj" });
  expect(cache).not.toContain("secret-key");
});

test("a refused switch flips back, says why by its card and the list is read again", async () => {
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
  expect(cardOf("weather")!.textContent).toContain("切换 weather 失败：plugins.entries 配置格式无效");
  expect(backend.count("get_skills_list")).toBe(2);
});

test("without a cache the page scans with no counts, then counts the empty list", async () => {
  const answer = heldScans();
  await show();
  expect(text()).toContain("正在扫描技能，请稍等...");
  expect(tabs()).toEqual(["全部", "内置", "其他"]);
  await answer(0, []);
  await flush();
  expect(text()).toContain("当前分类下还没有本地技能");
  expect(tabs()).toEqual(["全部 (0)", "内置 (0)", "其他 (0)"]);
});

test("a scan started before an installation never overwrites the list read after it", async () => {
  const answer = heldScans();
  await show();
  click("安装本地技能");
  typeInto(document.querySelector<HTMLInputElement>("#custom-skill-source")!, "echo-tool");
  click("安装");
  await flush();
  const installed = [...listed, skill("echo-tool")];
  await answer(1, installed);
  await answer(0, listed);
  await flush();
  expect(cardOf("echo-tool")).not.toBeNull();
  expect(tabs()[0]).toBe("全部 (2)");
  expect(localStorage.getItem(SKILLS_CACHE_KEY)).toContain("echo-tool");
});

test("a settings save answers by its button: a refusal keeps the form open, a success closes it and shows on the card", async () => {
  listed = [skill("weather", { config_fields: [field("city", { required: true })] })];
  backend.handlers.save_skill_config = () => Promise.reject("写入配置失败: 磁盘已满");
  await show();
  click("配置");
  typeInto(document.querySelector<HTMLInputElement>("#skill-field-city")!, "bj");
  click("保存配置");
  await flush();
  expect(dialog()!.textContent).toContain("写入配置失败: 磁盘已满");
  expect(document.querySelector<HTMLInputElement>("#skill-field-city")!.value).toBe("bj");

  backend.handlers.save_skill_config = ({ skillId }) => `技能 ${skillId} 配置已保存`;
  const rescan = heldScans();
  click("保存配置");
  await flush();
  expect(backend.argsOf("save_skill_config").at(-1)).toEqual({
    skillId: "weather",
    enabled: false,
    config: { city: "bj" },
    installMode: null,
    packageName: null,
  });
  expect(dialog()).toBeNull();
  // The saved value counts before the rescan answers.
  expect(cardOf("weather")!.textContent).toContain("技能 weather 配置已保存");
  expect(button("配置").className).toContain("text-accent");
  await rescan(0, listed);
});

test("an uninstall refused stays in its dialog with the reason; one done takes the card away", async () => {
  backend.handlers.uninstall_skill = () => Promise.reject("卸载技能 weather 失败：未找到可移除的安装来源");
  await show();
  click("卸载");
  expect(dialog()!.textContent).toContain("确定要卸载技能“weather”吗？");
  click("确定卸载");
  await flush();
  expect(backend.argsOf("uninstall_skill")).toEqual([{ skillId: "weather", packageName: null }]);
  expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe("卸载技能 weather 失败：未找到可移除的安装来源");

  backend.handlers.uninstall_skill = ({ skillId }) => `本地技能 ${skillId} 已移除`;
  const rescan = heldScans();
  click("确定卸载");
  await flush();
  expect(dialog()).toBeNull();
  expect(cardOf("weather")).toBeNull();
  await rescan(0, []);
});

test("a failed load with nothing to show says so and can be retried", async () => {
  answerList = () => Promise.reject("读取配置文件失败: x");
  await show();
  expect(text()).toContain("获取技能列表失败: 读取配置文件失败: x");
  answerList = async () => answered(listed);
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
  answerList = async () => answered(listed);
  act(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "重试")!.click());
  await flush();
  expect(text()).not.toContain("获取技能列表失败");
  expect(switchOf("weather").disabled).toBe(false);
});

test("a list OpenClaw could not read says why, beside the local skills or in their place, and is not cached", async () => {
  const reason = "gateway.auth.password is configured as a secret reference but is unavailable in this command path.";
  answerList = async () => answered([], reason);
  await show();
  expect(text()).toContain(`OpenClaw 技能列表读取失败: ${reason}`);
  expect(text()).not.toContain("当前分类下还没有本地技能");
  expect(localStorage.getItem(SKILLS_CACHE_KEY)).toBeNull();

  answerList = async () => answered([skill("tool", { install_mode: "local" })], reason);
  act(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "重试")!.click());
  await flush();
  expect(cardOf("tool")).not.toBeNull();
  expect(text()).toContain(`OpenClaw 技能列表读取失败，仅显示本地技能: ${reason}`);
  expect(localStorage.getItem(SKILLS_CACHE_KEY)).toBeNull();

  answerList = async () => answered(listed);
  act(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "重试")!.click());
  await flush();
  expect(text()).not.toContain("OpenClaw 技能列表读取失败");
  expect(cardOf("weather")).not.toBeNull();
});

test("a settings save without edits sends the saved values back as they were, a map as a map", async () => {
  const values = { apiKey: "${BRAVE_API_KEY}", env: { BRAVE_REGION: "eu" }, days: 3 };
  listed = [skill("brave-search", { config_fields: [field("days", { field_type: "number" })], config_values: values })];
  await show();
  click("配置");
  expect(document.querySelector<HTMLInputElement>("#skill-field-days")!.value).toBe("3");
  click("保存配置");
  await flush();
  expect(backend.argsOf("save_skill_config").at(-1)!.config).toEqual(values);
});
