/*
 * Embeds a JSON catalogue of provider presets in the binary and serves it as a list, by id, and in
 * an older, smaller shape. The bytes between two assembler labels are parsed and decoded on the
 * first call of provider_catalogue(), and lookups and list commands then work from that one
 * result. A catalogue that cannot be read is logged and becomes an empty list, so the commands
 * still succeed.
 */
#include "commands/providers/provider_catalogue.h"

#include "base/log.h"
#include "base/text.h"

// The data file's bytes, assembled in by .incbin (its path comes from the
// build, which also rebuilds this file when the data changes; ccache does not
// cache a source with .incbin, so a changed file is never served stale).
asm(".section .rodata\n"
    ".global qm_provider_catalogue_json\n"
    ".hidden qm_provider_catalogue_json\n"
    "qm_provider_catalogue_json:\n"
    ".incbin \"" QUENLOW_PROVIDER_CATALOGUE_JSON
    "\"\n"
    ".global qm_provider_catalogue_json_end\n"
    ".hidden qm_provider_catalogue_json_end\n"
    "qm_provider_catalogue_json_end:\n"
    ".previous");
// C linkage keeps these names unmangled, so they match the labels defined in the assembly above.
extern "C" const char qm_provider_catalogue_json[];
extern "C" const char qm_provider_catalogue_json_end[];

namespace qm::commands::providers {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

std::vector<ProviderPreset> read_catalogue() {
  // .incbin appends no terminating NUL, so the length has to come from the distance between the
  // labels.
  std::string_view text(qm_provider_catalogue_json,
                        qm_provider_catalogue_json_end - qm_provider_catalogue_json);
  // A parse error is carried into the same Result type as a decode error, so the one check below
  // handles both.
  auto document = parse_json(text);
  auto catalogue = document
                       ? ArgDecoder<std::vector<ProviderPreset>>::decode(*document)
                       : Result<std::vector<ProviderPreset>>(std::unexpected(document.error()));
  if (!catalogue) {
    // Only a broken build gets here; the catalogue's test reads the same bytes.
    logger().error("[官方 Provider] ✗ 内置 Provider 目录无效: {}", catalogue.error());
    return {};
  }
  return std::move(*catalogue);
}

}  // namespace

const std::vector<ProviderPreset>& provider_catalogue() {
  // Initialised once, even with concurrent first callers; an empty list after a failure is kept
  // too, with no second attempt.
  static const std::vector<ProviderPreset> catalogue = read_catalogue();
  return catalogue;
}

// The first match in catalogue order wins, ignoring ASCII case. The pointer refers into the static
// list, so the caller must not free it.
const ProviderPreset* find_provider_preset(std::string_view id) {
  for (const auto& preset : provider_catalogue())
    if (equals_ignore_ascii_case(preset.id, id)) return &preset;
  return nullptr;
}

std::vector<ProviderPreset> official_provider_presets() {
  logger().info("[官方 Provider] 获取官方 Provider 预设列表...");
  std::vector<ProviderPreset> presets = provider_catalogue();
  logger().info("[官方 Provider] ✓ 返回 {} 个官方 Provider 预设", presets.size());
  return presets;
}

Result<std::vector<ProviderPreset>> get_official_providers() {
  return official_provider_presets();
}

Result<std::vector<LegacyProviderInfo>> get_ai_providers() {
  logger().info("[AI Provider] 获取支持的 AI Provider 列表（旧版）...");
  std::vector<LegacyProviderInfo> providers;
  for (const auto& preset : official_provider_presets()) {
    // The reference holds only until the next emplace_back, which may reallocate; it is used
    // within this iteration alone.
    LegacyProviderInfo& provider = providers.emplace_back(LegacyProviderInfo{
        .id = preset.id,
        .name = preset.name,
        .icon = preset.icon,
        .default_base_url = preset.default_base_url,
        .requires_api_key = preset.requires_api_key,
    });
    for (const auto& model : preset.suggested_models)
      provider.models.push_back({.id = model.id,
                                 .name = model.name,
                                 .description = model.description,
                                 .recommended = model.recommended});
  }
  return providers;
}

}  // namespace qm::commands::providers
