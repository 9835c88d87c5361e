// Catalogue and configuration records for the page's tests.
import type { ConfiguredProvider, ModelPreset, ProviderPreset } from "../../lib/types";

export function preset(id: string, extra: Partial<ProviderPreset> = {}): ProviderPreset {
  return {
    id,
    name: id.toUpperCase(),
    icon: "",
    api_type: "openai-completions",
    default_base_url: `https://${id}.example/v1`,
    requires_api_key: true,
    docs_url: "",
    suggested_models: [],
    ...extra,
  };
}

export function configured(name: string, modelIds: string[], extra: Partial<ConfiguredProvider> = {}) {
  return {
    name,
    base_url: `https://${name}.example/v1`,
    api_type: "openai-completions",
    auth_header: null,
    api_key: null,
    api_key_masked: null,
    has_api_key: false,
    models: modelIds.map((id) => ({
      full_id: `${name}/${id}`,
      id,
      name: id,
      api_type: null,
      context_window: null,
      max_tokens: null,
      input: ["text"],
      reasoning: null,
      managerTags: ["text"],
      is_primary: false,
    })),
    ...extra,
  } satisfies ConfiguredProvider;
}

export { aiOverview as overview } from "../../testing/testAiConfig";

export function model(id: string, managerTags: string[], input: string[]): ModelPreset {
  return {
    id,
    name: id,
    description: "",
    context_window: null,
    max_tokens: null,
    input,
    reasoning: false,
    managerTags,
    recommended: false,
  };
}
