import { describe, expect, test } from "vitest";
import type { MediaScriptPreset } from "./builtinProviders";
import {
  addGenerationRow,
  addNextProvider,
  chooseModel,
  chooseScriptMode,
  generationChoices,
  modelChoices,
  removeEntry,
  scriptModeValue,
  setEntryType,
} from "./mediaRoutes";
import { modelOptions, type TaggedProvider } from "./modelOptions";
import { type DraftContext, toArgs, toDraft } from "./multimodalDraft";

const presets: MediaScriptPreset[] = [
  {
    id: "zhipu-image-understanding",
    label: "智谱图片理解",
    provider: "zhipu",
    capability: "image",
    command: "/s/zhipu/zhipu-image-understanding.sh",
  },
  {
    id: "mimo-image-understanding",
    label: "小米 MiMo 图片理解",
    provider: "mimo",
    capability: "image",
    command: "/s/mimo/mimo-image-understanding.sh",
  },
];
const providers: TaggedProvider[] = [
  {
    name: "openai",
    models: [
      { id: "gpt-5", name: "GPT-5", tags: ["image-understanding"] },
      { id: "gpt-image", name: "GPT Image", tags: ["image-generation"] },
      { id: "o3", name: "o3", tags: ["text", "image-understanding"] },
    ],
  },
];
const options = modelOptions(providers);

function context(): DraftContext {
  let next = 0;
  return { providers, presets, newId: () => `e${++next}` };
}

describe("the route of a section", () => {
  test("the model choices leave out what other provider entries chose, but keep the entry's own", () => {
    const ctx = context();
    let section = toDraft({}, ctx).media.image;
    section = addNextProvider("image", section, options, ctx);
    expect(section.models.map((entry) => entry.model)).toEqual(["gpt-5", "o3"]);
    expect(modelChoices("image", section, section.models[1], options).map((option) => option.value)).toEqual([
      "openai/o3",
    ]);
    // Every choice taken: the next entry takes the first again.
    section = addNextProvider("image", section, options, ctx);
    expect(section.models[2].model).toBe("gpt-5");
  });

  test("removing the last entry leaves a fresh default entry", () => {
    const ctx = context();
    const section = toDraft({}, ctx).media.image;
    const after = removeEntry("image", section, 0, ctx);
    expect(after.models).toHaveLength(1);
    expect(after.models[0]).toMatchObject({ type: "provider", provider: "openai", model: "gpt-5" });
    expect(after.models[0].id).not.toBe(section.models[0].id);
  });

  test("a script entry switched back to a provider has no model and is left out when saved", () => {
    const ctx = context();
    const draft = toDraft({}, ctx);
    const script = setEntryType("image", draft.media.image.models[0], "cli", ctx);
    expect(script).toMatchObject({ type: "cli", provider: "", model: "", command: presets[0].command });
    expect(scriptModeValue("image", script, ctx)).toBe("builtin:zhipu-image-understanding");
    const custom = chooseScriptMode(script, "custom", ctx);
    expect(custom).toMatchObject({ command: "", argsText: "{{MediaPath}}" });
    draft.media.image.models[0] = setEntryType("image", custom, "provider", ctx);
    const saved = toArgs({}, draft, presets) as { tools: { media: Record<string, unknown> } };
    expect(saved.tools.media.image).toBeUndefined();
  });

  test("choosing a model splits it at the first slash; the empty choice changes nothing", () => {
    const entry = toDraft({}, context()).media.image.models[0];
    expect(chooseModel(entry, "router/vendor/model")).toMatchObject({ provider: "router", model: "vendor/model" });
    expect(chooseModel(entry, "")).toBe(entry);
  });
});

describe("the generation list", () => {
  const choices = options.filter((option) => option.tags.includes("image-generation"));

  test("on an empty list two empty rows are added, and saving them writes nothing", () => {
    const rows = addGenerationRow([], choices);
    expect(rows).toEqual(["", ""]);
    const draft = toDraft({}, context());
    draft.imageGenerationModels = rows;
    expect((toArgs({}, draft, presets).agents as { defaults: object }).defaults).not.toHaveProperty(
      "imageGenerationModel",
    );
  });

  test("a stored model without the generation tag is listed as itself with its note", () => {
    expect(generationChoices(["openai/gpt-5"], 0, choices)).toEqual([
      { value: "", label: "请选择模型" },
      { value: "openai/gpt-5", label: "openai/gpt-5（当前配置，不支持生成）" },
      { value: "openai/gpt-image", label: "openai / GPT Image" },
    ]);
    expect(addGenerationRow(["openai/gpt-image"], choices)).toEqual(["openai/gpt-image", "openai/gpt-image"]);
  });
});
