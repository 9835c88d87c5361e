#include "commands/providers/provider_save_rules.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/store/object_at.h"
#include "commands/providers/ai_config_rules.h"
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

// The modalities the page edits through its tags; any other input word is
// one the page cannot show, so its absence from the page's list says nothing.
constexpr std::array<std::string_view, 4> kPageModalities{"text", "image", "audio", "video"};

bool page_modality(std::string_view word) {
  return std::ranges::find(kPageModalities, word) != kPageModalities.end();
}

// The model's `input` after the page's list: words the page dropped among
// those it edits go, words it added come last, the rest stays in place.
// Untouched when the page sent none or nothing differs (a missing `input`
// reads as ["text"]).
void merge_input(Json& model, const std::vector<std::string>& sent) {
  if (sent.empty()) return;
  const Json* stored = find_member(model, "input");
  Json current = stored && stored->is_array() ? *stored : Json::array({"text"});
  Json merged = Json::array();
  for (const auto& word : current) {
    bool dropped = word.is_string() && page_modality(word.get_ref<const std::string&>()) &&
                   std::ranges::find(sent, word.get<std::string>()) == sent.end();
    if (!dropped) merged.push_back(word);
  }
  for (const auto& word : sent)
    if (std::find(merged.begin(), merged.end(), Json(word)) == merged.end()) merged.push_back(word);
  if (merged != current) model["input"] = std::move(merged);
}

void merge_count(Json& model, std::string_view key, const std::optional<std::uint32_t>& sent) {
  if (sent == model_count(model, key)) return;
  if (sent)
    model[std::string(key)] = *sent;
  else
    model.erase(std::string(key));
}

void merge_cost(Json& model, const std::optional<ModelCostConfig>& cost) {
  // The page shows no price and sends none: a price written by hand stays.
  if (!cost) return;
  Json* stored = const_cast<Json*>(find_member(model, "cost"));
  if (!stored || !stored->is_object()) {
    model["cost"] = model_cost(cost);
    return;
  }
  Json prices = model_cost(cost);
  for (const auto& [key, value] : prices.items()) (*stored)[key] = value;
}

// Whether the page's API type for a provider or model differs from the one
// it was shown (`shown`), allowing for the normalisation a save applies.
bool api_changed(std::string_view sent, std::string_view shown) {
  return sent != shown && normalize_model_api_type(sent) != shown &&
         provider_api_type(sent) != shown;
}

void merge_model(Json& model, const ModelConfig& sent, const SaveProviderArgs& provider,
                 bool base_url_changed) {
  auto id = string_member(model, "id").value_or("");
  if (sent.name != string_member(model, "name").value_or(id)) model["name"] = sent.name;
  bool model_api_changed = false;
  if (sent.api) {
    // The page fills a model without `api` with the provider's type.
    auto shown = string_member(model, "api");
    bool changed =
        shown ? api_changed(*sent.api, *shown)
              : normalize_model_api_type(*sent.api) != normalize_model_api_type(provider.api_type);
    if (changed) {
      model["api"] = normalize_model_api_type(*sent.api);
      model_api_changed = true;
    }
  }
  merge_input(model, sent.input);
  merge_count(model, "contextWindow", sent.context_window);
  merge_count(model, "maxTokens", sent.max_tokens);
  // The page shows a missing `reasoning` as off and sends false for it.
  if (sent.reasoning) {
    const Json* shown = find_member(model, "reasoning");
    bool current = shown && shown->is_boolean() && shown->get<bool>();
    if (*sent.reasoning != current) model["reasoning"] = *sent.reasoning;
  }
  merge_cost(model, sent.cost);
  // The developer-role mark follows a change of the endpoint or of the
  // model's type only; a mark the user set stays.
  if (!base_url_changed && !model_api_changed) return;
  auto api = string_member(model, "api").value_or(normalize_model_api_type(provider.api_type));
  if (normalize_model_api_type(api) != "openai-completions" ||
      !needs_developer_role_compat(provider.base_url))
    return;
  auto compat = model.find("compat");
  if (compat == model.end() || !compat->is_object())
    model["compat"] = {{"supportsDeveloperRole", false}};
  else if (!compat->contains("supportsDeveloperRole"))
    (*compat)["supportsDeveloperRole"] = false;
}

bool is_model_record(const Json& element) {
  return string_member(element, "id").has_value();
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

std::vector<std::string> model_ids_of(const Json& entry) {
  std::vector<std::string> ids;
  if (const Json* models = find_member(entry, "models"); models && models->is_array())
    for (const auto& element : *models)
      if (auto id = string_member(element, "id")) ids.push_back(std::move(*id));
  return ids;
}

void merge_provider_entry(Json& stored, const SaveProviderArgs& provider) {
  if (!stored.is_object()) {
    stored = provider_entry(provider);
    return;
  }
  bool base_url_changed = provider.base_url != string_member(stored, "baseUrl").value_or("");
  if (base_url_changed) stored["baseUrl"] = provider.base_url;
  // The type the overview showed: the entry's own, else its first model's.
  // Without either the page sent a type of its own choosing, not an edit.
  std::optional<std::string> shown_api = string_member(stored, "api");
  const Json* models = find_member(stored, "models");
  if (!shown_api && models && models->is_array())
    for (const auto& model : *models)
      if ((shown_api = string_member(model, "api"))) break;
  if (shown_api && api_changed(provider.api_type, *shown_api))
    stored["api"] = provider_api_type(provider.api_type);
  if (!models && provider.models.empty()) return;

  Json previous = models && models->is_array() ? *models : Json::array();
  std::vector<bool> taken(previous.size(), false);
  Json merged = Json::array();
  for (const auto& sent : provider.models) {
    std::size_t match = 0;
    while (match < previous.size() &&
           (taken[match] || string_member(previous[match], "id") != sent.id))
      ++match;
    if (match == previous.size()) {
      merged.push_back(model_entry(sent, provider));
      continue;
    }
    taken[match] = true;
    Json model = previous[match];
    merge_model(model, sent, provider, base_url_changed);
    merged.push_back(std::move(model));
  }
  // What the page cannot show it cannot have removed: kept at its place.
  for (std::size_t i = 0; i < previous.size(); ++i)
    if (!is_model_record(previous[i]))
      merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(std::min(i, merged.size())),
                    previous[i]);
  stored["models"] = std::move(merged);
}

std::optional<Json> provider_key_rule(std::string_view new_key, bool key_found,
                                      const Json* old_api_key, config::KeyStore store) {
  if (!new_key.empty())
    return store == config::KeyStore::kAgentProfiles ? Json("") : Json(std::string(new_key));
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

Status put_provider(Json& document, const SaveProviderArgs& provider, Json entry,
                    const std::vector<std::string>& stored_ids) {
  Json* providers = QM_TRY(object_at(document, {"models", "providers"}));
  std::vector<std::string> keys;
  for (const auto& model : provider.models)
    if (std::ranges::find(stored_ids, model.id) == stored_ids.end())
      keys.push_back(fmt::format("{}/{}", provider.provider_name, model.id));
  std::vector<std::string> dropped;
  for (const auto& id : stored_ids)
    if (std::ranges::none_of(provider.models, [&](const auto& model) { return model.id == id; }))
      dropped.push_back(fmt::format("{}/{}", provider.provider_name, id));
  Json* defaults = nullptr;
  if (!keys.empty() || find_value(document, "/agents/defaults/models"))
    defaults = QM_TRY(object_at(document, {"agents", "defaults"}));
  (*providers)[provider.provider_name] = std::move(entry);
  if (!defaults) return ok();
  auto models = defaults->find("models");
  if (models == defaults->end()) {
    if (keys.empty()) return ok();
    models = defaults->emplace("models", Json::object()).first;
  }
  if (!models->is_object()) return ok();
  for (const auto& key : dropped) models->erase(key);
  for (const auto& key : keys)
    if (!models->contains(key)) (*models)[key] = Json::object();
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
