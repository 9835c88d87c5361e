#pragma once
// How a saved provider is written into openclaw.json: a new entry built
// from the page's arguments, a stored one edited where the page's values
// differ from what it read, its models kept in step in the list of
// available models.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/agent_credentials.h"
#include "commands/providers/ai_config_records.h"

namespace qm::commands::providers {

// The API type a model entry is written with: trimmed, lower-cased and the
// known aliases mapped ("gemini" -> "google-generative-ai", "openai" ->
// "openai-completions", "anthropic" -> "anthropic-messages", ...).
std::string normalize_model_api_type(std::string_view api_type);

// Whether an "openai-completions" model on this base URL gets
// `compat.supportsDeveloperRole` false: only a URL with a host that is not
// OpenAI's own API host (a scheme may be left out).
bool needs_developer_role_compat(std::string_view base_url);

// The provider's `api`: the type normalised as the models' is ("OpenAI " is
// "openai-completions"), since OpenClaw refuses the whole file for a word it
// does not know; "github-copilot" and "bedrock-converse-stream", which it
// knows for a provider, stay as they are.
std::string provider_api_type(std::string_view api_type);

// A new provider's entry: baseUrl, api (provider_api_type), models, and
// authHeader for MiniMax. The key is not part of it (see provider_key_rule).
Json provider_entry(const SaveProviderArgs& provider);

// A stored entry edited in place by the save: a field changes only where
// the page sent something else than the overview showed of it (a value the
// page fills in for a missing one, such as the model's name, its `api`, its
// input ["text"] or reasoning false, counts as unchanged). Models are
// matched by id and keep every key the page does not show; a model the
// page sent that the entry lacks is built as for a new entry; elements
// that are no model to the page stay where they were. An entry without
// `models` gets none for an empty list. Members the page does not carry
// (`authHeader`, `headers`, `apiKey`, ...) stay.
void merge_provider_entry(Json& stored, const SaveProviderArgs& provider);

// The ids of the entry's models as the overview lists them.
std::vector<std::string> model_ids_of(const Json& entry);

// The entry's `apiKey` after a save; none leaves the member out.
// `new_key` is the page's key, trimmed (empty: none given); `key_found`
// whether a key of the provider was found before the save; `old_api_key`
// the old entry's member. A new key goes to the profiles (the member then
// "") or, where they are retired, into the member. Without a new key a
// reference to a secret or a key text the old entry held stays as it was:
// it may be the only copy of the key.
std::optional<Json> provider_key_rule(std::string_view new_key, bool key_found,
                                      const Json* old_api_key, config::KeyStore store);

// The entry put in place as `models.providers.<name>`, and
// `agents.defaults.models` kept in step: the keys of models the entry held
// before (`stored_ids`) and no longer lists go, each model new to the entry
// gets its key (an empty object) where it has none; the settings of a key
// already there (an alias) stay. The containers on the way are made where
// missing or null, `agents.defaults.models` only for a new model; any other
// value there is refused with "<key> 配置格式无效" before anything changes.
// An `agents.defaults.models` that is null stays null and gets no keys.
Status put_provider(Json& document, const SaveProviderArgs& provider, Json entry,
                    const std::vector<std::string>& stored_ids = {});

// `meta.lastTouchedAt` as RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9
// digits of fraction.
std::string last_touched_at_text(std::chrono::system_clock::time_point now);

// Stamps `meta.lastTouchedAt` ("meta 配置格式无效" for a `meta` that is not
// an object).
Status touch_meta(Json& document, std::chrono::system_clock::time_point now);

}  // namespace qm::commands::providers
