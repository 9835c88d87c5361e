import { act } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { type BeforeLeaveHandler, type Navigation, NavigationContext } from "../../frame/frameState";
import { logStore } from "../../lib/logStore";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import { aiOverview } from "../../testing/testAiConfig";
import type { ConfiguredModel, OpenClawConfig } from "../../lib/types";
import MultimodalPage from "./index";

const LAUNCHERS = "/home/u/.openclaw/model-script";
const catalog = {
  presets: (["zhipu", "mimo", "qwen", "doubao"] as const).flatMap((provider) =>
    (["image", "video", "audio"] as const).map((capability) => {
      const id = `${provider}-${capability}-${capability === "audio" ? "transcription" : "understanding"}`;
      return { id, label: id, provider, capability, command: `${LAUNCHERS}/${provider}/${id}.sh` };
    }),
  ),
};

const PROVIDER_KEY = "sk-provider-secret-1234";
const model = (id: string, name: string, input: string[], managerTags: string[]): ConfiguredModel => ({
  full_id: `openai/${id}`,
  id,
  name,
  api_type: null,
  context_window: null,
  max_tokens: null,
  input,
  reasoning: null,
  managerTags,
  is_primary: false,
});
const overview = aiOverview([
  {
    name: "openai",
    base_url: "https://api.openai.com/v1",
    api_type: "openai-responses",
    auth_header: null,
    api_key: PROVIDER_KEY,
    api_key_masked: "sk-p...1234",
    has_api_key: true,
    models: [model("gpt-5", "GPT-5", ["text", "image"], []), model("tts-1", "TTS 1", ["text"], ["tts"])],
  },
]);

let stored: OpenClawConfig = {};
const backend = fakeBackendPerTest({
  defaults: () => ({
    get_config: () => structuredClone(stored),
    get_ai_config: () => overview,
    get_builtin_multimodal_catalog: () => catalog,
    save_config: ({ config }) => {
      stored = structuredClone(config);
      return "配置已保存";
    },
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

// The page's guard against being left, as the frame holds it.
let guard: BeforeLeaveHandler | null = null;
const navigation: Navigation = {
  inMainWindow: true,
  currentPage: "multimodal",
  navigateTo: () => undefined,
  registerBeforeLeave: (handler) => {
    guard = handler;
    return () => {
      if (guard === handler) guard = null;
    };
  },
  showAgentsNav: true,
  setShowAgentsNav: () => undefined,
};

beforeEach(() => {
  stored = {};
  guard = null;
  logStore.clear();
});

async function open(): Promise<void> {
  act(() =>
    view.root.render(
      <NavigationContext.Provider value={navigation}>
        <MultimodalPage />
      </NavigationContext.Provider>,
    ),
  );
  await flush();
}

function type(testId: string, value: string): void {
  const field = view.container.querySelector(`[data-testid="${testId}"]`) as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function selectOf(label: string): HTMLSelectElement {
  const field = [...view.container.querySelectorAll("label")].find((node) => node.textContent === label);
  return document.getElementById(field!.htmlFor) as HTMLSelectElement;
}

function choose(label: string, value: string): void {
  const select = selectOf(label);
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

// The dialogs render outside the page's container.
const text = () => document.body.textContent ?? "";

function showSection(title: string): void {
  const found = [...view.container.querySelectorAll("nav button")].find(
    (node) => node.firstChild?.textContent === title,
  );
  act(() => (found as HTMLButtonElement).click());
}

const shownSection = () => view.container.querySelector('nav button[aria-current="true"]')?.firstChild?.textContent;

test("an empty configuration saves the defaults, reads everything again and says so", async () => {
  await open();
  expect(backend.count("get_config")).toBe(1);
  click("保存多模态配置");
  await flush();
  const [sent] = backend.argsOf("save_config");
  expect(sent.config).toMatchObject({
    tools: { media: { concurrency: 2, image: { models: [{ type: "provider", provider: "openai", model: "gpt-5" }] } } },
    agents: { defaults: { imageModel: { primary: "openai/gpt-5" } } },
    messages: { tts: { providers: {} } },
    meta: { manager: { multimodalBuiltinProviders: { zhipu: { imageModel: "glm-4v-flash" } } } },
  });
  expect(backend.count("get_config")).toBe(2);
  expect(text()).toContain("多模态配置已保存，运行中的网关会自动刷新。");
});

test("a concurrency of 2.5 is refused under its field and in the banner, and nothing is sent", async () => {
  await open();
  type("multimodal-concurrency", "2.5");
  click("保存多模态配置");
  await flush();
  expect(text()).toContain("并发数量只能填写整数。");
  expect(text()).toContain("请先修正表单中的错误项后再保存。");
  expect(backend.count("save_config")).toBe(0);
  // The field checks itself again on each change while it shows its message.
  type("multimodal-concurrency", "3");
  expect(text()).not.toContain("并发数量只能填写整数。");
});

test("a built-in script without its key shows the section that uses it with the provider's message", async () => {
  stored = { tools: { media: { audio: { models: [{ type: "cli", command: "/old/qwen-audio-transcription.cmd" }] } } } };
  await open();
  click("保存多模态配置");
  await flush();
  expect(shownSection()).toBe("音频");
  expect(text()).toContain("阿里千问内置脚本配置");
  expect(text()).toContain("使用阿里千问内置脚本前，请先填写 API Key。");
  expect(backend.count("save_config")).toBe(0);
});

test("clearing the speech provider empties and disables its model, and the save goes through", async () => {
  stored = { messages: { tts: { providers: { openai: { model: "tts-1" } } } } };
  await open();
  showSection("语音播报");
  choose("默认 Provider", "openai");
  choose("默认模型", "tts-1");
  choose("默认 Provider", "");
  expect(selectOf("默认模型").disabled).toBe(true);
  expect(selectOf("默认模型").value).toBe("");
  click("保存多模态配置");
  await flush();
  expect(backend.count("save_config")).toBe(1);
});

test("leaving with unsaved edits asks first; unchanged, the page lets go", async () => {
  await open();
  expect(guard).toBeNull();
  type("multimodal-concurrency", "5");
  expect(guard).not.toBeNull();
  let answer: boolean | void | undefined;
  act(() => {
    void Promise.resolve(guard!()).then((given) => (answer = given));
  });
  await flush();
  expect(text()).toContain("多模态配置还有未保存的修改，离开本页会丢弃这些修改。");
  click("继续编辑");
  await flush();
  expect(answer).toBe(false);
  type("multimodal-concurrency", "2");
  expect(guard).toBeNull();
});

describe("failures", () => {
  test("a failed save keeps the edits and shows the back end's text", async () => {
    backend.handlers.save_config = () => {
      throw "写入配置失败: 磁盘已满";
    };
    await open();
    type("multimodal-concurrency", "4");
    click("保存多模态配置");
    await flush();
    expect(text()).toContain("保存失败：写入配置失败: 磁盘已满");
    expect((view.container.querySelector('[data-testid="multimodal-concurrency"]') as HTMLInputElement).value).toBe(
      "4",
    );
  });

  test("a save whose reload fails says the save happened", async () => {
    await open();
    backend.handlers.get_ai_config = () => {
      throw "读取失败";
    };
    click("保存多模态配置");
    await flush();
    expect(backend.count("save_config")).toBe(1);
    expect(text()).toContain("多模态配置已保存，但界面刷新失败，请手动点击“刷新”确认最新状态。");
    expect(text()).not.toContain("加载多模态配置失败");
  });

  test("a failed load says so, and saving does nothing until a load succeeds", async () => {
    backend.handlers.get_builtin_multimodal_catalog = () => {
      throw "创建内置脚本目录失败: 权限不足";
    };
    await open();
    expect(text()).toContain("加载多模态配置失败：创建内置脚本目录失败: 权限不足");
    click("保存多模态配置");
    await flush();
    expect(backend.count("save_config")).toBe(0);
  });
});

test("the keys the page reads and saves never reach the log", async () => {
  const BUILTIN_KEY = "zhipu-secret-5678";
  stored = {
    models: { providers: { openai: { apiKey: PROVIDER_KEY } } },
    meta: { manager: { multimodalBuiltinProviders: { zhipu: { apiKey: BUILTIN_KEY } } } },
  };
  await open();
  click("保存多模态配置");
  await flush();
  expect(backend.argsOf("save_config")[0].config).toMatchObject({
    meta: { manager: { multimodalBuiltinProviders: { zhipu: { apiKey: BUILTIN_KEY } } } },
  });
  const logged = JSON.stringify(logStore.getAll().map((entry) => [entry.message, entry.args]));
  expect(logged).toContain("save_config");
  expect(logged).not.toContain(BUILTIN_KEY);
  expect(logged).not.toContain(PROVIDER_KEY);
});

test("a custom script's file is chosen in the native dialog from the typed path; a failed dialog says so", async () => {
  stored = {
    tools: {
      media: { video: { models: [{ type: "cli", command: "~/scripts/describe.sh", args: ["{{MediaPath}}"] }] } },
    },
  };
  backend.handlers.resolve_dialog_default_path = ({ rawPath }) => rawPath.replace("~", "/home/u");
  const asked: unknown[] = [];
  backend.plugins["plugin:dialog|open"] = (args) => {
    asked.push(args);
    return "/home/u/scripts/other.sh";
  };
  await open();
  showSection("视频");
  click("选择文件");
  await flush();
  expect(asked).toEqual([
    { options: { directory: false, multiple: false, defaultPath: "/home/u/scripts/describe.sh" } },
  ]);
  const command = view.container.querySelector('input[placeholder^="例如 /Users/"]') as HTMLInputElement;
  expect(command.value).toBe("/home/u/scripts/other.sh");

  backend.plugins["plugin:dialog|open"] = () => {
    throw "对话框不可用";
  };
  click("选择文件");
  await flush();
  // Said beside the button that asked, not at the foot of the page.
  expect(button("选择文件").parentElement?.parentElement?.textContent).toContain("选择脚本文件失败：对话框不可用");
  expect(view.container.querySelector('[data-testid="multimodal-error"]')).toBeNull();
  expect(command.value).toBe("/home/u/scripts/other.sh");
});
