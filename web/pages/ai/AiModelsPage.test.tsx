import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import type { BeforeLeaveHandler, FrameParts } from "../../frame/frameState";
import { standaloneFrame } from "../../frame/frameState";
import { logStore } from "../../lib/logStore";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { AiConfigOverview, AiConnectionTestResult } from "../../lib/types";
import { configured, model, overview, preset } from "./aiFixtures";
import { connectionChecks } from "./connectionChecks";
import { UNTOUCHED_PRESET } from "./providerDraft";
import AiModelsPage, { LEAVE_QUESTION } from "./index";

const SECRET = "sk-secret-0123456789";

const catalogue = [
  preset("openai", { suggested_models: [model("gpt-5", [], ["text", "image"])] }),
  preset("zai"),
  preset("ollama", {
    requires_api_key: false,
    api_type: "ollama",
    default_base_url: "http://127.0.0.1:11434",
    suggested_models: [model("llama3.3", [], ["text"])],
  }),
];

let stored: AiConfigOverview;

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_official_providers: () => catalogue,
    get_ai_config: () => structuredClone(stored),
    save_provider: ({ providerName }) => `Provider ${providerName} 已保存`,
    set_primary_model: ({ modelId }) => `主模型已设置为 ${modelId}`,
    delete_provider: ({ providerName }) => `Provider ${providerName} 已删除`,
    sync_provider_api_key_to_all_agents: () => "API Key 已保存，并同步到 1 个代理",
  }),
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

let guard: BeforeLeaveHandler | null = null;

beforeEach(() => {
  stored = overview([]);
  guard = null;
  connectionChecks.reset();
  logStore.clear();
  vi.spyOn(window, "alert").mockImplementation(() => undefined);
  vi.spyOn(window, "confirm").mockImplementation(() => true);
});
afterEach(() => {
  vi.unstubAllGlobals();
  // Every question and message is the page's own: the web view's boxes stay shut.
  expect(window.alert).not.toHaveBeenCalled();
  expect(window.confirm).not.toHaveBeenCalled();
});

function frame(): FrameParts {
  const alone = standaloneFrame("ai");
  return {
    ...alone,
    navigation: {
      ...alone.navigation,
      registerBeforeLeave: (handler) => {
        guard = handler;
        return () => {
          if (guard === handler) guard = null;
        };
      },
    },
  };
}

async function show(): Promise<void> {
  act(() =>
    view.root.render(
      <FrameProvider parts={frame()}>
        <AiModelsPage />
      </FrameProvider>,
    ),
  );
  await flush();
}

const text = () => document.body.textContent ?? "";
const field = (selector: string) => document.querySelector(selector) as HTMLInputElement;
const providerButton = (name: string) =>
  [...document.querySelectorAll('[data-testid="provider-list"] li > button:first-child')].find((node) =>
    node.textContent?.startsWith(name),
  ) as HTMLButtonElement;

async function choose(name: string): Promise<void> {
  act(() => providerButton(name).click());
  await flush();
}

function type(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function leave(input: HTMLElement): void {
  act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
}

const order = () => backend.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("get_"));

/** The text of the row that holds the button: where its outcome stands. */
const besideButton = (label: string) => button(label).parentElement?.textContent ?? "";
const dialog = () => document.querySelector('[role="dialog"]');
const inDialog = (label: string) =>
  [...document.querySelectorAll('[role="dialog"] button')].find(
    (node) => node.textContent?.trim() === label,
  ) as HTMLButtonElement;

describe("loading", () => {
  test("an older load that answers last never replaces the newer one's answer", async () => {
    stored = overview([configured("openai", ["gpt"], { base_url: "https://first" })]);
    await show();
    const held: Array<(value: AiConfigOverview) => void> = [];
    backend.handlers.get_ai_config = () => new Promise((resolve) => held.push(resolve));
    await choose("ZAI");
    await choose("OPENAI");
    expect(held).toHaveLength(2);
    held[1](overview([configured("openai", ["gpt"], { base_url: "https://newer" })]));
    await flush();
    held[0](overview([configured("openai", ["gpt"], { base_url: "https://older" })]));
    await flush();
    expect(field("#ai-base-url").value).toBe("https://newer");
  });

  test("the page lists configured providers first, custom ones before the catalogue's", async () => {
    stored = overview([configured("my-api", ["m"]), configured("zai", ["glm"], { has_api_key: true })], "zai/glm");
    await show();
    const names = [...document.querySelectorAll('[data-testid="provider-list"] li')].map((li) => li.textContent);
    expect(names).toEqual(["my-api已配置", "ZAI默认已配置", "OPENAI未配置", "OLLAMA未配置"]);
  });

  test.each<[string, () => AiConfigOverview, string]>([
    [
      "the default model's provider",
      () => overview([configured("my-api", ["m"]), configured("zai", ["glm"])], "zai/glm"),
      "ZAI",
    ],
    [
      "the first configured provider without a default",
      () => overview([configured("zai", ["glm"], { has_api_key: true })]),
      "ZAI",
    ],
    ["Ollama without any provider", () => overview([]), "OLLAMA"],
  ])("the page opens on %s", async (_case, configuration, shown) => {
    stored = configuration();
    await show();
    expect(text()).toContain(`${shown} 配置`);
    expect(providerButton(shown).getAttribute("aria-current")).toBe("true");
  });
  test("clearing asks in the page's dialog, removes the provider and moves to the next catalogue provider", async () => {
    stored = overview([configured("OpenAI", ["gpt"], { has_api_key: true })]);
    await show();
    await choose("OPENAI");
    click("清空配置");
    await flush();
    expect(dialog()?.textContent).toContain(
      "确认清空 OPENAI 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。",
    );
    act(() => inDialog("取消").click());
    await flush();
    expect(dialog()).toBeNull();
    expect(backend.count("delete_provider")).toBe(0);

    backend.handlers.delete_provider = () => Promise.reject("配置文件被锁定");
    click("清空配置");
    act(() => inDialog("清空").click());
    await flush();
    expect(besideButton("清空配置")).toContain("清空失败: 配置文件被锁定");
    expect(text()).toContain("OPENAI 配置");

    backend.handlers.delete_provider = ({ providerName }) => `Provider ${providerName} 已删除`;
    stored = overview([]);
    click("清空配置");
    act(() => inDialog("清空").click());
    await flush();
    expect(backend.argsOf("delete_provider")).toEqual([{ providerName: "OpenAI" }, { providerName: "OpenAI" }]);
    expect(text()).toContain("ZAI 配置");
    expect(text()).not.toContain("清空失败");
  });

  test("without an Ollama provider in the catalogue the page moves to the first one", async () => {
    backend.handlers.get_official_providers = () => catalogue.filter((entry) => entry.id !== "ollama");
    await show();
    expect(text()).toContain("OPENAI 配置");
  });
});

describe("saving", () => {
  test("removing the default model and saving stores the list, then moves the default to the next model", async () => {
    stored = overview([configured("OpenAI", ["gpt-a", "gpt-b"], { has_api_key: true })], "OpenAI/gpt-a");
    await show();
    await choose("OPENAI");
    act(() => (document.querySelector('button[aria-label="移除模型 gpt-a"]') as HTMLButtonElement).click());
    click("保存配置");
    await flush();
    expect(order()).toEqual(["save_provider", "set_primary_model"]);
    expect(backend.argsOf("save_provider")[0]).toMatchObject({
      providerName: "OpenAI",
      apiKey: null,
      models: [{ id: "gpt-b" }],
    });
    expect(backend.argsOf("set_primary_model")).toEqual([{ modelId: "OpenAI/gpt-b" }]);
    // The save says so beside its button, as the back end words it.
    expect(besideButton("保存配置")).toContain("Provider OpenAI 已保存");
  });

  // Each save's outcome replaces the last: the line of an earlier save never
  // stands through a later one, whichever button made it.
  test.each<[string, () => Promise<void>]>([
    [
      "the same button again",
      async () => {
        type(field("#ai-base-url"), "https://elsewhere/v1");
        click("保存配置");
      },
    ],
    ["设为默认", async () => click("设为默认")],
    [
      "the connection test, which saves the edited pane first",
      async () => {
        type(field("#ai-base-url"), "https://elsewhere/v1");
        click("测试连通性");
      },
    ],
  ])("a save's line goes once the next save starts: %s", async (_case, next) => {
    stored = overview([configured("zai", ["glm-a", "glm-b"], { has_api_key: true })], "zai/glm-a");
    await show();
    await choose("ZAI");
    type(field("#ai-base-url"), "https://zai.example/v2");
    click("保存配置");
    await flush();
    expect(besideButton("保存配置")).toContain("Provider zai 已保存");
    // The next write is still under way.
    backend.handlers.save_provider = () => new Promise<string>(() => undefined);
    backend.handlers.set_primary_model = () => new Promise<string>(() => undefined);
    await next();
    await flush();
    expect(text()).not.toContain("已保存");
  });

  test("an unconfigured preset saves its suggested models with the typed key, and the failure is said", async () => {
    await show();
    await choose("OPENAI");
    type(field("#ai-api-key"), SECRET);
    backend.handlers.save_provider = () => Promise.reject("写入配置失败");
    click("保存配置");
    await flush();
    expect(backend.argsOf("save_provider")[0]).toMatchObject({
      providerName: "openai",
      baseUrl: "https://openai.example/v1",
      apiKey: SECRET,
      apiType: "openai-completions",
      models: [{ id: "gpt-5", input: ["text", "image"], managerTags: ["text", "image-understanding"] }],
    });
    expect(besideButton("保存配置")).toContain("保存失败: 写入配置失败");
    expect(field("#ai-api-key").value).toBe(SECRET);
  });

  test("an untouched preset is not written; once edited it is", async () => {
    await show();
    expect(text()).toContain("OLLAMA 配置");
    click("保存配置");
    await flush();
    expect(backend.count("save_provider")).toBe(0);
    expect(besideButton("保存配置")).toContain(UNTOUCHED_PRESET);
    type(field("#ai-base-url"), "http://127.0.0.1:11435");
    click("保存配置");
    await flush();
    expect(backend.argsOf("save_provider")).toMatchObject([
      { providerName: "ollama", baseUrl: "http://127.0.0.1:11435" },
    ]);
  });

  test("setting the default marks it at once; leaving the key field syncs a non-blank key only", async () => {
    stored = overview([configured("zai", ["glm-a", "glm-b"], { has_api_key: true })], "zai/glm-a");
    await show();
    await choose("ZAI");
    const loads = backend.count("get_ai_config");
    click("设为默认");
    await flush();
    expect(backend.argsOf("set_primary_model")).toEqual([{ modelId: "zai/glm-b" }]);
    expect(backend.count("get_ai_config")).toBe(loads);
    expect(document.querySelectorAll('[data-testid="model-card"]')[1].textContent).toContain("当前默认");
    // The card that asked says how it went.
    expect(document.querySelectorAll('[data-testid="model-card"]')[1].textContent).toContain(
      "主模型已设置为 zai/glm-b",
    );

    const key = field("#ai-api-key");
    type(key, "   ");
    leave(key);
    type(key, ` ${SECRET} `);
    leave(key);
    await flush();
    expect(backend.argsOf("sync_provider_api_key_to_all_agents")).toEqual([
      { providerName: "zai", apiKey: SECRET, baseUrl: "https://zai.example/v1" },
    ]);
  });

  test("a refused default is said in the card that asked, and the default stays where it was", async () => {
    stored = overview([configured("zai", ["glm-a", "glm-b", "glm-c"], { has_api_key: true })], "zai/glm-a");
    backend.handlers.set_primary_model = () => Promise.reject("写入配置失败");
    await show();
    await choose("ZAI");
    const cards = () => [...document.querySelectorAll('[data-testid="model-card"]')];
    const setDefaultOf = (card: Element) =>
      [...card.querySelectorAll("button")].find((node) => node.textContent === "设为默认") as HTMLButtonElement;
    act(() => setDefaultOf(cards()[1]).click());
    await flush();
    expect(backend.argsOf("set_primary_model")).toEqual([{ modelId: "zai/glm-b" }]);
    expect(cards().map((card) => card.textContent?.includes("设置失败: 写入配置失败"))).toEqual([false, true, false]);
    expect(cards()[0].textContent).toContain("当前默认");
    // The line is the card's own: closing it opens no edit dialog.
    act(() => (cards()[1].querySelector('button[aria-label="关闭提示"]') as HTMLButtonElement).click());
    expect(cards()[1].textContent).not.toContain("设置失败");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  test("unsaved edits guard the page switch; a fresh fill lets it go", async () => {
    stored = overview([configured("zai", ["glm"], { has_api_key: true })]);
    await show();
    await choose("ZAI");
    expect(guard).toBeNull();
    type(field("#ai-base-url"), "https://elsewhere/v1");
    expect(guard).not.toBeNull();
    let answer: boolean | void | undefined;
    act(() => void Promise.resolve(guard!()).then((given) => (answer = given)));
    await flush();
    expect(dialog()?.textContent).toContain(LEAVE_QUESTION);
    act(() => inDialog("取消").click());
    await flush();
    expect(answer).toBe(false);
    expect(field("#ai-base-url").value).toBe("https://elsewhere/v1");
    await choose("OPENAI");
    expect(guard).toBeNull();
  });
});

describe("secrets", () => {
  test("no key the page shows, sends or is answered reaches the log store", async () => {
    stored = overview([
      configured("zai", ["glm"], { api_key: SECRET, api_key_masked: "sk-s...6789", has_api_key: true }),
    ]);
    backend.handlers.test_ai_model = () => Promise.reject(`HTTP 401: invalid key ${SECRET.slice(0, 4)}`);
    backend.handlers.sync_provider_api_key_to_all_agents = () => Promise.reject("同步失败");
    await show();
    await choose("ZAI");
    leave(field("#ai-api-key"));
    click("保存配置");
    await flush();
    click("测试连通性");
    await flush();
    backend.handlers.get_ai_config = () => Promise.reject(`读取失败 ${SECRET}`);
    await choose("OPENAI");
    expect(JSON.stringify(logStore.getAll().map((entry) => [entry.message, entry.args]))).not.toContain(SECRET);
    expect(logStore.getAll().map((entry) => entry.message)).toEqual(["同步 API Key 失败", "加载 AI 配置失败"]);
  });
});

describe("connection test", () => {
  const passed: AiConnectionTestResult = {
    success: true,
    provider: "zai",
    model: "glm",
    response: "模型调用成功（openai-completions，HTTP 200）：pong",
    error: null,
    latency_ms: 42,
    api_type: "openai-completions",
    request_path: "/chat/completions",
  };

  test("saves an edited pane first, tests its first shown model, and the result outlives the page", async () => {
    stored = overview([configured("zai", ["glm", "glm-2"], { has_api_key: true })]);
    backend.handlers.test_ai_model = () => passed;
    await show();
    await choose("ZAI");
    // As stored: nothing to save, the test alone.
    click("测试连通性");
    await flush();
    expect(order()).toEqual(["test_ai_model"]);
    type(field("#ai-api-key"), SECRET);
    click("测试连通性");
    await flush();
    expect(order()).toEqual(["test_ai_model", "save_provider", "test_ai_model"]);
    expect(backend.argsOf("test_ai_model")).toEqual([
      { provider: "zai", model: "glm" },
      { provider: "zai", model: "glm" },
    ]);
    expect(text()).toContain("连接成功");
    expect(text()).toContain("检测目标：zai/glm");
    expect(text()).toContain("协议：openai-completions · 端点：/chat/completions");
    expect(text()).toContain("响应时间：42ms");

    act(() => view.root.render(<div />));
    await show();
    await choose("ZAI");
    expect(text()).toContain("模型调用成功（openai-completions，HTTP 200）：pong");
  });

  test("a filter that hides every model tests the API alone; failures show in red with their text", async () => {
    stored = overview([configured("zai", ["glm"], { has_api_key: true })]);
    backend.handlers.test_ai_model = ({ provider, model: target }) => ({
      ...passed,
      success: false,
      provider,
      model: target,
      response: null,
      error: "HTTP 401: invalid key",
    });
    await show();
    await choose("ZAI");
    const filter = document.querySelector('select[aria-label="模态筛选"]') as HTMLSelectElement;
    act(() => {
      filter.value = "tts";
      filter.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(text()).toContain("当前筛选下没有匹配的模型。");
    click("测试连通性");
    await flush();
    expect(backend.argsOf("test_ai_model")).toEqual([{ provider: "zai", model: "__api_connectivity__" }]);
    expect(text()).toContain("连接失败");
    expect(text()).toContain("检测目标：zai API");
    expect(text()).toContain("HTTP 401: invalid key");

    backend.handlers.save_provider = () => Promise.reject("磁盘已满");
    type(field("#ai-api-key"), SECRET);
    click("测试连通性");
    await flush();
    expect(text()).toContain("保存全局模型配置失败: 磁盘已满");
    expect(backend.count("test_ai_model")).toBe(1);
  });

  test("a provider that needs a key cannot be tested without one", async () => {
    await show();
    await choose("OPENAI");
    expect(button("测试连通性").disabled).toBe(true);
    type(field("#ai-api-key"), SECRET);
    expect(button("测试连通性").disabled).toBe(false);
  });
});

describe("custom providers", () => {
  const dialogInput = (placeholder: string) => field(`[role="dialog"] input[placeholder^="${placeholder}"]`);

  test("the name is trimmed, may not hold a slash, and the new provider is selected once added", async () => {
    await show();
    act(() => (document.querySelector('button[aria-label="添加自定义 Provider"]') as HTMLButtonElement).click());
    click("确定添加");
    expect(text()).toContain("名称和 API Base URL 不能为空");
    type(dialogInput("例如: custom-ai"), " team/api ");
    type(dialogInput("例如: https://"), "https://api.team.example/v1");
    type(dialogInput("输入模型 ID"), "team-large");
    act(() => inDialog("添加模型").click());
    click("确定添加");
    await flush();
    expect(text()).toContain("Provider 名称不能包含 “/”");
    expect(backend.count("save_provider")).toBe(0);

    type(dialogInput("例如: custom-ai"), " team-api ");
    stored = overview([configured("team-api", ["team-large"])]);
    click("确定添加");
    await flush();
    expect(backend.argsOf("save_provider")).toEqual([
      {
        providerName: "team-api",
        baseUrl: "https://api.team.example/v1",
        apiKey: null,
        apiType: "openai-completions",
        models: [
          {
            id: "team-large",
            name: "team-large",
            api: "openai-completions",
            input: ["text"],
            managerTags: ["text"],
            contextWindow: null,
            maxTokens: null,
            reasoning: false,
            cost: null,
          },
        ],
      },
    ]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(text()).toContain("team-api 配置");
    expect(text()).toContain("自定义 API 服务配置");
  });

  test("a model ID typed but not added is counted when the provider is confirmed, once beside the listed ones", async () => {
    await show();
    act(() => (document.querySelector('button[aria-label="添加自定义 Provider"]') as HTMLButtonElement).click());
    type(dialogInput("例如: custom-ai"), "team-api");
    type(dialogInput("例如: https://"), "https://api.team.example/v1");
    type(dialogInput("输入模型 ID"), "team-large");
    act(() => inDialog("添加模型").click());
    type(dialogInput("输入模型 ID"), " team-small ");
    stored = overview([configured("team-api", ["team-large", "team-small"])]);
    click("确定添加");
    await flush();
    expect(text()).not.toContain("请至少添加一个模型");
    expect(backend.argsOf("save_provider").map((args) => args.models.map((model) => model.id))).toEqual([
      ["team-large", "team-small"],
    ]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  test("deleting the selected custom provider selects the catalogue's first", async () => {
    stored = overview([configured("team-api", ["m"])]);
    await show();
    await choose("team-api");
    act(() => (document.querySelector('button[aria-label="删除服务商 team-api"]') as HTMLButtonElement).click());
    backend.handlers.delete_provider = () => Promise.reject("配置文件被锁定");
    click("确认删除");
    await flush();
    expect(dialog()?.textContent).toContain("删除失败: 配置文件被锁定");

    backend.handlers.delete_provider = ({ providerName }) => `Provider ${providerName} 已删除`;
    stored = overview([]);
    click("确认删除");
    await flush();
    expect(backend.argsOf("delete_provider")).toEqual([{ providerName: "team-api" }, { providerName: "team-api" }]);
    expect(dialog()).toBeNull();
    expect(text()).toContain("OPENAI 配置");
  });
});

describe("ollama", () => {
  test("the server's model list replaces the provider's models", async () => {
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { json: async () => ({ models: [{ name: "qwen3:8b" }] }) };
    });
    await show();
    type(field("#ai-base-url"), "http://127.0.0.1:11434/api/tags/");
    click("同步本地模型列表");
    await flush();
    expect(fetched).toEqual(["http://127.0.0.1:11434/api/tags"]);
    expect(backend.argsOf("save_provider")[0]).toMatchObject({
      providerName: "ollama",
      baseUrl: "http://127.0.0.1:11434/api/tags/",
      apiKey: null,
      apiType: "ollama",
      models: [{ id: "qwen3:8b", contextWindow: 4096, maxTokens: 4096 }],
    });
    expect(besideButton("同步本地模型列表")).toContain("模型列表已同步");
  });

  test("an unreachable server is said", async () => {
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
    await show();
    click("同步本地模型列表");
    await flush();
    expect(besideButton("同步本地模型列表")).toContain(
      "同步失败，请确保 Ollama 服务正在运行并可通过该地址访问: Failed to fetch",
    );
    expect(backend.count("save_provider")).toBe(0);
  });
});

describe("model dialogs", () => {
  const dialogField = (placeholder: string) => field(`[role="dialog"] input[placeholder^="${placeholder}"]`);
  const dialogButton = (label: string) =>
    [...document.querySelectorAll('[role="dialog"] button')].find(
      (node) => node.textContent?.trim() === label,
    ) as HTMLButtonElement;
  const cards = () => [...document.querySelectorAll('[data-testid="model-card"]')];

  test("adding refuses an id already listed and offers the preset's tags; editing renames in place", async () => {
    await show();
    await choose("OPENAI");
    click("添加模型");
    const offered = [...document.querySelectorAll('[role="dialog"] [role="group"] button')].map((b) => b.textContent);
    expect(offered).toEqual(["图片理解", "文本处理"]);
    type(dialogField("例如: gpt-4.1"), " gpt-5 ");
    act(() => dialogButton("添加").click());
    expect(text()).toContain("该模型已存在");
    type(dialogField("例如: gpt-4.1"), "GPT-5");
    act(() => dialogButton("图片理解").click());
    act(() => dialogButton("添加").click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(cards().map((card) => card.querySelector("span")?.textContent)).toEqual(["gpt-5", "GPT-5"]);

    act(() => (cards()[1] as HTMLElement).click());
    type(dialogField("例如: gpt-4.1"), "gpt-5");
    act(() => dialogButton("保存").click());
    expect(text()).toContain("该模型已存在");
    type(dialogField("例如: gpt-4.1"), "gpt-5-vision");
    act(() => dialogButton("保存").click());
    act(() => (cards()[1].querySelector('[role="switch"]') as HTMLElement).click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    click("保存配置");
    await flush();
    expect(backend.argsOf("save_provider")[0].models.map((m) => [m.id, m.managerTags, m.input, m.reasoning])).toEqual([
      ["gpt-5", ["text", "image-understanding"], ["text", "image"], false],
      ["gpt-5-vision", ["text", "image-understanding"], ["text", "image"], true],
    ]);
  });
});
