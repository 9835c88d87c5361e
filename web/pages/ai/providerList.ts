// The provider column: every catalogue provider, then the configured providers
// the catalogue does not hold (custom ones); configured first.

import type { AiConfigOverview, ConfiguredProvider, ProviderPreset } from "../../lib/types";

export interface ProviderListItem {
  id: string;
  name: string;
  status: string;
  isConfigured: boolean;
  isCustom: boolean;
  isPrimaryProvider: boolean;
  official?: ProviderPreset;
  configured?: ConfiguredProvider;
  index: number;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The lower-cased name of the provider the default model belongs to, or null without a default. */
export function defaultProvider(overview: AiConfigOverview | null | undefined, primary: string | null): string | null {
  if (!primary) return null;
  const owner = overview?.configured_providers.find((provider) =>
    provider.models.some((model) => model.full_id === primary),
  );
  return (owner?.name ?? primary.split("/")[0]).toLowerCase();
}

export function providerItems(
  catalogue: readonly ProviderPreset[],
  overview: AiConfigOverview | null | undefined,
  primary: string | null,
): ProviderListItem[] {
  const configuredList = overview?.configured_providers ?? [];
  const items: ProviderListItem[] = catalogue.map((preset, index) => {
    const configured = configuredList.find((provider) => same(provider.name, preset.id));
    const isOllama = same(preset.id, "ollama");
    const keyReady = isOllama || !preset.requires_api_key || configured?.has_api_key === true;
    let status = "未配置";
    if (configured) status = isOllama ? "本地运行" : keyReady ? "已配置" : "未配置密钥";
    return {
      id: preset.id,
      name: preset.name,
      status,
      isConfigured: configured !== undefined && keyReady,
      isCustom: false,
      isPrimaryProvider: false,
      official: preset,
      configured,
      index,
    };
  });
  for (const provider of configuredList) {
    if (catalogue.some((preset) => same(preset.id, provider.name))) continue;
    items.push({
      id: provider.name,
      name: provider.name,
      status: "已配置",
      isConfigured: true,
      isCustom: true,
      isPrimaryProvider: false,
      configured: provider,
      index: items.length,
    });
  }
  const owner = defaultProvider(overview, primary);
  for (const item of items) item.isPrimaryProvider = owner !== null && item.id.toLowerCase() === owner;
  return items.sort(
    (a, b) =>
      Number(b.isConfigured) - Number(a.isConfigured) || Number(b.isCustom) - Number(a.isCustom) || a.index - b.index,
  );
}

/**
 * The provider the page opens on: the default model's, else the first
 * configured one of the sorted column; null when none is configured (the page
 * keeps its catalogue suggestion then).
 */
export function openingProvider(items: readonly ProviderListItem[]): string | null {
  return (items.find((item) => item.isPrimaryProvider) ?? items.find((item) => item.configured))?.id ?? null;
}
