// The multimodal page's edit copy of the configuration document: read from the
// loaded document (toDraft), checked before saving (validate) and written back
// into a copy of that document (toArgs), which `save_config` receives whole.
//
// OpenClaw keeps the media routes either per section (`tools.media.<kind>.models`)
// or in one shared list whose entries name their `capabilities`
// (`tools.media.models`, the only form from 2026.9 on), speech under
// `messages.tts` or, from 2026.9, top-level `tts`, and the generation defaults
// under `agents.defaults.<image|video>GenerationModel` or `agents.defaults.mediaModels`.
// The page shows the same values from either form and writes them back in the
// form it found; a document with neither gets the per-section form.

import {
  BUILTIN_PROVIDERS,
  type BuiltinProvider,
  type BuiltinSettings,
  builtinPresetOf,
  builtinProviderInfo,
  builtinScriptArgs,
  defaultBuiltinSettings,
  isBuiltinProvider,
  MEDIA_KINDS,
  type MediaKind,
  type MediaScriptPreset,
  presetsOf,
  qwenDefaultBaseUrl,
  qwenTokenPlanBaseUrl,
} from "./builtinProviders";
import type { CapabilityTag, TaggedProvider } from "./modelOptions";

type JsonObject = Record<string, unknown>;

/** One entry of a media route as the page edits it; `id` is the page's own key and never saved. */
export interface MediaRouteEntry {
  id: string;
  type: "cli" | "provider";
  provider: string;
  model: string;
  command: string;
  argsText: string;
  timeoutSeconds: string;
  raw: JsonObject;
}

export interface MediaSectionDraft {
  maxBytes: string;
  models: MediaRouteEntry[];
  raw: JsonObject;
}

export interface MultimodalDraft {
  concurrency: string;
  media: Record<MediaKind, MediaSectionDraft>;
  imageGenerationModels: string[];
  videoGenerationModels: string[];
  ttsProvider: string;
  ttsModel: string;
  ttsSummaryModel: string;
  builtin: BuiltinSettings;
  googleMeetProvider: string;
  googleMeetTranscriptionProvider: string;
  googleMeetVoiceProvider: string;
  googleMeetModel: string;
  googleMeetIntroMessage: string;
  voiceCallEnabled: boolean;
  voiceCallProvider: string;
  voiceCallModel: string;
  voiceCallVoice: string;
}

/** What the page knows besides the document: the configured providers and the script presets. */
export interface DraftContext {
  providers: readonly TaggedProvider[];
  presets: readonly MediaScriptPreset[];
  /** Makes the page's entry keys; tests give a counter. */
  newId?: () => string;
}

export const UNDERSTANDING_TAG: Record<MediaKind, CapabilityTag> = {
  image: "image-understanding",
  audio: "audio-transcription",
  video: "video-understanding",
};

// Reading rules: an object is a non-list object, a text a string, a number a
// finite number read as its decimal text, a flag only the value true.
export const isObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const numberText = (value: unknown): string =>
  typeof value === "number" && Number.isFinite(value) ? String(value) : "";

function objectAt(document: unknown, path: readonly string[]): JsonObject | undefined {
  let node: unknown = document;
  for (const key of path) {
    if (!isObject(node)) return undefined;
    node = node[key];
  }
  return isObject(node) ? node : undefined;
}

/** The current time in base 36, "-", and six random base-36 characters. */
export function newEntryId(): string {
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("");
  return `${Date.now().toString(36)}-${random}`;
}

// ---------------------------------------------------------------------------
// The forms of the document

/** Routes kept in the shared capability-tagged list, with no section list of its own. */
function usesSharedMediaList(document: unknown): boolean {
  const media = objectAt(document, ["tools", "media"]);
  if (!media || !Array.isArray(media.models)) return false;
  return MEDIA_KINDS.every((kind) => !Array.isArray(objectAt(media, [kind])?.models));
}

/** Speech kept in top-level `tts` rather than `messages.tts`. */
function usesTopLevelTts(document: unknown): boolean {
  return objectAt(document, ["tts"]) !== undefined && objectAt(document, ["messages", "tts"]) === undefined;
}

/** Generation defaults kept in `agents.defaults.mediaModels`. */
function usesMediaModels(document: unknown): boolean {
  const defaults = objectAt(document, ["agents", "defaults"]);
  return (
    defaults !== undefined &&
    isObject(defaults.mediaModels) &&
    defaults.imageGenerationModel === undefined &&
    defaults.videoGenerationModel === undefined
  );
}

function capabilitiesOf(entry: unknown): string[] {
  if (!isObject(entry) || !Array.isArray(entry.capabilities)) return [];
  return entry.capabilities.filter((item): item is string => typeof item === "string");
}

function speechObject(document: unknown): JsonObject | undefined {
  return usesTopLevelTts(document) ? objectAt(document, ["tts"]) : objectAt(document, ["messages", "tts"]);
}

function generationValue(document: unknown, kind: "image" | "video"): unknown {
  if (usesMediaModels(document)) return objectAt(document, ["agents", "defaults", "mediaModels"])?.[kind];
  return objectAt(document, ["agents", "defaults"])?.[`${kind}GenerationModel`];
}

// ---------------------------------------------------------------------------
// Reading

function entryOf(raw: unknown, newId: () => string): MediaRouteEntry {
  const stored = isObject(raw) ? raw : {};
  const args = Array.isArray(stored.args) ? stored.args.filter((item): item is string => typeof item === "string") : [];
  return {
    id: newId(),
    type: text(stored.type) === "cli" ? "cli" : "provider",
    provider: text(stored.provider),
    model: text(stored.model),
    command: text(stored.command),
    argsText: args.join("\n"),
    timeoutSeconds: numberText(stored.timeoutSeconds),
    raw: structuredClone(stored),
  };
}

/** A provider entry for the first configured model that understands the section's media. */
export function defaultProviderEntry(kind: MediaKind, context: DraftContext): MediaRouteEntry {
  const tag = UNDERSTANDING_TAG[kind];
  const provider =
    context.providers.find((item) => item.models.some((model) => model.tags.includes(tag))) ?? context.providers[0];
  const model = provider?.models.find((item) => item.tags.includes(tag)) ?? provider?.models[0];
  return blankEntry(context, { provider: provider && model ? provider.name : "", model: model?.id ?? "" });
}

/** A script entry for the section's first preset, else a custom script taking the media path. */
export function defaultScriptEntry(kind: MediaKind, context: DraftContext): MediaRouteEntry {
  const preset = presetsOf(kind, context.presets)[0];
  return blankEntry(context, {
    type: "cli",
    command: preset?.command ?? "",
    argsText: preset ? builtinScriptArgs(preset.id).join("\n") : "{{MediaPath}}",
  });
}

export function blankEntry(context: DraftContext, fields: Partial<MediaRouteEntry>): MediaRouteEntry {
  return {
    id: (context.newId ?? newEntryId)(),
    type: "provider",
    provider: "",
    model: "",
    command: "",
    argsText: "",
    timeoutSeconds: "",
    raw: {},
    ...fields,
  };
}

function sectionOf(document: unknown, kind: MediaKind, context: DraftContext): MediaSectionDraft {
  const newId = context.newId ?? newEntryId;
  const raw = objectAt(document, ["tools", "media", kind]) ?? {};
  let stored: unknown[] = Array.isArray(raw.models) ? raw.models : [];
  if (usesSharedMediaList(document)) {
    const shared = objectAt(document, ["tools", "media"])!.models as unknown[];
    stored = shared.filter((entry) => capabilitiesOf(entry).includes(kind));
  }
  const models = stored.map((entry) => entryOf(entry, newId));
  return {
    maxBytes: numberText(raw.maxBytes),
    models: models.length > 0 ? models : [defaultProviderEntry(kind, context)],
    raw: structuredClone(raw),
  };
}

/** A generation default as a list: a text gives itself, an object its primary and fallbacks. */
export function modelList(value: unknown): string[] {
  if (typeof value === "string") return cleanModels([value]);
  if (!isObject(value)) return [];
  const fallbacks = Array.isArray(value.fallbacks) ? value.fallbacks : [];
  return cleanModels([value.primary, ...fallbacks].filter((item): item is string => typeof item === "string"));
}

/** Trimmed, blanks and repeats left out. */
export function cleanModels(values: readonly string[]): string[] {
  const out: string[] = [];
  for (const value of values) {
    const clean = value.trim();
    if (clean && !out.includes(clean)) out.push(clean);
  }
  return out;
}

function builtinSettingsOf(document: unknown): BuiltinSettings {
  const settings = defaultBuiltinSettings();
  const stored = objectAt(document, ["meta", "manager", "multimodalBuiltinProviders"]);
  for (const provider of BUILTIN_PROVIDERS) {
    const own = isObject(stored?.[provider]) ? (stored[provider] as JsonObject) : {};
    const current = settings[provider];
    current.apiKey = text(own.apiKey);
    for (const field of ["baseUrl", "imageModel", "videoModel", "audioModel"] as const) {
      current[field] = text(own[field]) || current[field];
    }
    if (provider === "qwen") {
      const baseUrl = text(own.baseUrl).trim();
      current.baseUrl = !baseUrl || baseUrl === qwenTokenPlanBaseUrl ? qwenDefaultBaseUrl : baseUrl;
    }
  }
  return settings;
}

export function toDraft(document: unknown, context: DraftContext): MultimodalDraft {
  const speech = speechObject(document);
  const ttsProvider = text(speech?.provider);
  const meet = objectAt(document, ["plugins", "entries", "google-meet", "config", "realtime"]);
  const call = objectAt(document, ["plugins", "entries", "voice-call", "config", "realtime"]);
  const voiceCallProvider = text(call?.provider);
  const callProvider = objectAt(call, ["providers", voiceCallProvider]);
  return {
    concurrency: numberText(objectAt(document, ["tools", "media"])?.concurrency) || "2",
    media: {
      image: sectionOf(document, "image", context),
      audio: sectionOf(document, "audio", context),
      video: sectionOf(document, "video", context),
    },
    imageGenerationModels: modelList(generationValue(document, "image")),
    videoGenerationModels: modelList(generationValue(document, "video")),
    ttsProvider,
    ttsModel: text(objectAt(speech, ["providers", ttsProvider])?.model),
    ttsSummaryModel: text(speech?.summaryModel),
    builtin: builtinSettingsOf(document),
    googleMeetProvider: text(meet?.provider),
    googleMeetTranscriptionProvider: text(meet?.transcriptionProvider),
    googleMeetVoiceProvider: text(meet?.voiceProvider),
    googleMeetModel: text(meet?.model),
    googleMeetIntroMessage: text(meet?.introMessage),
    voiceCallEnabled: call?.enabled === true,
    voiceCallProvider,
    voiceCallModel: text(callProvider?.model),
    voiceCallVoice: text(callProvider?.voice),
  };
}

// ---------------------------------------------------------------------------
// Validation

/** A whole number of at least 1, or blank when not required. */
export function validateWholeNumber(value: string, label: string, required = false): string | null {
  const trimmed = value.trim();
  if (!trimmed) return required ? `${label}不能为空。` : null;
  if (!/^[0-9]+$/.test(trimmed)) return `${label}只能填写整数。`;
  if (Number(trimmed) < 1) return `${label}必须大于等于 1。`;
  return null;
}

export type FieldErrors = Record<string, string>;

export const CONCURRENCY_LABEL = "并发数量";
export const MAX_BYTES_LABEL = "文件大小上限";
export const TIMEOUT_LABEL = "单条方案超时时间";

export const concurrencyKey = "general.concurrency";
export const maxBytesKey = (kind: MediaKind) => `${kind}.maxBytes`;
export const timeoutKey = (kind: MediaKind, entryId: string) => `${kind}.entry.${entryId}.timeoutSeconds`;
export const apiKeyKey = (provider: BuiltinProvider) => `builtin.${provider}.apiKey`;

/** The built-in provider whose preset a script entry of the section names, if any. */
export function builtinProviderOf(
  kind: MediaKind,
  entry: MediaRouteEntry,
  presets: readonly MediaScriptPreset[],
): BuiltinProvider | undefined {
  if (entry.type !== "cli") return undefined;
  const provider = builtinPresetOf(kind, entry.command, presets)?.provider ?? "";
  return isBuiltinProvider(provider) ? provider : undefined;
}

/** The built-in providers whose scripts some route uses, in the order first met. */
export function builtinProvidersInUse(
  draft: MultimodalDraft,
  presets: readonly MediaScriptPreset[],
): BuiltinProvider[] {
  const used: BuiltinProvider[] = [];
  for (const kind of MEDIA_KINDS) {
    for (const entry of draft.media[kind].models) {
      const provider = builtinProviderOf(kind, entry, presets);
      if (provider && !used.includes(provider)) used.push(provider);
    }
  }
  return used;
}

export function apiKeyError(draft: MultimodalDraft, provider: BuiltinProvider): string | null {
  return draft.builtin[provider].apiKey.trim() ? null : builtinProviderInfo[provider].keyMessage;
}

/** Every refused field, keyed by its error key, in the order the page checks them. */
export function validate(draft: MultimodalDraft, presets: readonly MediaScriptPreset[]): FieldErrors {
  const errors: FieldErrors = {};
  const put = (key: string, message: string | null) => {
    if (message) errors[key] = message;
  };
  put(concurrencyKey, validateWholeNumber(draft.concurrency, CONCURRENCY_LABEL, true));
  for (const kind of MEDIA_KINDS) {
    const section = draft.media[kind];
    put(maxBytesKey(kind), validateWholeNumber(section.maxBytes, MAX_BYTES_LABEL));
    for (const entry of section.models) {
      put(timeoutKey(kind, entry.id), validateWholeNumber(entry.timeoutSeconds, TIMEOUT_LABEL));
    }
  }
  for (const provider of builtinProvidersInUse(draft, presets)) put(apiKeyKey(provider), apiKeyError(draft, provider));
  return errors;
}

export type SectionKey = "general" | MediaKind | "tts" | "realtime";

/** The section that shows an error key's field; a provider's key shows in the first route that uses its scripts. */
export function sectionOfErrorKey(
  key: string,
  draft: MultimodalDraft,
  presets: readonly MediaScriptPreset[],
): SectionKey | undefined {
  const head = key.split(".")[0];
  if (head === "general" || head === "tts" || head === "image" || head === "audio" || head === "video") return head;
  if (head === "builtin") {
    const provider = key.split(".")[1];
    return MEDIA_KINDS.find((kind) =>
      draft.media[kind].models.some((entry) => builtinProviderOf(kind, entry, presets) === provider),
    );
  }
  return undefined;
}

export const TTS_MODEL_WITHOUT_PROVIDER = "配置语音播报模型前，请先选择语音播报 Provider。";

// ---------------------------------------------------------------------------
// Writing

/** An object at `key` of the parent: kept when it is one, else a new empty one. */
function ensureObject(parent: JsonObject, key: string): JsonObject {
  if (!isObject(parent[key])) parent[key] = {};
  return parent[key] as JsonObject;
}

function ensurePath(root: JsonObject, path: readonly string[]): JsonObject {
  return path.reduce(ensureObject, root);
}

function setOrRemove(target: JsonObject, key: string, value: string): void {
  const trimmed = value.trim();
  if (trimmed) target[key] = trimmed;
  else delete target[key];
}

function setOrRemoveNumber(target: JsonObject, key: string, value: string): void {
  const trimmed = value.trim();
  if (trimmed) target[key] = Number(trimmed);
  else delete target[key];
}

function routeEntry(kind: MediaKind, entry: MediaRouteEntry, presets: readonly MediaScriptPreset[]): JsonObject | null {
  const out = structuredClone(entry.raw);
  setOrRemoveNumber(out, "timeoutSeconds", entry.timeoutSeconds);
  if (entry.type === "cli") {
    const preset = builtinPresetOf(kind, entry.command, presets);
    const command = preset ? preset.command : entry.command.trim();
    if (!command) return null;
    out.type = "cli";
    out.command = command;
    out.args = preset
      ? builtinScriptArgs(preset.id)
      : entry.argsText
          .split("\n")
          .map((line) => line.trim())
          .filter(Boolean);
    delete out.provider;
    delete out.model;
    return out;
  }
  const provider = entry.provider.trim();
  const model = entry.model.trim();
  if (!provider || !model) return null;
  out.type = "provider";
  out.provider = provider;
  out.model = model;
  delete out.command;
  delete out.args;
  return out;
}

function writeGeneration(target: JsonObject, key: string, models: readonly string[]): void {
  const list = cleanModels(models);
  if (list.length === 0) {
    delete target[key];
    return;
  }
  const value: JsonObject = isObject(target[key]) ? structuredClone(target[key] as JsonObject) : {};
  value.primary = list[0];
  if (list.length > 1) value.fallbacks = list.slice(1);
  else delete value.fallbacks;
  target[key] = value;
}

/** The loaded document with the draft written into it: what `save_config` receives. */
export function toArgs(
  loaded: unknown,
  draft: MultimodalDraft,
  presets: readonly MediaScriptPreset[],
): Record<string, unknown> {
  const shared = usesSharedMediaList(loaded);
  const topLevelTts = usesTopLevelTts(loaded);
  const mediaModels = usesMediaModels(loaded);
  const document: JsonObject = isObject(loaded) ? structuredClone(loaded) : {};

  const media = ensurePath(document, ["tools", "media"]);
  const defaults = ensurePath(document, ["agents", "defaults"]);
  const speech = topLevelTts ? ensureObject(document, "tts") : ensurePath(document, ["messages", "tts"]);
  ensureObject(speech, "providers");
  const builtinStore = ensurePath(document, ["meta", "manager", "multimodalBuiltinProviders"]);
  for (const provider of BUILTIN_PROVIDERS) ensureObject(builtinStore, provider);

  setOrRemoveNumber(media, "concurrency", draft.concurrency);

  // The shared list keeps the entries that name none of the three sections; the page shows them nowhere.
  const untouched = shared ? (media.models as unknown[]).filter((entry) => !sharedEntryShown(entry)) : [];
  const sharedRoutes: JsonObject[] = [];
  delete media.models;

  const first = draft.media.image.models[0];
  if (first && first.type === "provider" && first.provider.trim() && first.model.trim()) {
    defaults.imageModel = { primary: `${first.provider.trim()}/${first.model.trim()}` };
  } else {
    delete defaults.imageModel;
  }

  if (mediaModels) {
    const store = ensureObject(defaults, "mediaModels");
    writeGeneration(store, "image", draft.imageGenerationModels);
    writeGeneration(store, "video", draft.videoGenerationModels);
  } else {
    writeGeneration(defaults, "imageGenerationModel", draft.imageGenerationModels);
    writeGeneration(defaults, "videoGenerationModel", draft.videoGenerationModels);
  }

  for (const provider of BUILTIN_PROVIDERS) {
    const target = builtinStore[provider] as JsonObject;
    const settings = draft.builtin[provider];
    for (const field of ["apiKey", "baseUrl", "imageModel", "videoModel", "audioModel"] as const) {
      setOrRemove(target, field, settings[field]);
    }
  }

  for (const kind of MEDIA_KINDS) {
    const section = draft.media[kind];
    const out = structuredClone(section.raw);
    delete out.enabled;
    delete out.timeoutSeconds;
    setOrRemoveNumber(out, "maxBytes", section.maxBytes);
    const routes = section.models
      .map((entry) => routeEntry(kind, entry, presets))
      .filter((entry): entry is JsonObject => entry !== null);
    if (shared) {
      sharedRoutes.push(...routes.map((entry) => ({ ...entry, capabilities: [kind] })));
      delete out.models;
    } else if (routes.length > 0) {
      out.models = routes;
    } else {
      delete out.models;
    }
    if (Object.keys(out).length > 0) media[kind] = out;
    else delete media[kind];
  }
  if (shared && sharedRoutes.length + untouched.length > 0) media.models = [...sharedRoutes, ...untouched];

  const ttsProvider = draft.ttsProvider.trim();
  if (ttsProvider) {
    speech.provider = ttsProvider;
    setOrRemove(ensurePath(speech, ["providers", ttsProvider]), "model", draft.ttsModel);
  } else {
    delete speech.provider;
  }
  setOrRemove(speech, "summaryModel", draft.ttsSummaryModel);

  const meetPath = ["plugins", "entries", "google-meet", "config", "realtime"];
  const meetFields: Array<[string, string]> = [
    ["provider", draft.googleMeetProvider],
    ["transcriptionProvider", draft.googleMeetTranscriptionProvider],
    ["voiceProvider", draft.googleMeetVoiceProvider],
    ["model", draft.googleMeetModel],
    ["introMessage", draft.googleMeetIntroMessage],
  ];
  if (meetFields.some(([, value]) => value.trim()) || objectAt(loaded, meetPath)) {
    const meet = ensurePath(document, meetPath);
    for (const [key, value] of meetFields) setOrRemove(meet, key, value);
  }

  const callPath = ["plugins", "entries", "voice-call", "config", "realtime"];
  const callFields = [draft.voiceCallProvider, draft.voiceCallModel, draft.voiceCallVoice];
  if (draft.voiceCallEnabled || callFields.some((value) => value.trim()) || objectAt(loaded, callPath)) {
    const call = ensurePath(document, callPath);
    call.enabled = draft.voiceCallEnabled;
    setOrRemove(call, "provider", draft.voiceCallProvider);
    const provider = draft.voiceCallProvider.trim();
    if (provider) {
      const own = ensurePath(call, ["providers", provider]);
      setOrRemove(own, "model", draft.voiceCallModel);
      setOrRemove(own, "voice", draft.voiceCallVoice);
    }
  }
  return document;
}

function sharedEntryShown(entry: unknown): boolean {
  return capabilitiesOf(entry).some((capability) => (MEDIA_KINDS as readonly string[]).includes(capability));
}

/** Whether the draft differs from another, leaving the page's entry keys aside. */
export function sameDraft(a: MultimodalDraft, b: MultimodalDraft): boolean {
  const plain = (draft: MultimodalDraft) =>
    JSON.stringify(draft, (key, value: unknown) => (key === "id" ? undefined : value));
  return plain(a) === plain(b);
}
