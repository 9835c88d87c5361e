// The provider pane's draft: filled from the catalogue and the stored
// configuration, edited on the page, and turned back into the arguments of
// save_provider. Pure functions only; the page's state lives in useAiModels.

import type { AiConfigOverview, ConfiguredProvider, ModelConfig, ProviderPreset } from "../../lib/types";
import { inputFromTags, normalizeTags } from "./tags";

/** One model of the working list, in the shape save_provider takes. */
export type ModelDraft = ModelConfig;

export interface ProviderDraft {
  baseUrl: string;
  apiKey: string;
  models: ModelDraft[];
}

/** What a model draft is made from: a configured model, a suggested one, or the page's entry. */
export interface ModelSource {
  id: string;
  name?: string | null;
  api?: string | null;
  input?: readonly string[] | null;
  managerTags?: readonly string[] | null;
  contextWindow?: number | null;
  maxTokens?: number | null;
  reasoning?: boolean | null;
}

export function toModelDraft(source: ModelSource, providerApiType: string | null): ModelDraft {
  const tags = normalizeTags(source.managerTags, source.input);
  return {
    id: source.id,
    name: source.name ? source.name : source.id,
    api: source.api || providerApiType || null,
    input: inputFromTags(tags),
    managerTags: tags,
    contextWindow: source.contextWindow ?? null,
    maxTokens: source.maxTokens ?? null,
    reasoning: source.reasoning ?? false,
    cost: null,
  };
}

/** What the page knows when it works on one provider. */
export interface PaneContext {
  /** The selection key: the id of the selected provider item. */
  key: string;
  catalogue: readonly ProviderPreset[];
  overview: AiConfigOverview | null | undefined;
  /** The custom provider dialog's API type: the last fallback of a provider's type. */
  customApiType: string;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function configuredOf(ctx: Pick<PaneContext, "key" | "overview">): ConfiguredProvider | undefined {
  return ctx.overview?.configured_providers.find((provider) => same(provider.name, ctx.key));
}

export function presetOf(ctx: Pick<PaneContext, "key" | "catalogue">): ProviderPreset | undefined {
  return ctx.catalogue.find((preset) => same(preset.id, ctx.key));
}

/** The name commands use: the configured provider's, else the preset's id, else the key trimmed. */
export function resolvedName(ctx: PaneContext): string {
  return configuredOf(ctx)?.name ?? presetOf(ctx)?.id ?? ctx.key.trim();
}

export function providerApiType(ctx: PaneContext): string {
  const configured = configuredOf(ctx);
  return (
    configured?.api_type ??
    configured?.models.find((model) => model.api_type)?.api_type ??
    presetOf(ctx)?.api_type ??
    ctx.customApiType
  );
}

/** The pane's fields for the selected provider: what is stored, else the catalogue's suggestion. */
export function toDraft(ctx: PaneContext): ProviderDraft {
  const configured = configuredOf(ctx);
  const preset = presetOf(ctx);
  const apiType = providerApiType(ctx);
  if (configured) {
    return {
      baseUrl: configured.base_url,
      apiKey: configured.api_key ?? "",
      models: configured.models.map((model) =>
        toModelDraft(
          {
            id: model.id,
            name: model.name,
            api: model.api_type,
            contextWindow: model.context_window,
            maxTokens: model.max_tokens,
            input: model.input,
            managerTags: model.managerTags,
            reasoning: model.reasoning,
          },
          apiType,
        ),
      ),
    };
  }
  return {
    baseUrl: preset?.default_base_url ?? "",
    apiKey: "",
    models: (preset?.suggested_models ?? []).map((model) =>
      toModelDraft(
        {
          id: model.id,
          name: model.name,
          contextWindow: model.context_window,
          maxTokens: model.max_tokens,
          input: model.input,
          managerTags: model.managerTags,
          reasoning: model.reasoning,
        },
        apiType,
      ),
    ),
  };
}

/** The working list as it is sent: ids and names trimmed, models without an id dropped. */
export function buildModels(models: readonly ModelDraft[], apiType: string): ModelDraft[] {
  return models
    .map((model) => ({ ...model, id: model.id.trim(), name: model.name.trim() }))
    .filter((model) => model.id !== "")
    .map((model) => toModelDraft({ ...model, name: model.name || model.id }, apiType));
}

export interface SaveArgs {
  providerName: string;
  baseUrl: string;
  apiKey: string | null;
  apiType: string;
  models: ModelDraft[];
}

/** save_provider's arguments: the base URL as typed, an empty key as null (the stored key stays). */
export function toArgs(ctx: PaneContext, draft: ProviderDraft): SaveArgs {
  const apiType = providerApiType(ctx);
  return {
    providerName: resolvedName(ctx),
    baseUrl: draft.baseUrl,
    apiKey: draft.apiKey === "" ? null : draft.apiKey,
    apiType,
    models: buildModels(draft.models, apiType),
  };
}

export type SavePlan =
  | { kind: "nothing" }
  | { kind: "refused"; text: string }
  | { kind: "save"; args: SaveArgs; movePrimaryTo: string | null };

export const UNTOUCHED_PRESET = "尚未修改该服务商的配置，未保存：填写 API Key、接口地址或模型后再保存";

/**
 * What saving the pane does: nothing without a name or type, a refusal for a
 * catalogue suggestion the user has not touched (a provider they never chose
 * must not appear in their file) or when no model is left (unless the stored
 * provider listed none), else the save and, when the provider's default model
 * is no longer listed, the reference the default moves to (the first model).
 */
export function validate(
  ctx: PaneContext,
  draft: ProviderDraft,
  primary: string | null | undefined,
  touched = true,
): SavePlan {
  const args = toArgs(ctx, draft);
  if (!args.providerName || !args.apiType) return { kind: "nothing" };
  if (!touched && !configuredOf(ctx)) return { kind: "refused", text: UNTOUCHED_PRESET };
  // A stored provider that lists no models (OpenClaw knows them itself) is saved as it is.
  const storedWithout = configuredOf(ctx)?.models.length === 0;
  if (args.models.length === 0 && !storedWithout) return { kind: "refused", text: "请至少保留一个模型" };
  let defaultId: string | null = null;
  for (const prefix of [`${args.providerName}/`, `${ctx.key}/`]) {
    if (primary?.startsWith(prefix)) {
      defaultId = primary.slice(prefix.length);
      break;
    }
  }
  const mustMove = defaultId !== null && !args.models.some((model) => model.id === defaultId);
  return {
    kind: "save",
    args,
    movePrimaryTo: mustMove ? `${args.providerName}/${args.models[0].id}` : null,
  };
}

/** A model dialog's id check against the working list; `editing` is the index of the model being edited. */
export function modelEntryError(models: readonly ModelDraft[], id: string, editing?: number): string | null {
  const trimmed = id.trim();
  if (!trimmed) return "请输入模型 ID";
  if (models.some((model, index) => index !== editing && model.id === trimmed)) return "该模型已存在";
  return null;
}

/** The card's default mark: the primary reference names this item's model. */
export function isDefaultModel(primary: string | null | undefined, itemId: string, modelId: string): boolean {
  if (!primary) return false;
  return primary === `${itemId.toLowerCase()}/${modelId}` || primary === modelId || primary === `${itemId}/${modelId}`;
}

export type ModalityFilter = "all" | string;

export function visibleModels(models: readonly ModelDraft[], filter: ModalityFilter): ModelDraft[] {
  if (filter === "all") return [...models];
  return models.filter((model) => normalizeTags(model.managerTags, model.input).includes(filter));
}

/** The model the connection test asks for: the first visible one, else the provider's API alone. */
export const API_CONNECTIVITY = "__api_connectivity__";

export function testTarget(visible: readonly ModelDraft[]): string {
  return visible[0]?.id.trim() || API_CONNECTIVITY;
}

export function sameDraft(a: ProviderDraft, b: ProviderDraft): boolean {
  return a.baseUrl === b.baseUrl && a.apiKey === b.apiKey && JSON.stringify(a.models) === JSON.stringify(b.models);
}

/**
 * The Ollama server's root from a base URL the user may have copied from any
 * of its endpoints: each known suffix is cut once, in this order.
 */
export function ollamaBaseUrl(url: string): string {
  const stripSlashes = (text: string) => text.replace(/\/+$/, "");
  let base = stripSlashes(url.trim());
  for (const suffix of ["/api/chat", "/api/generate", "/api/tags", "/api", "/tags", "/models", "/v1"]) {
    if (base.endsWith(suffix)) base = stripSlashes(base.slice(0, -suffix.length));
  }
  return base;
}

/** The models of an Ollama /api/tags reply; null when the reply holds no model list. */
export function ollamaModels(reply: unknown): ModelDraft[] | null {
  const models = (reply as { models?: unknown } | null)?.models;
  if (!Array.isArray(models)) return null;
  return models.map((entry) => {
    const name = String((entry as { name?: unknown } | null)?.name ?? "");
    return {
      id: name,
      name,
      api: null,
      input: ["text"],
      managerTags: [],
      contextWindow: 4096,
      maxTokens: 4096,
      reasoning: false,
      cost: null,
    };
  });
}
