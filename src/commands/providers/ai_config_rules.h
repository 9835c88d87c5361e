#pragma once
// How the overview reads openclaw.json: model references, model records,
// the masked key and the credential profiles that hold a provider's key.
// Values of the wrong type count as absent; nothing here fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/providers/ai_config_records.h"

namespace qm::commands::providers {

// The model reference at a JSON pointer: the text there, or the `primary`
// text of the object there; an empty text is a reference too.
std::optional<std::string> model_primary_at(const Json& document, std::string_view pointer);

// A count of a model (`contextWindow`, `maxTokens`) as the overview reads it:
// a non-negative JSON integer, cut to its low 32 bits; floats, negatives and
// texts are no count.
std::optional<std::uint32_t> model_count(const Json& model, std::string_view key);

// The record of one element of a provider's `models`; none for an element
// that is not an object or has no text `id`.
std::optional<ConfiguredModel> to_model_record(const Json& element, std::string_view provider,
                                               const std::optional<std::string>& primary_model);

// "****" for a key of 8 bytes or fewer, else its first and last four bytes
// around "..." (moved to whole UTF-8 characters).
std::string mask_api_key(std::string_view key);

// The overview's defaults and available models, without the providers.
// The image and video generation models are read from their 2026.9 place
// (`agents.defaults.mediaModels.image`/`.video`) when the older keys are
// absent, and the speech settings from the top-level `tts` likewise.
AiConfigOverview overview_defaults(const Json& document);

// One configured provider from its entry, with the key already looked up.
ConfiguredProvider provider_record(std::string_view name, const Json& entry,
                                   const std::optional<std::string>& api_key,
                                   const std::optional<std::string>& primary_model);

// The key an auth-profiles.json document holds for a provider: among the
// "api_key" profiles (by profile id order, the last wins) the one whose
// provider, normalised by `normalize`, equals the normalised `provider`.
std::optional<std::string> api_key_in_profiles(
    const Json& profiles_document, std::string_view provider,
    const std::function<std::string(std::string_view)>& normalize);

// The document for the debug log: every member whose name says it holds a
// credential (keys, tokens, secrets, passwords) is replaced by "****".
Json redact_credentials(const Json& document);

}  // namespace qm::commands::providers
