#pragma once
// Choosing the available and default models and taking a provider out of
// openclaw.json and of the agents' credential profiles, as edits of the
// loaded documents.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::providers {

// "provider/model" trimmed and split at the first '/', both parts trimmed;
// none unless both are non-empty.
std::optional<std::pair<std::string, std::string>> split_model_ref(std::string_view reference);

// Sets the `primary` of `agents.defaults.<key>` to the value trimmed (an
// object keeps its other members; anything else becomes {primary}), or
// removes the member for an absent or blank value. `agents` and `agents.defaults` are made where
// missing or null; another value there is refused ("<key> 配置格式无效").
Status set_agents_default_model(Json& document, std::string_view key,
                                const std::optional<std::string>& value);

// Removes the default `agents.defaults.<key>` when its reference belongs to
// `provider` (ASCII letters compared without case).
void clear_default_model_for_provider(Json& document, std::string_view key,
                                      std::string_view provider);

// The member names of `object` that start with "<provider>/" (byte for
// byte), in key order, from `position` on; none when they run out.
std::optional<std::string> next_provider_model_key(const Json& object, std::string_view provider,
                                                   std::size_t& position);

// The ids of `profiles` (an auth-profiles.json's) whose provider (the
// `provider` text, else the id before its first ':'), trimmed and not
// blank, normalised by `normalize`, equals the normalised `provider`; in key
// order from `position` on.
std::optional<std::string> next_profile_key_of_provider(
    const Json& profiles, std::string_view provider, std::size_t& position,
    const std::function<std::string(std::string_view)>& normalize);

// add_available_model's edit: false when the model was listed already
// (nothing to write).
Result<bool> add_available_model_to(Json& document, std::string_view model);

// remove_available_model's edit.
void remove_available_model_from(Json& document, std::string_view model);

// set_primary_model's edit: `agents.defaults.model.primary` (the model's
// other members stay; a plain-text model stays text), and the agents' own
// primary models dropped.
Status set_primary_model_in(Json& document, std::string_view model);

// delete_provider's edit of openclaw.json: the entry, its available models,
// every default that names it, and the agents' own primary models.
void remove_provider_from_config(Json& document, std::string_view provider);

// delete_provider's edit of one auth-profiles.json (already made
// well-formed): removes the provider's profiles; false when it had none.
bool remove_provider_profiles(Json& profiles_document, std::string_view provider,
                              const std::function<std::string(std::string_view)>& normalize);

}  // namespace qm::commands::providers
