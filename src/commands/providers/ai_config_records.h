#pragma once
// What the AI page reads of the configuration (the overview) and what it
// sends to save a provider. The overview's records keep their keys in this
// order, every one of them, an absent value as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::providers {

// One model of a configured provider.
struct ConfiguredModel {
  std::string full_id;
  std::string id;
  std::string name;
  std::optional<std::string> api_type;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_tokens;
  std::vector<std::string> input;
  std::optional<bool> reasoning;
  // The page has always read this one key in camel case.
  std::vector<std::string> managerTags;
  bool is_primary = false;
};
QM_RECORD(ConfiguredModel, full_id, id, name, api_type, context_window, max_tokens, input,
          reasoning, managerTags, is_primary)

// One member of `models.providers` with the state of its key.
struct ConfiguredProvider {
  std::string name;
  std::string base_url;
  std::optional<std::string> api_type;
  std::optional<bool> auth_header;
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_masked;
  bool has_api_key = false;
  std::vector<ConfiguredModel> models;
};
QM_RECORD(ConfiguredProvider, name, base_url, api_type, auth_header, api_key, api_key_masked,
          has_api_key, models)

// The answer of get_ai_config.
struct AiConfigOverview {
  std::optional<std::string> primary_model;
  std::optional<std::string> image_model;
  std::optional<std::string> image_generation_model;
  std::optional<std::string> video_generation_model;
  std::optional<std::string> audio_model;
  std::optional<std::string> tts_provider;
  std::optional<std::string> tts_model;
  std::vector<ConfiguredProvider> configured_providers;
  std::vector<std::string> available_models;
};
QM_RECORD(AiConfigOverview, primary_model, image_model, image_generation_model,
          video_generation_model, audio_model, tts_provider, tts_model, configured_providers,
          available_models)

// The price of a model per token kind; a member the page leaves out is 0.
struct ModelCostConfig {
  double input = 0;
  double output = 0;
  double cache_read = 0;
  double cache_write = 0;
};

// One model of save_provider's `models`. `input` and `managerTags` may be
// left out (an empty list) but not sent as null.
struct ModelConfig {
  std::string id;
  std::string name;
  std::optional<std::string> api;
  std::vector<std::string> input;
  std::vector<std::string> manager_tags;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> reasoning;
  std::optional<ModelCostConfig> cost;
};

// Read by hand, so listed for the page's types as any JSON value: the page
// declares the shape it sends itself.
constexpr std::string_view qm_listed_type(const ModelConfig*) {
  return "json";
}

}  // namespace qm::commands::providers

// Read by hand: what absent and null mean differs from member to member.
template <>
struct qm::ArgDecoder<qm::commands::providers::ModelCostConfig> {
  static Result<qm::commands::providers::ModelCostConfig> decode(const Json& value,
                                                                 const JsonPlace& place = {});
};

template <>
struct qm::ArgDecoder<qm::commands::providers::ModelConfig> {
  static Result<qm::commands::providers::ModelConfig> decode(const Json& value,
                                                             const JsonPlace& place = {});
};

namespace qm::commands::providers {

// The arguments of save_provider. `agentId`, which the page sends, means
// nothing: the providers are shared by every agent.
struct SaveProviderArgs {
  std::string provider_name;
  std::string base_url;
  std::optional<std::string> api_key;
  std::string api_type;
  std::vector<ModelConfig> models;
  std::optional<Json> agent_id;
};
QM_ARGS(SaveProviderArgs, provider_name, base_url, api_key, api_type, models, agent_id)

}  // namespace qm::commands::providers
