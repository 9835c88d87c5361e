// The capability tags of a model and the rules between them and a model's
// input kinds. The multimodal page reads models by the same rules.

export const capabilityTags = [
  { id: "image-understanding", label: "图片理解" },
  { id: "image-generation", label: "图片生成" },
  { id: "video-understanding", label: "视频理解" },
  { id: "video-generation", label: "视频生成" },
  { id: "audio-transcription", label: "音频转写" },
  { id: "tts", label: "语音播报" },
  { id: "realtime-transcription", label: "实时转写" },
  { id: "realtime-voice", label: "实时语音" },
  { id: "text", label: "文本处理" },
] as const;

export type CapabilityTag = (typeof capabilityTags)[number]["id"];

const TAG_IDS: ReadonlySet<string> = new Set(capabilityTags.map((tag) => tag.id));

/** A tag's label; an id outside the table is shown as itself. */
export function tagLabel(id: string): string {
  return capabilityTags.find((tag) => tag.id === id)?.label ?? id;
}

function cleaned(values: readonly string[] | null | undefined): string[] {
  const out: string[] = [];
  for (const value of values ?? []) {
    const v = value.trim().toLowerCase();
    if (v && !out.includes(v)) out.push(v);
  }
  return out;
}

export function tagsFromInput(input: readonly string[] | null | undefined): string[] {
  const kinds = cleaned(input);
  const tags = ["text"];
  if (kinds.includes("image")) tags.push("image-understanding");
  if (kinds.includes("audio")) tags.push("audio-transcription");
  if (kinds.includes("video")) tags.push("video-understanding");
  return tags;
}

/** The known tags in their given order; none left gives the tags of the input. */
export function normalizeTags(tags: readonly string[] | null | undefined, input?: readonly string[] | null): string[] {
  const known = cleaned(tags).filter((tag) => TAG_IDS.has(tag));
  return known.length > 0 ? known : tagsFromInput(input);
}

export function inputFromTags(tags: readonly string[] | null | undefined): string[] {
  const held = new Set(normalizeTags(tags));
  const input: string[] = [];
  const add = (...kinds: string[]) => kinds.forEach((kind) => input.includes(kind) || input.push(kind));
  if (["text", "image-generation", "video-generation", "tts"].some((tag) => held.has(tag))) add("text");
  if (held.has("image-understanding")) add("text", "image");
  if (["audio-transcription", "realtime-transcription", "realtime-voice"].some((tag) => held.has(tag))) add("audio");
  if (held.has("video-understanding")) add("text", "video");
  return input.length > 0 ? input : ["text"];
}

interface TaggedModels {
  suggested_models: ReadonlyArray<{ managerTags: readonly string[]; input: readonly string[] }>;
}

/** The tags a model of this provider may carry, in table order; a custom provider offers text alone. */
export function offeredTags(preset: TaggedModels | null | undefined, custom: boolean): string[] {
  if (custom || !preset) return ["text"];
  const found = new Set(["text"]);
  for (const model of preset.suggested_models)
    normalizeTags(model.managerTags, model.input).forEach((t) => found.add(t));
  return capabilityTags.map((tag) => tag.id).filter((id) => found.has(id));
}

export function restrictTags(
  tags: readonly string[] | null | undefined,
  preset: TaggedModels | null | undefined,
  custom: boolean,
  input?: readonly string[] | null,
): string[] {
  const offered = offeredTags(preset, custom);
  const kept = normalizeTags(tags, input).filter((tag) => offered.includes(tag));
  return kept.length > 0 ? kept : ["text"];
}
