#include "commands/providers/provider_save_rules.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include "base/text.h"
#include "commands/config/store/object_at.h"
#include "commands/unicode_case.h"
#include "platform/http_client.h"

namespace qm::commands::providers {
namespace {

using config::object_at;

// OpenAI's own API takes the developer role; the endpoints that copy its
// chat format mostly refuse it.
constexpr std::string_view kOpenAiApiHost = "api.openai.com";

Json model_cost(const std::optional<ModelCostConfig>& cost) {
  if (!cost) return {{"cacheRead", 0}, {"cacheWrite", 0}, {"input", 0}, {"output", 0}};
  // Stored as doubles, a whole price keeps its ".0" as the page's old back
  // end wrote it.
  return {{"cacheRead", Json(cost->cache_read)},
          {"cacheWrite", Json(cost->cache_write)},
          {"input", Json(cost->input)},
          {"output", Json(cost->output)}};
}

Json model_entry(const ModelConfig& model, const SaveProviderArgs& provider) {
  Json entry = {{"id", model.id}, {"name", model.name}};
  auto api = normalize_model_api_type(model.api ? *model.api : provider.api_type);
  entry["input"] = model.input.empty() ? std::vector<std::string>{"text"} : model.input;
  if (model.context_window) entry["contextWindow"] = *model.context_window;
  if (model.max_tokens) entry["maxTokens"] = *model.max_tokens;
  if (model.reasoning) entry["reasoning"] = *model.reasoning;
  entry["cost"] = model_cost(model.cost);
  if (api == "openai-completions" && needs_developer_role_compat(provider.base_url))
    entry["compat"] = {{"supportsDeveloperRole", false}};
  entry["api"] = std::move(api);
  return entry;
}

}  // namespace

std::string normalize_model_api_type(std::string_view api_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kAliases{{
      {"google", "google-generative-ai"},
      {"gemini", "google-generative-ai"},
      {"google-gemini", "google-generative-ai"},
      {"google-generative-ai", "google-generative-ai"},
      {"openai", "openai-completions"},
      {"openai-chat", "openai-completions"},
      {"github-copilot", "openai-completions"},
      {"openai-completions", "openai-completions"},
      {"bedrock-converse-stream", "openai-completions"},
      {"anthropic", "anthropic-messages"},
      {"anthropic-messages", "anthropic-messages"},
      {"openai-responses", "openai-responses"},
      {"openai-codex-responses", "openai-codex-responses"},
      {"ollama", "ollama"},
      {"", ""},
  }};
  auto lowered = unicode_lower(trim(api_type));
  for (const auto& [alias, type] : kAliases)
    if (alias == lowered) return std::string(type);
  return lowered;
}

bool needs_developer_role_compat(std::string_view base_url) {
  auto trimmed = trim(base_url);
  if (trimmed.empty()) return false;
  std::string url(trimmed);
  if (!url.starts_with("http://") && !url.starts_with("https://")) url = "https://" + url;
  auto host = platform::url_host(url);
  return host && ascii_lower(*host) != kOpenAiApiHost;
}

std::string provider_api_type(std::string_view api_type) {
  // Two words OpenClaw takes for a provider that the models' table folds
  // into "openai-completions".
  for (std::string_view own : {"github-copilot", "bedrock-converse-stream"})
    if (api_type == own) return std::string(api_type);
  return normalize_model_api_type(api_type);
}

Json provider_entry(const SaveProviderArgs& provider) {
  Json models = Json::array();
  for (const auto& model : provider.models) models.push_back(model_entry(model, provider));
  Json entry = {{"baseUrl", provider.base_url},
                {"api", provider_api_type(provider.api_type)},
                {"models", models}};
  if (equals_ignore_ascii_case(trim(provider.provider_name), "minimax")) entry["authHeader"] = true;
  return entry;
}

std::optional<Json> provider_key_rule(std::string_view new_key, bool key_found,
                                      const Json* old_api_key, KeyStore store) {
  if (!new_key.empty())
    return store == KeyStore::kAgentProfiles ? Json("") : Json(std::string(new_key));
  if (old_api_key && !old_api_key->is_null()) {
    // A reference to a secret ({source, provider, id}) or a key written by
    // hand or by OpenClaw is kept: clearing it would lose the key.
    if (!old_api_key->is_string() || !trim(old_api_key->get_ref<const std::string&>()).empty())
      return std::optional<Json>(std::in_place, *old_api_key);
  }
  if (key_found) return Json("");
  if (old_api_key && old_api_key->is_string())
    return std::optional<Json>(std::in_place, *old_api_key);
  return std::nullopt;
}

Status put_provider(Json& document, const SaveProviderArgs& provider, Json entry) {
  Json* providers = QM_TRY(object_at(document, {"models", "providers"}));
  Json* defaults = QM_TRY(object_at(document, {"agents", "defaults"}));
  (*providers)[provider.provider_name] = std::move(entry);
  auto models = defaults->find("models");
  if (models == defaults->end()) models = defaults->emplace("models", Json::object()).first;
  if (!models->is_object()) return ok();
  std::vector<std::string> keys;
  for (const auto& model : provider.models)
    keys.push_back(fmt::format("{}/{}", provider.provider_name, model.id));
  auto prefix = provider.provider_name + "/";
  for (auto it = models->begin(); it != models->end();) {
    if (it.key().starts_with(prefix) && std::ranges::find(keys, it.key()) == keys.end())
      it = models->erase(it);
    else
      ++it;
  }
  for (const auto& key : keys) (*models)[key] = Json::object();
  return ok();
}

std::string last_touched_at_text(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
  std::string fraction;
  if (nanos % 1'000'000 == 0 && nanos != 0)
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0)
    fraction = fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0)
    fraction = fmt::format(".{:09}", nanos);
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(day);
  std::chrono::hh_mm_ss time(seconds - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     fraction);
}

Status touch_meta(Json& document, std::chrono::system_clock::time_point now) {
  Json* meta = QM_TRY(object_at(document, {"meta"}));
  (*meta)["lastTouchedAt"] = last_touched_at_text(now);
  return ok();
}

}  // namespace qm::commands::providers
