// What the page offers from the AI configuration overview: the configured
// models with their capability tags, and the provider lists of the speech and
// realtime sections. The answers are read field by field, so that a missing or
// odd field gives an empty value instead of a broken page.

import { isBuiltinProvider, MEDIA_KINDS, type MediaKind, type MediaScriptPreset } from "./builtinProviders";

export const CAPABILITY_TAGS = [
  "image-understanding",
  "image-generation",
  "video-understanding",
  "video-generation",
  "audio-transcription",
  "tts",
  "realtime-transcription",
  "realtime-voice",
  "text",
] as const;
export type CapabilityTag = (typeof CAPABILITY_TAGS)[number];

const isTag = (value: string): value is CapabilityTag => (CAPABILITY_TAGS as readonly string[]).includes(value);

function cleanList(values: readonly string[]): string[] {
  const out: string[] = [];
  for (const value of values) {
    const clean = value.trim().toLowerCase();
    if (clean && !out.includes(clean)) out.push(clean);
  }
  return out;
}

/** "text", then the understanding tags of the media a model takes as input. */
export function tagsFromInput(input: readonly string[]): CapabilityTag[] {
  const values = cleanList(input);
  const tags: CapabilityTag[] = ["text"];
  if (values.includes("image")) tags.push("image-understanding");
  if (values.includes("audio")) tags.push("audio-transcription");
  if (values.includes("video")) tags.push("video-understanding");
  return tags;
}

/** The known tags of a model in their given order, else those its input implies. */
export function normalizeTags(tags: readonly string[], input: readonly string[]): CapabilityTag[] {
  const known = cleanList(tags).filter(isTag);
  return known.length > 0 ? known : tagsFromInput(input);
}

export interface TaggedModel {
  id: string;
  name: string;
  tags: CapabilityTag[];
}

export interface TaggedProvider {
  name: string;
  models: TaggedModel[];
}

/** One configured model as a choice: value "<provider>/<model id>", label "<provider> / <model name>". */
export interface ModelOption {
  value: string;
  providerName: string;
  modelId: string;
  label: string;
  tags: CapabilityTag[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** The configured providers of a `get_ai_config` answer, in its order. */
export function readConfiguredProviders(overview: unknown): TaggedProvider[] {
  if (!isObject(overview) || !Array.isArray(overview.configured_providers)) return [];
  return overview.configured_providers.filter(isObject).map((provider) => ({
    name: text(provider.name),
    models: (Array.isArray(provider.models) ? provider.models : [])
      .filter(isObject)
      .filter((model) => typeof model.id === "string")
      .map((model) => ({
        id: text(model.id),
        name: text(model.name) || text(model.id),
        tags: normalizeTags(texts(model.managerTags), texts(model.input)),
      })),
  }));
}

/** The presets of a `get_builtin_multimodal_catalog` answer; one of an unknown provider or capability is left out. */
export function readPresets(catalog: unknown): MediaScriptPreset[] {
  if (!isObject(catalog) || !Array.isArray(catalog.presets)) return [];
  return catalog.presets.filter(isObject).flatMap((preset) => {
    const provider = text(preset.provider);
    const capability = text(preset.capability);
    if (!isBuiltinProvider(provider) || !(MEDIA_KINDS as readonly string[]).includes(capability)) return [];
    return [
      {
        id: text(preset.id),
        label: text(preset.label),
        provider,
        capability: capability as MediaKind,
        command: text(preset.command),
      },
    ];
  });
}

export function modelOptions(providers: readonly TaggedProvider[]): ModelOption[] {
  return providers.flatMap((provider) =>
    provider.models.map((model) => ({
      value: `${provider.name}/${model.id}`,
      providerName: provider.name,
      modelId: model.id,
      label: `${provider.name} / ${model.name}`,
      tags: model.tags,
    })),
  );
}

export const withTag = (options: readonly ModelOption[], tag: CapabilityTag) =>
  options.filter((option) => option.tags.includes(tag));

/** The providers that have at least one model with the tag. */
export function providersWithTag(providers: readonly TaggedProvider[], tag: CapabilityTag): TaggedProvider[] {
  return providers.filter((provider) => provider.models.some((model) => model.tags.includes(tag)));
}

/** The models with the tag of the provider of that name (id as value, name as label). */
export function providerModelsWithTag(
  providers: readonly TaggedProvider[],
  name: string,
  tag: CapabilityTag,
): TaggedModel[] {
  return providers.find((provider) => provider.name === name)?.models.filter((model) => model.tags.includes(tag)) ?? [];
}
