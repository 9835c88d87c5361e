import { describe, expect, test } from "vitest";
import {
  type BuiltinProvider,
  type MediaKind,
  type MediaScriptPreset,
  qwenDefaultBaseUrl,
  qwenTokenPlanBaseUrl,
} from "./builtinProviders";
import type { TaggedProvider } from "./modelOptions";
import {
  type DraftContext,
  type MultimodalDraft,
  sectionOfErrorKey,
  toArgs,
  toDraft,
  validate,
  validateWholeNumber,
} from "./multimodalDraft";

const LAUNCHERS = "/home/u/.openclaw/model-script";
const preset = (provider: BuiltinProvider, capability: MediaKind, id: string): MediaScriptPreset => ({
  id,
  label: id,
  provider,
  capability,
  command: `${LAUNCHERS}/${provider}/${id}.sh`,
});
const presets: MediaScriptPreset[] = (["zhipu", "mimo", "qwen", "doubao"] as const).flatMap((provider) => [
  preset(provider, "image", `${provider}-image-understanding`),
  preset(provider, "video", `${provider}-video-understanding`),
  preset(provider, "audio", `${provider}-audio-transcription`),
]);

const providers: TaggedProvider[] = [
  {
    name: "openai",
    models: [
      { id: "gpt-5", name: "GPT-5", tags: ["text", "image-understanding"] },
      { id: "whisper", name: "Whisper", tags: ["audio-transcription"] },
      { id: "sora", name: "Sora", tags: ["video-understanding", "video-generation"] },
    ],
  },
];

function context(withProviders = providers): DraftContext {
  let next = 0;
  return { providers: withProviders, presets, newId: () => `e${++next}` };
}

const save = (document: unknown, edit: (draft: MultimodalDraft) => void = () => undefined, ctx = context()) => {
  const draft = toDraft(document, ctx);
  edit(draft);
  return toArgs(document, draft, presets);
};

describe("validateWholeNumber", () => {
  test.each([
    ["", false, null],
    ["", true, "并发数量不能为空。"],
    ["  ", true, "并发数量不能为空。"],
    ["2.5", false, "并发数量只能填写整数。"],
    ["1e3", false, "并发数量只能填写整数。"],
    ["-1", false, "并发数量只能填写整数。"],
    ["0", false, "并发数量必须大于等于 1。"],
    ["007", true, null],
    [" 3 ", true, null],
  ])("%j (required %s) gives %j", (value, required, message) => {
    expect(validateWholeNumber(value, "并发数量", required)).toBe(message);
  });
});

describe("a document without any media settings", () => {
  test("saves the defaults: concurrency 2, the built-in settings, the empty containers and one route per section", () => {
    const saved = save({});
    expect(saved).toEqual({
      tools: {
        media: {
          concurrency: 2,
          image: { models: [{ type: "provider", provider: "openai", model: "gpt-5" }] },
          audio: { models: [{ type: "provider", provider: "openai", model: "whisper" }] },
          video: { models: [{ type: "provider", provider: "openai", model: "sora" }] },
        },
      },
      agents: { defaults: { imageModel: { primary: "openai/gpt-5" } } },
      messages: { tts: { providers: {} } },
      meta: {
        manager: {
          multimodalBuiltinProviders: {
            zhipu: {
              baseUrl: "https://open.bigmodel.cn/api/paas/v4",
              imageModel: "glm-4v-flash",
              videoModel: "glm-4.1v-thinking-flash",
              audioModel: "glm-asr-2512",
            },
            mimo: {
              baseUrl: "https://token-plan-cn.xiaomimimo.com/v1",
              imageModel: "mimo-v2.5",
              videoModel: "mimo-v2.5",
              audioModel: "mimo-v2.5-asr",
            },
            qwen: {
              baseUrl: qwenDefaultBaseUrl,
              imageModel: "qwen3.7-plus",
              videoModel: "qwen3.7-plus",
              audioModel: "qwen3-asr-flash",
            },
            doubao: {
              baseUrl: "https://ark.cn-beijing.volces.com/api/v3",
              imageModel: "doubao-seed-2-0-lite-260428",
              videoModel: "doubao-seed-2-0-lite-260428",
              audioModel: "doubao-seed-2-0-lite-260428",
            },
          },
        },
      },
    });
  });

  test("without configured providers the default entries are blank and left out", () => {
    const saved = save({ gateway: { port: 1 } }, undefined, context([]));
    expect(saved.tools).toEqual({ media: { concurrency: 2 } });
    expect(saved.agents).toEqual({ defaults: {} });
    expect(saved.gateway).toEqual({ port: 1 });
  });
});

describe("validate", () => {
  test("collects every refused field in order, the built-in keys last", () => {
    const draft = toDraft({}, context());
    draft.concurrency = "2.5";
    draft.media.video.maxBytes = "0";
    draft.media.audio.models[0] = {
      ...draft.media.audio.models[0],
      type: "cli",
      command: "C:\\x\\ZHIPU-Audio-Transcription.mjs",
    };
    draft.media.image.models[0].timeoutSeconds = "1e3";
    const errors = validate(draft, presets);
    expect(Object.entries(errors)).toEqual([
      ["general.concurrency", "并发数量只能填写整数。"],
      ["image.entry.e1.timeoutSeconds", "单条方案超时时间只能填写整数。"],
      ["video.maxBytes", "文件大小上限必须大于等于 1。"],
      ["builtin.zhipu.apiKey", "使用智谱内置脚本前，请先填写 API Key。"],
    ]);
    expect(sectionOfErrorKey("builtin.zhipu.apiKey", draft, presets)).toBe("audio");
    expect(sectionOfErrorKey("video.maxBytes", draft, presets)).toBe("video");
  });

  test("a stored concurrency of 0 loads as 0 and is refused", () => {
    const draft = toDraft({ tools: { media: { concurrency: 0 } } }, context());
    expect(draft.concurrency).toBe("0");
    expect(validate(draft, presets)).toEqual({ "general.concurrency": "并发数量必须大于等于 1。" });
  });
});

describe("media routes", () => {
  const stored = {
    tools: {
      media: {
        models: [{ provider: "old", model: "x" }],
        image: {
          enabled: true,
          timeoutSeconds: 30,
          prompt: "describe",
          models: [
            { type: "cli", command: "/elsewhere/zhipu-image-understanding.mjs", args: ["a"], note: "kept" },
            { type: "weird", provider: " openai ", model: " gpt-5 ", command: "gone", timeoutSeconds: 9 },
          ],
        },
        audio: {
          models: [{ type: "cli", command: "/elsewhere/zhipu-image-understanding.mjs", args: ["{{MediaPath}}", " "] }],
        },
      },
    },
    agents: { defaults: { imageModel: { primary: "a/b", fallbacks: ["c/d"] } } },
  };

  test("a script naming a preset of its section is saved with the preset's launcher and fixed arguments; in another section it stays custom", () => {
    const saved = save(stored, (draft) => {
      draft.builtin.zhipu.apiKey = "k";
      draft.media.image.models[1].timeoutSeconds = "007";
    });
    const media = (saved.tools as { media: Record<string, unknown> }).media;
    expect(media.models).toBeUndefined();
    expect(media.image).toEqual({
      prompt: "describe",
      models: [
        {
          type: "cli",
          command: `${LAUNCHERS}/zhipu/zhipu-image-understanding.sh`,
          args: ["{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"],
          note: "kept",
        },
        { type: "provider", provider: "openai", model: "gpt-5", timeoutSeconds: 7 },
      ],
    });
    expect(media.audio).toEqual({
      models: [{ type: "cli", command: "/elsewhere/zhipu-image-understanding.mjs", args: ["{{MediaPath}}"] }],
    });
    // The image route starts with a script: no default image model.
    expect((saved.agents as { defaults: object }).defaults).toEqual({});
  });

  test("a stored image model with fallbacks becomes the first provider entry's primary alone", () => {
    const saved = save(stored, (draft) => {
      draft.media.image.models.reverse();
    });
    expect((saved.agents as { defaults: object }).defaults).toEqual({ imageModel: { primary: "openai/gpt-5" } });
  });
});

describe("generation, speech and realtime", () => {
  test.each([
    ["a text", "p/m", { primary: "p/m" }],
    [
      "an object with repeats",
      { primary: " p/m ", fallbacks: ["p/m", "", "q/n"], extra: 1 },
      { primary: "p/m", fallbacks: ["q/n"], extra: 1 },
    ],
    ["a blank text", "  ", undefined],
  ])("an image generation model stored as %s", (_, value, expected) => {
    const saved = save({ agents: { defaults: { imageGenerationModel: value } } });
    expect((saved.agents as { defaults: Record<string, unknown> }).defaults.imageGenerationModel).toEqual(expected);
  });

  test("an empty speech provider removes the provider and keeps the per-provider settings", () => {
    const document = {
      messages: { tts: { provider: "openai", providers: { openai: { model: "tts-1", voice: "v" } } } },
    };
    const draft = toDraft(document, context());
    expect([draft.ttsProvider, draft.ttsModel]).toEqual(["openai", "tts-1"]);
    draft.ttsProvider = "";
    draft.ttsModel = "";
    expect(toArgs(document, draft, presets).messages).toEqual({
      tts: { providers: { openai: { model: "tts-1", voice: "v" } } },
    });
  });

  test("realtime settings never written leave plugins alone; once written, blanks remove only their keys", () => {
    expect(save({}).plugins).toBeUndefined();
    const meet = { plugins: { entries: { "google-meet": { config: { realtime: { provider: "g", other: 1 } } } } } };
    expect(save(meet, (draft) => (draft.googleMeetProvider = "")).plugins).toEqual({
      entries: { "google-meet": { config: { realtime: { other: 1 } } } },
    });
  });

  test("the voice call switch alone writes enabled true; a cleared provider keeps the providers map", () => {
    expect(save({}, (draft) => (draft.voiceCallEnabled = true)).plugins).toEqual({
      entries: { "voice-call": { config: { realtime: { enabled: true } } } },
    });
    const call = {
      plugins: {
        entries: {
          "voice-call": {
            config: { realtime: { enabled: true, provider: "p", providers: { p: { model: "m", voice: "Kore" } } } },
          },
        },
      },
    };
    const draft = toDraft(call, context());
    expect([draft.voiceCallModel, draft.voiceCallVoice]).toEqual(["m", "Kore"]);
    draft.voiceCallProvider = "";
    draft.voiceCallEnabled = false;
    expect(toArgs(call, draft, presets).plugins).toEqual({
      entries: {
        "voice-call": { config: { realtime: { enabled: false, providers: { p: { model: "m", voice: "Kore" } } } } },
      },
    });
  });
});

describe("built-in provider settings", () => {
  test.each([
    ["", qwenDefaultBaseUrl],
    [` ${qwenTokenPlanBaseUrl} `, qwenDefaultBaseUrl],
    ["https://example.test/v1", "https://example.test/v1"],
  ])("a stored qwen endpoint %j reads as %j", (stored, shown) => {
    const draft = toDraft(
      { meta: { manager: { multimodalBuiltinProviders: { qwen: { baseUrl: stored } } } } },
      context(),
    );
    expect(draft.builtin.qwen.baseUrl).toBe(shown);
  });

  test("a stored model outside the choices is kept and saved back", () => {
    const document = {
      meta: { manager: { multimodalBuiltinProviders: { mimo: { imageModel: "mimo-next", apiKey: " k " } } } },
    };
    const saved = save(document);
    const mimo = (saved.meta as { manager: { multimodalBuiltinProviders: { mimo: object } } }).manager
      .multimodalBuiltinProviders.mimo;
    expect(mimo).toMatchObject({ imageModel: "mimo-next", apiKey: "k" });
  });
});

describe("the newer document forms read and are written back as found", () => {
  const shared = {
    tools: {
      media: {
        concurrency: 3,
        models: [
          { provider: "openai", model: "whisper", capabilities: ["audio"] },
          { type: "cli", command: "/x/zhipu-image-understanding.sh", capabilities: ["image"] },
          { provider: "google", model: "gemini", capabilities: ["image", "video"] },
          { provider: "auto", model: "inferred" },
        ],
        image: { enabled: true, maxBytes: 100 },
      },
    },
    tts: { provider: "openai", providers: { openai: { model: "tts-1" } }, summaryModel: "openai/gpt-5" },
    agents: { defaults: { mediaModels: { image: { primary: "openai/img" }, video: "openai/sora" } } },
  };
  const sectioned = {
    tools: {
      media: {
        concurrency: 3,
        image: {
          maxBytes: 100,
          models: [
            { type: "cli", command: "/x/zhipu-image-understanding.sh" },
            { provider: "google", model: "gemini" },
          ],
        },
        audio: { models: [{ provider: "openai", model: "whisper" }] },
        video: { models: [{ provider: "google", model: "gemini" }] },
      },
    },
    messages: { tts: { provider: "openai", providers: { openai: { model: "tts-1" } }, summaryModel: "openai/gpt-5" } },
    agents: { defaults: { imageGenerationModel: { primary: "openai/img" }, videoGenerationModel: "openai/sora" } },
  };

  test("both forms give the same draft", () => {
    const strip = (draft: MultimodalDraft) => ({
      ...draft,
      media: Object.fromEntries(
        Object.entries(draft.media).map(([kind, section]) => [
          kind,
          {
            maxBytes: section.maxBytes,
            models: section.models.map(({ type, provider, model, command }) => ({ type, provider, model, command })),
          },
        ]),
      ),
    });
    expect(strip(toDraft(shared, context()))).toEqual(strip(toDraft(sectioned, context())));
  });

  test("the shared list, top-level tts and mediaModels are written back in their own form", () => {
    const saved = save(shared, (draft) => {
      draft.builtin.zhipu.apiKey = "k";
      draft.ttsModel = "tts-2";
      draft.videoGenerationModels = ["openai/sora", "openai/veo"];
    });
    expect(saved.messages).toBeUndefined();
    expect(saved.tts).toEqual({
      provider: "openai",
      providers: { openai: { model: "tts-2" } },
      summaryModel: "openai/gpt-5",
    });
    expect((saved.agents as { defaults: object }).defaults).toEqual({
      mediaModels: { image: { primary: "openai/img" }, video: { primary: "openai/sora", fallbacks: ["openai/veo"] } },
    });
    expect((saved.tools as { media: object }).media).toEqual({
      concurrency: 3,
      image: { maxBytes: 100 },
      models: [
        {
          type: "cli",
          command: `${LAUNCHERS}/zhipu/zhipu-image-understanding.sh`,
          args: ["{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"],
          capabilities: ["image"],
        },
        { type: "provider", provider: "google", model: "gemini", capabilities: ["image"] },
        { type: "provider", provider: "openai", model: "whisper", capabilities: ["audio"] },
        { type: "provider", provider: "google", model: "gemini", capabilities: ["video"] },
        { provider: "auto", model: "inferred" },
      ],
    });
  });
});
