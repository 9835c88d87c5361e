import { describe, expect, test } from "vitest";
import type { ConfiguredProvider } from "../../lib/types";
import { configured, model, overview, preset } from "./aiFixtures";
import {
  addModel,
  emptyCustomDraft,
  toArgs as customArgs,
  validate as validateCustom,
  withEnteredModel,
} from "./customProviderDraft";
import {
  type PaneContext,
  isDefaultModel,
  ollamaBaseUrl,
  ollamaModels,
  providerApiType,
  resolvedName,
  testTarget,
  toArgs,
  toDraft,
  toModelDraft,
  validate,
  visibleModels,
} from "./providerDraft";
import { providerItems } from "./providerList";
import { inputFromTags, normalizeTags, offeredTags, restrictTags, tagsFromInput } from "./tags";

describe("tags", () => {
  test.each<[string[] | null, string[]]>([
    [null, ["text"]],
    [[], ["text"]],
    [
      [" Image ", "video", "audio", "image"],
      ["text", "image-understanding", "audio-transcription", "video-understanding"],
    ],
    [["document"], ["text"]],
  ])("tagsFromInput(%j) is %j", (input, tags) => {
    expect(tagsFromInput(input)).toEqual(tags);
  });

  test.each<[string[] | null, string[] | null, string[]]>([
    [[" TTS ", "tts", "bogus", "text"], null, ["tts", "text"]],
    [["bogus"], ["image"], ["text", "image-understanding"]],
    [[], null, ["text"]],
    [null, ["audio"], ["text", "audio-transcription"]],
  ])("normalizeTags(%j, %j) is %j", (tags, input, normalised) => {
    expect(normalizeTags(tags, input)).toEqual(normalised);
  });

  test.each<[string[], string[]]>([
    [["image-understanding"], ["text", "image"]],
    [["audio-transcription"], ["audio"]],
    [
      ["realtime-voice", "tts"],
      ["text", "audio"],
    ],
    [
      ["video-understanding", "image-generation"],
      ["text", "video"],
    ],
    [["bogus"], ["text"]],
  ])("inputFromTags(%j) is %j", (tags, input) => {
    expect(inputFromTags(tags)).toEqual(input);
  });

  const vision = preset("qwen", {
    suggested_models: [model("vl", [], ["text", "image"]), model("tts", ["tts"], [])],
  });

  test("a preset offers the tags of its suggested models in table order, text last; a custom provider text alone", () => {
    expect(offeredTags(vision, false)).toEqual(["image-understanding", "tts", "text"]);
    expect(offeredTags(vision, true)).toEqual(["text"]);
    expect(offeredTags(undefined, false)).toEqual(["text"]);
  });

  test.each<[string[], boolean, string[]]>([
    [["image-understanding", "video-generation"], false, ["image-understanding"]],
    [["video-generation"], false, ["text"]],
    [["image-understanding"], true, ["text"]],
  ])("restrictTags(%j, custom %s) keeps the offered tags: %j", (tags, custom, kept) => {
    expect(restrictTags(tags, vision, custom)).toEqual(kept);
  });
});

describe("ollama", () => {
  test.each([
    [" http://h:11434/api/v1/ ", "http://h:11434/api"],
    ["http://h:11434/api/tags/", "http://h:11434"],
    ["http://h:11434/v1", "http://h:11434"],
    ["http://h:11434/api/chat//", "http://h:11434"],
    ["http://h:11434", "http://h:11434"],
  ])("ollamaBaseUrl(%j) is %j", (url, base) => {
    expect(ollamaBaseUrl(url)).toBe(base);
  });

  test("the server's models become text models of 4096 tokens; a reply without a list is none", () => {
    expect(ollamaModels({ models: [{ name: "qwen3:8b" }] })).toEqual([
      {
        id: "qwen3:8b",
        name: "qwen3:8b",
        api: null,
        input: ["text"],
        managerTags: [],
        contextWindow: 4096,
        maxTokens: 4096,
        reasoning: false,
        cost: null,
      },
    ]);
    expect(ollamaModels({ error: "no" })).toBeNull();
    expect(ollamaModels(null)).toBeNull();
  });
});

describe("the provider pane", () => {
  const catalogue = [preset("openai"), preset("ollama", { requires_api_key: false, api_type: "ollama" })];
  const ctx = (key: string, providers: ConfiguredProvider[], primary: string | null = null): PaneContext => ({
    key,
    catalogue,
    overview: overview(providers, primary),
    customApiType: "anthropic-messages",
  });

  test("a configured provider in another letter case is filled from what is stored and saved under its own name", () => {
    const c = ctx("openai", [configured("OpenAI", ["gpt-a"], { api_key: "sk-stored", has_api_key: true })]);
    expect(resolvedName(c)).toBe("OpenAI");
    const draft = toDraft(c);
    expect(draft).toMatchObject({ baseUrl: "https://OpenAI.example/v1", apiKey: "sk-stored" });
    expect(draft.models.map((m) => m.id)).toEqual(["gpt-a"]);
  });

  test("an unconfigured preset is filled with its suggested models; a custom key falls back to the dialog's type", () => {
    const c = ctx("openai", []);
    c.catalogue = [preset("openai", { suggested_models: [model("gpt-5", [], ["text", "image"])] })];
    expect(toDraft(c).models).toEqual([
      {
        id: "gpt-5",
        name: "gpt-5",
        api: "openai-completions",
        input: ["text", "image"],
        managerTags: ["text", "image-understanding"],
        contextWindow: null,
        maxTokens: null,
        reasoning: false,
        cost: null,
      },
    ]);
    expect(providerApiType(ctx(" mine ", []))).toBe("anthropic-messages");
    expect(resolvedName(ctx(" mine ", []))).toBe("mine");
  });

  test("saving trims ids and names, drops empty ids, sends an empty key as null and the base URL as typed", () => {
    const c = ctx("openai", [configured("openai", ["a"])]);
    const draft = {
      baseUrl: " https://x/v1 ",
      apiKey: "",
      models: [toModelDraft({ id: " a ", name: " " }, "openai-completions"), toModelDraft({ id: "  " }, null)],
    };
    expect(toArgs(c, draft)).toMatchObject({
      providerName: "openai",
      baseUrl: " https://x/v1 ",
      apiKey: null,
      apiType: "openai-completions",
      models: [{ id: "a", name: "a" }],
    });
  });

  test.each<[string, string | null, string[], string | null]>([
    ["the default removed moves to the first model", "openai/gone", ["b", "c"], "openai/b"],
    ["the default kept stays", "openai/b", ["b", "c"], null],
    ["a default of another provider is left alone", "zai/glm", ["b"], null],
    ["no default", null, ["b"], null],
  ])("%s", (_case, primary, ids, moveTo) => {
    const c = ctx("openai", [configured("openai", ids)], primary);
    const plan = validate(c, toDraft(c), primary);
    expect(plan).toMatchObject({ kind: "save", movePrimaryTo: moveTo });
  });

  test("saving without any model is refused; without a name nothing happens", () => {
    const c = ctx("openai", [configured("openai", ["a"])]);
    expect(validate(c, { ...toDraft(c), models: [] }, null)).toEqual({ kind: "refused", text: "请至少保留一个模型" });
    expect(validate(ctx("  ", []), { baseUrl: "", apiKey: "", models: [] }, null)).toEqual({ kind: "nothing" });
  });

  test("a stored provider that lists no models is saved with none", () => {
    const c = ctx("moonshot", [configured("moonshot", [])]);
    const plan = validate(c, { ...toDraft(c), baseUrl: "https://moonshot.example/v2" }, null);
    expect(plan).toMatchObject({ kind: "save", args: { providerName: "moonshot", models: [] }, movePrimaryTo: null });
  });

  test.each<[string | null, string, string, boolean]>([
    ["openai/gpt", "OpenAI", "gpt", true],
    ["OpenAI/gpt", "OpenAI", "gpt", true],
    ["gpt", "openai", "gpt", true],
    ["openai/gpt-2", "openai", "gpt", false],
    [null, "openai", "gpt", false],
  ])("primary %j marks %s's model %s as default: %s", (primary, item, id, marked) => {
    expect(isDefaultModel(primary, item, id)).toBe(marked);
  });

  test("the filter shows the models holding its tag; the test targets the first shown, else the API alone", () => {
    const models = [toModelDraft({ id: "t" }, null), toModelDraft({ id: "v", input: ["image"] }, null)];
    expect(visibleModels(models, "image-understanding").map((m) => m.id)).toEqual(["v"]);
    expect(testTarget(visibleModels(models, "tts"))).toBe("__api_connectivity__");
    expect(testTarget(models)).toBe("t");
  });
});

describe("the provider column", () => {
  const catalogue = [
    preset("openai"),
    preset("zai"),
    preset("ollama", { requires_api_key: false }),
    preset("lmstudio", { requires_api_key: false }),
  ];

  test("configured first, custom before catalogue, then catalogue order; statuses and the default's badge", () => {
    const items = providerItems(
      catalogue,
      overview(
        [
          configured("OpenAI", ["gpt"]),
          configured("ollama", ["q"]),
          configured("my-api", ["m"]),
          configured("zai", ["glm"], { has_api_key: true }),
        ],
        "zai/glm",
      ),
      "zai/glm",
    );
    expect(items.map((item) => [item.id, item.status, item.isCustom, item.isPrimaryProvider])).toEqual([
      ["my-api", "已配置", true, false],
      ["zai", "已配置", false, true],
      ["ollama", "本地运行", false, false],
      ["openai", "未配置密钥", false, false],
      ["lmstudio", "未配置", false, false],
    ]);
  });
});

describe("the custom provider dialog", () => {
  const filled = (change: Partial<ReturnType<typeof emptyCustomDraft>>) => ({ ...emptyCustomDraft(), ...change });
  const withModel = filled({ name: " my-api ", baseUrl: "https://x/v1", modelId: " m1 " });
  const listed = (id: string) =>
    toModelDraft({ id, name: id, managerTags: ["text"], reasoning: false }, "openai-completions");

  test.each<[string, Partial<ReturnType<typeof emptyCustomDraft>>, string | null]>([
    ["no name", { name: "  ", baseUrl: "https://x" }, "名称和 API Base URL 不能为空"],
    ["no base URL", { name: "a", baseUrl: " " }, "名称和 API Base URL 不能为空"],
    ["a slash in the name", { name: "team/api", baseUrl: "https://x" }, "Provider 名称不能包含 “/”"],
    ["no model", { name: "a", baseUrl: "https://x" }, "请至少添加一个模型"],
  ])("%s is refused", (_case, change, text) => {
    expect(validateCustom(filled(change))?.text ?? null).toBe(text);
  });

  test("the name is stored trimmed; each model keeps the API type it was added with", () => {
    const added = addModel(withModel);
    if ("text" in added) throw new Error(added.text);
    expect(added).toMatchObject({ modelId: "", modelName: "", nextTags: ["text"] });
    expect(validateCustom(added)).toBeNull();
    const args = customArgs({ ...added, apiType: "anthropic-messages" });
    expect(args).toMatchObject({
      providerName: "my-api",
      apiKey: null,
      apiType: "anthropic-messages",
      models: [{ id: "m1", name: "m1", api: "openai-completions" }],
    });
  });

  test.each<[string, Partial<ReturnType<typeof emptyCustomDraft>>, string[]]>([
    ["a typed id alone", { modelId: " m1 ", modelName: "大模型" }, ["m1"]],
    ["a typed id beside a listed one", { models: [listed("m0")], modelId: "m1" }, ["m0", "m1"]],
    ["a typed id already listed", { models: [listed("m1")], modelId: "m1" }, ["m1"]],
    ["a blank entry", { models: [listed("m0")], modelId: "  " }, ["m0"]],
  ])("confirming counts %s", (_case, change, ids) => {
    const confirmed = withEnteredModel(filled({ name: "a", baseUrl: "https://x", ...change }));
    expect(confirmed.models.map((model) => model.id)).toEqual(ids);
    expect(confirmed.modelId.trim()).toBe("");
    expect(validateCustom(confirmed)).toBeNull();
  });

  test("an id already listed, exactly, is refused; one differing in case is another model", () => {
    const added = addModel(withModel) as ReturnType<typeof emptyCustomDraft>;
    expect(addModel({ ...added, modelId: "m1" })).toEqual({ field: "modelId", text: "该模型已存在" });
    expect(addModel({ ...added, modelId: "M1" })).toMatchObject({ models: [{ id: "m1" }, { id: "M1" }] });
  });
});
