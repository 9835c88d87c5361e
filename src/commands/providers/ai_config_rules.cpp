/*
 * Turns the parsed openclaw.json into the overview's records and finds a provider's key in a
 * profiles document. The defaults have to be read before the providers, because provider_record
 * passes their primary model on to to_model_record, which marks the matching model. Redaction for
 * the log is a separate path that works on its own copy. The documents passed in are not changed,
 * and a missing or mistyped value ends as an empty optional, a default or a skipped element.
 */
#include "commands/providers/ai_config_rules.h"

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::commands::providers {
namespace {

// Only JSON true and false count; a 1 or the text "true" gives none.
std::optional<bool> bool_member(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Elements that are not texts are dropped and the others keep their order: ["text", 3, "image"]
// gives "text" and "image".
std::vector<std::string> texts_of(const Json& list) {
  std::vector<std::string> texts;
  for (const auto& element : list)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

bool holds_text(const Json& list, std::string_view text) {
  for (const auto& element : list)
    if (element.is_string() && element.get_ref<const std::string&>() == text) return true;
  return false;
}

// Stored tags win when at least one of them is a text; an empty list counts as absent. Otherwise
// the tags are derived from `input`, with "text" first whether or not it is listed: ["text",
// "image"] gives "text" and "image-understanding".
std::vector<std::string> manager_tags_of(const Json& element) {
  if (const Json* tags = find_member(element, "managerTags"); tags && tags->is_array()) {
    auto texts = texts_of(*tags);
    if (!texts.empty()) return texts;
  }
  std::vector<std::string> tags{"text"};
  const Json* input = find_member(element, "input");
  if (!input || !input->is_array()) return tags;
  if (holds_text(*input, "image")) tags.emplace_back("image-understanding");
  if (holds_text(*input, "audio")) tags.emplace_back("audio-transcription");
  if (holds_text(*input, "video")) tags.emplace_back("video-understanding");
  return tags;
}

// The first reference found among the places of one default, the older key
// first (2026.9 moved some of them, and a file may still hold either form).
std::optional<std::string> first_model_at(const Json& document,
                                          std::initializer_list<std::string_view> pointers) {
  // The test is for presence, not content: an empty text at the older key is a reference too and
  // ends the search.
  for (auto pointer : pointers)
    if (auto reference = model_primary_at(document, pointer)) return reference;
  return std::nullopt;
}

// Only the first element of the list is looked at, and it needs both texts: provider "p" with
// model "m" gives "p/m".
std::optional<std::string> audio_model_of(const Json& document) {
  const Json* first = find_value(document, "/tools/media/audio/models");
  if (!first || !first->is_array() || first->empty()) return std::nullopt;
  auto provider = string_member((*first)[0], "provider");
  auto model = string_member((*first)[0], "model");
  if (!provider || !model) return std::nullopt;
  return fmt::format("{}/{}", *provider, *model);
}

// Where the speech settings are: `messages.tts`, or the top-level `tts` of
// 2026.9 when the file has no `messages.tts`.
const Json* tts_section(const Json& document) {
  // An object at `messages.tts` wins even when it is empty. The top-level `tts` is returned
  // whatever its type, so callers must read it with the member helpers that check types.
  if (const Json* old = find_value(document, "/messages/tts"); old && old->is_object()) return old;
  return find_value(document, "/tts");
}

// Whether a member name says that its value is a credential. Counts of
// tokens ("maxTokens") are not.
bool names_credential(std::string_view key) {
  auto lower = ascii_lower(key);
  // This has to come before the word list, since "maxtokens" contains "token". "accessToken" does
  // not end in "tokens", so it is still found below.
  if (lower.ends_with("tokens")) return false;
  for (std::string_view word : {"key", "token", "secret", "password", "passwd", "credential",
                                "authorization", "cookie", "access", "refresh", "serviceaccount"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Environment values and request headers are what users put secrets in
// whatever their names.
void redact_in_place(Json& value, std::size_t depth, bool all_leaves) {
  if (depth > kMaxJsonDepth) return;
  if (value.is_object()) {
    for (auto& [key, below] : value.items()) {
      // A credential name above an object or array passes the flag down, so the texts, numbers and
      // booleans below are masked whatever their names: {"token": {"value": 5}} becomes {"token":
      // {"value": "****"}}. Null is kept, which shows that nothing is set. `env` counts only at
      // the top level, `headers` at each level visited.
      bool secret = all_leaves || names_credential(key);
      if (secret && !below.is_object() && !below.is_array() && !below.is_null())
        below = "****";
      else
        redact_in_place(below, depth + 1,
                        secret || (depth == 0 && key == "env") || key == "headers");
    }
  } else if (value.is_array()) {
    // Elements have no names, so they depend on the flag from above: {"keys": ["a", null]} becomes
    // {"keys": ["****", null]}.
    for (auto& below : value)
      if (all_leaves && !below.is_object() && !below.is_array() && !below.is_null())
        below = "****";
      else
        redact_in_place(below, depth + 1, all_leaves);
  }
}

// Moves a cut in the middle of a UTF-8 character back to its first byte.
std::size_t char_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::optional<std::uint32_t> model_count(const Json& model, std::string_view key) {
  const Json* value = find_member(model, key);
  if (!value) return std::nullopt;
  // The cast keeps the low 32 bits, so 4294967297 is read as 1.
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  // A non-negative number can also be stored as signed, for instance when code rather than the
  // parser made it.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> model_primary_at(const Json& document, std::string_view pointer) {
  const Json* value = find_value(document, pointer);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return string_member(*value, "primary");
}

std::optional<ConfiguredModel> to_model_record(const Json& element, std::string_view provider,
                                               const std::optional<std::string>& primary_model) {
  // The id is needed for the full id and as the stand-by for the name, so it is moved into the
  // record only after both are built.
  auto id = string_member(element, "id");
  if (!id) return std::nullopt;
  ConfiguredModel model;
  model.full_id = fmt::format("{}/{}", provider, *id);
  model.name = string_member(element, "name").value_or(*id);
  model.id = std::move(*id);
  model.api_type = string_member(element, "api");
  model.context_window = model_count(element, "contextWindow");
  model.max_tokens = model_count(element, "maxTokens");
  // Only a missing or mistyped `input` becomes "text"; an empty array stays empty.
  if (const Json* input = find_member(element, "input"); input && input->is_array())
    model.input = texts_of(*input);
  else
    model.input = {"text"};
  model.reasoning = bool_member(element, "reasoning");
  model.managerTags = manager_tags_of(element);
  // The whole reference must match: primary "p/m" marks model m of provider p, but not a model m
  // of another provider. Without a primary model nothing is marked.
  model.is_primary = primary_model && *primary_model == model.full_id;
  log::get(log::kConfig)
      .info("[AI 配置] 解析模型: {} (is_primary: {})", model.full_id, model.is_primary);
  return model;
}

std::string mask_api_key(std::string_view key) {
  // Four bytes from each end would show a key of eight bytes completely. A longer one such as
  // "sk-12345678" becomes "sk-1...5678".
  if (key.size() <= 8) return "****";
  // Both cuts move backwards, so with multi-byte characters the head can be shorter than four
  // bytes and the tail longer. In "abcé" followed by more text, byte 4 is inside é and the head
  // ends at 3. The tail's cut starts behind the head's and cannot pass it, so the two do not
  // overlap.
  auto head = key.substr(0, char_start(key, 4));
  auto tail = key.substr(char_start(key, key.size() - 4));
  return fmt::format("{}...{}", head, tail);
}

AiConfigOverview overview_defaults(const Json& document) {
  AiConfigOverview overview;
  overview.primary_model = model_primary_at(document, "/agents/defaults/model");
  overview.image_model = model_primary_at(document, "/agents/defaults/imageModel");
  overview.image_generation_model = first_model_at(
      document, {"/agents/defaults/imageGenerationModel", "/agents/defaults/mediaModels/image"});
  overview.video_generation_model = first_model_at(
      document, {"/agents/defaults/videoGenerationModel", "/agents/defaults/mediaModels/video"});
  overview.audio_model = audio_model_of(document);
  if (const Json* tts = tts_section(document)) {
    overview.tts_provider = string_member(*tts, "provider");
    // The speech model is the one stored under the chosen provider, at
    // `providers.<provider>.model`; without a provider there is no model either.
    if (overview.tts_provider)
      if (const Json* providers = find_member(*tts, "providers"))
        if (const Json* entry = find_member(*providers, *overview.tts_provider))
          overview.tts_model = string_member(*entry, "model");
  }
  // The member names are the model references; their values are not looked at.
  if (const Json* models = find_value(document, "/agents/defaults/models");
      models && models->is_object())
    for (const auto& [name, _] : models->items()) overview.available_models.push_back(name);
  return overview;
}

ConfiguredProvider provider_record(std::string_view name, const Json& entry,
                                   const std::optional<std::string>& api_key,
                                   const std::optional<std::string>& primary_model) {
  ConfiguredProvider provider;
  provider.name = std::string(name);
  provider.base_url = string_member(entry, "baseUrl").value_or("");
  const Json* models = find_member(entry, "models");
  provider.api_type = string_member(entry, "api");
  // Without an `api` of its own, the provider takes that of the first model that has one: models
  // without and with "x", in that order, give "x".
  if (!provider.api_type && models && models->is_array())
    for (const auto& model : *models)
      if (auto api = string_member(model, "api")) {
        provider.api_type = std::move(api);
        break;
      }
  provider.auth_header = bool_member(entry, "authHeader");
  provider.api_key = api_key;
  if (api_key) provider.api_key_masked = mask_api_key(*api_key);
  provider.has_api_key = api_key.has_value();
  auto& logger = log::get(log::kConfig);
  if (models && models->is_array()) {
    logger.info("[AI 配置] Provider {} 的 models 数组: {}", name, models->size());
    // Elements without a text id are skipped, so the final count can be lower than the array size
    // logged above.
    for (const auto& element : *models)
      if (auto record = to_model_record(element, name, primary_model))
        provider.models.push_back(std::move(*record));
  } else {
    logger.info("[AI 配置] Provider {} 的 models 数组: none", name);
  }
  logger.info("[AI 配置] Provider {} 解析完成: {} 个模型", name, provider.models.size());
  return provider;
}

std::optional<std::string> api_key_in_profiles(
    const Json& profiles_document, std::string_view provider,
    const std::function<std::string(std::string_view)>& normalize) {
  const Json* profiles = find_member(profiles_document, "profiles");
  if (!profiles || !profiles->is_object()) return std::nullopt;
  auto wanted = normalize(provider);
  std::optional<std::string> found;
  // Sorted by profile id: the last matching profile wins.
  for (const auto& [id, profile] : profiles->items()) {
    // A missing type compares unequal as well, so such a profile is skipped.
    if (!profile.is_object() || string_member(profile, "type") != "api_key") continue;
    // A blank `key` text is no key, and does not fall back to `apiKey`.
    auto key = string_member(profile, "key");
    if (!key) key = string_member(profile, "apiKey");
    if (!key) continue;
    auto trimmed = trim(*key);
    // Skipping before `found` is set keeps a key found earlier from being lost to a later blank
    // one.
    if (trimmed.empty()) continue;
    std::string owner;
    // Without a usable `provider` the owner is the id up to its colon: "minimax:cn" belongs to
    // "minimax". An id without a colon is taken whole.
    if (auto named = string_member(profile, "provider"); named && !trim(*named).empty())
      owner = *named;
    else
      owner = id.substr(0, id.find(':'));
    if (normalize(owner) == wanted) found = std::string(trimmed);
  }
  return found;
}

Json redact_credentials(const Json& document) {
  Json copy = document;
  // The walk must start at the root with depth 0, since that is how the top-level `env` is
  // recognised.
  redact_in_place(copy, 0, false);
  return copy;
}

}  // namespace qm::commands::providers
