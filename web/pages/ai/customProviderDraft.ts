// The custom provider dialog's fields, its model entry and its confirmation.

import { type ModelDraft, type SaveArgs, toModelDraft } from "./providerDraft";
import { normalizeTags } from "./tags";

export const API_TYPE_CHOICES = [
  { value: "openai-completions", label: "OpenAI 兼容 (Chat Completions)" },
  { value: "openai-responses", label: "OpenAI Responses" },
  { value: "anthropic-messages", label: "Anthropic 兼容 (Messages)" },
  { value: "google-generative-ai", label: "Google Generative AI" },
  { value: "ollama", label: "Ollama" },
] as const;

export interface CustomProviderDraft {
  name: string;
  baseUrl: string;
  apiKey: string;
  apiType: string;
  models: ModelDraft[];
  modelId: string;
  modelName: string;
  nextTags: string[];
}

export type CustomField = "name" | "baseUrl" | "models" | "modelId";

export interface CustomError {
  field: CustomField;
  text: string;
}

export function emptyCustomDraft(): CustomProviderDraft {
  return {
    name: "",
    baseUrl: "",
    apiKey: "",
    apiType: "openai-completions",
    models: [],
    modelId: "",
    modelName: "",
    nextTags: ["text"],
  };
}

/** Appends the entered model (with the API type chosen now); the entry is cleared. */
export function addModel(draft: CustomProviderDraft): CustomProviderDraft | CustomError {
  const id = draft.modelId.trim();
  if (!id) return draft;
  if (draft.models.some((model) => model.id === id)) return { field: "modelId", text: "该模型已存在" };
  const model = toModelDraft(
    { id, name: draft.modelName.trim() || id, managerTags: draft.nextTags, reasoning: false },
    draft.apiType,
  );
  return { ...draft, models: [...draft.models, model], modelId: "", modelName: "", nextTags: ["text"] };
}

/**
 * The draft as confirmed: a model ID typed into the entry but not added counts
 * as added, since the user sees it in the dialog; one already listed counts once.
 */
export function withEnteredModel(draft: CustomProviderDraft): CustomProviderDraft {
  const next = addModel(draft);
  return "text" in next ? { ...draft, modelId: "", modelName: "", nextTags: ["text"] } : next;
}

export function toggleTag(tags: readonly string[], tag: string): string[] {
  return normalizeTags(tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag]);
}

/**
 * The name the provider is stored under: trimmed, since OpenClaw matches
 * provider names exactly and a stray space would make a second provider; and
 * without "/", which separates the provider from the model in every model
 * reference ("provider/model").
 */
export function providerNameOf(draft: CustomProviderDraft): string {
  return draft.name.trim();
}

export function validate(draft: CustomProviderDraft): CustomError | null {
  const name = providerNameOf(draft);
  if (!name || !draft.baseUrl.trim()) {
    return { field: name ? "baseUrl" : "name", text: "名称和 API Base URL 不能为空" };
  }
  if (name.includes("/")) return { field: "name", text: "Provider 名称不能包含 “/”" };
  if (draft.models.length === 0) return { field: "models", text: "请至少添加一个模型" };
  return null;
}

export function toArgs(draft: CustomProviderDraft): SaveArgs {
  return {
    providerName: providerNameOf(draft),
    baseUrl: draft.baseUrl,
    apiKey: draft.apiKey === "" ? null : draft.apiKey,
    apiType: draft.apiType,
    // Each model keeps the API type it was added with.
    models: draft.models.map((model) => {
      const id = model.id.trim();
      return toModelDraft({ ...model, id, name: model.name.trim() || id }, draft.apiType);
    }),
  };
}
