/*
 * Edits loaded configuration documents in place: choosing default models, listing available ones
 * and taking a provider out. Edits that add something reach their object through object_at, which
 * makes missing levels and can refuse a malformed one; removals look places up with value_at or
 * member and leave absent ones alone. Removing a provider gathers the matching keys through the
 * next_* cursor functions first and erases them afterwards. Saving the documents is left to the
 * caller.
 */
#include "commands/providers/model_selection_rules.h"

#include <iterator>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/store/object_at.h"
#include "commands/providers/ai_config_rules.h"

namespace qm::commands::providers {
namespace {

using config::object_at;

// The defaults that name a model, each at its older place and, from 2026.9
// on, its place under `mediaModels`; a provider's removal clears both.
struct DefaultPlace {
  std::string_view key;
  std::string_view media_key;  // under agents.defaults.mediaModels; "" for none
};
constexpr DefaultPlace kDefaultPlaces[] = {
    {"model", ""},
    {"imageModel", ""},
    {"imageGenerationModel", "image"},
    {"videoGenerationModel", "video"},
};

// Null both for a missing key and for a value that is not an object. The pointer leads into the
// document and must not be used after the member is erased.
Json* member(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Casting const away is sound because `document` itself is passed as non-const. Null means the
// place is missing, so callers test the result.
Json* value_at(Json& document, std::string_view pointer) {
  return const_cast<Json*>(find_value(document, pointer));
}

// Each agent entry: the elements of `agents.list`, and the members of
// `agents.entries` where 2026.9 keeps them.
template <class Visit>
void for_each_agent(Json& document, Visit&& visit) {
  if (Json* list = value_at(document, "/agents/list"); list && list->is_array())
    for (auto& agent : *list) visit(agent);
  if (Json* entries = value_at(document, "/agents/entries"); entries && entries->is_object())
    for (auto& [_, agent] : entries->items()) visit(agent);
}

// A reference without both parts, such as "openai/", belongs to nobody here;
// remove_provider_from_config catches that form separately.
bool belongs_to(const std::optional<std::string>& reference, std::string_view provider) {
  if (!reference) return false;
  auto split = split_model_ref(*reference);
  return split && equals_ignore_ascii_case(split->first, provider);
}

// Drops `primary` from an agent's own model object, and the object when it
// is left empty; a plain-text model stays.
void drop_agent_primary(Json& agent) {
  Json* model = member(agent, "model");
  if (!model || !model->is_object()) return;
  // Other members survive: {"primary":"a/b","fallbacks":["c/d"]} keeps its fallbacks, while
  // {"primary":"a/b"} disappears altogether.
  model->erase("primary");
  if (model->empty()) agent.erase("model");
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_model_ref(std::string_view reference) {
  auto whole = trim(reference);
  // Only the first '/' splits, so a model name may hold more: "openrouter/meta/llama" gives
  // "openrouter" and "meta/llama".
  auto slash = whole.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto provider = trim(whole.substr(0, slash));
  auto model = trim(whole.substr(slash + 1));
  if (provider.empty() || model.empty()) return std::nullopt;
  return std::pair{std::string(provider), std::string(model)};
}

Status set_agents_default_model(Json& document, std::string_view key,
                                const std::optional<std::string>& value) {
  Json* defaults = QM_TRY(object_at(document, {"agents", "defaults"}));
  auto trimmed = value ? trim(*value) : std::string_view();
  if (trimmed.empty()) {
    defaults->erase(key);
    return ok();
  }
  // An object keeps its fallbacks and whatever else the user set beside.
  Json& place = (*defaults)[key];
  // operator[] adds a missing key as null, which takes the else branch and becomes {primary}, as a
  // plain-text model does.
  if (place.is_object())
    place["primary"] = std::string(trimmed);
  else
    place = {{"primary", std::string(trimmed)}};
  return ok();
}

void clear_default_model_for_provider(Json& document, std::string_view key,
                                      std::string_view provider) {
  if (!belongs_to(model_primary_at(document, fmt::format("/agents/defaults/{}", key)), provider))
    return;
  // The whole member goes, with any fallbacks in it, not just its primary.
  if (Json* defaults = value_at(document, "/agents/defaults"); defaults && defaults->is_object())
    defaults->erase(key);
}

std::optional<std::string> next_provider_model_key(const Json& object, std::string_view provider,
                                                   std::size_t& position) {
  if (!object.is_object()) return std::nullopt;
  auto prefix = std::string(provider) + "/";
  auto it = object.begin();
  // `position` is an index into the key order, so the object must not change between calls. With
  // keys "a/x", "openai/g1", "openai/g2" and position 0, the first call returns "openai/g1" and
  // leaves 2, the next returns "openai/g2" and leaves 3, and the third finds nothing.
  std::advance(it, std::min(position, object.size()));
  for (; it != object.end(); ++it, ++position)
    if (it.key().starts_with(prefix)) {
      ++position;
      return it.key();
    }
  return std::nullopt;
}

std::optional<std::string> next_profile_key_of_provider(
    const Json& profiles, std::string_view provider, std::size_t& position,
    const std::function<std::string(std::string_view)>& normalize) {
  if (!profiles.is_object()) return std::nullopt;
  auto wanted = normalize(provider);
  auto it = profiles.begin();
  std::advance(it, std::min(position, profiles.size()));
  for (; it != profiles.end(); ++it, ++position) {
    const auto& id = it.key();
    // Without a ':' the whole id is the owner; "openai:default" gives "openai". A `provider` text
    // replaces this even when blank, and the profile is then skipped.
    std::string_view owner = std::string_view(id).substr(0, id.find(':'));
    if (it->is_object())
      if (auto named = it->find("provider"); named != it->end() && named->is_string())
        owner = named->get_ref<const std::string&>();
    owner = trim(owner);
    if (owner.empty() || normalize(owner) != wanted) continue;
    ++position;
    return id;
  }
  return std::nullopt;
}

Result<bool> add_available_model_to(Json& document, std::string_view model) {
  Json* models = QM_TRY(object_at(document, {"agents", "defaults", "models"}));
  // An entry already there is left untouched, so settings stored under the model are not
  // overwritten by an empty object.
  if (models->contains(model)) return false;
  (*models)[model] = Json::object();
  return true;
}

void remove_available_model_from(Json& document, std::string_view model) {
  if (Json* models = value_at(document, "/agents/defaults/models"); models && models->is_object())
    models->erase(model);
}

Status set_primary_model_in(Json& document, std::string_view model) {
  Json* defaults = QM_TRY(object_at(document, {"agents", "defaults"}));
  // OpenClaw also reads a plain reference text here; the choice is written
  // in the form the user wrote it.
  if (Json* current = member(*defaults, "model"); current && current->is_string()) {
    *current = std::string(model);
  } else {
    // Makes `model` where it is missing. If object_at refuses the value there, the function
    // returns before the agents' own primaries are dropped.
    Json* primary = QM_TRY(object_at(document, {"agents", "defaults", "model"}));
    (*primary)["primary"] = std::string(model);
  }
  for_each_agent(document, drop_agent_primary);
  return ok();
}

void remove_provider_from_config(Json& document, std::string_view provider) {
  if (Json* providers = value_at(document, "/models/providers");
      providers && providers->is_object())
    providers->erase(provider);
  if (Json* models = value_at(document, "/agents/defaults/models"); models && models->is_object()) {
    // Erasing during the walk would shift the positions: with matches at 0 and 1, erasing the
    // first moves the second to 0 while the cursor already stands at 1, and it would be missed.
    std::vector<std::string> keys;
    std::size_t position = 0;
    while (auto key = next_provider_model_key(*models, provider, position))
      keys.push_back(std::move(*key));
    for (const auto& key : keys) models->erase(key);
  }
  for (const auto& place : kDefaultPlaces) {
    clear_default_model_for_provider(document, place.key, provider);
    if (place.media_key.empty()) continue;
    auto pointer = fmt::format("/agents/defaults/mediaModels/{}", place.media_key);
    // A match means a reference was found beneath `mediaModels`, so that object exists and the
    // pointer needs no test.
    if (belongs_to(model_primary_at(document, pointer), provider))
      value_at(document, "/agents/defaults/mediaModels")->erase(place.media_key);
  }
  // A primary that split_model_ref refuses ("openai/") but that names the
  // provider all the same. Removed, not set to null: OpenClaw refuses a
  // null primary, and then neither its commands nor its gateway start.
  auto prefix = std::string(provider) + "/";
  auto names_provider = [&](const Json* primary) {
    return primary && primary->is_string() &&
           primary->get_ref<const std::string&>().starts_with(prefix);
  };
  // Runs after the loop above, which has already erased a default with a complete reference. Here
  // just the primary goes, so fallbacks beside "openai/" stay.
  if (Json* model = value_at(document, "/agents/defaults/model");
      model && model->is_object() && names_provider(member(*model, "primary"))) {
    model->erase("primary");
    if (model->empty()) value_at(document, "/agents/defaults")->erase("model");
  }
  // Unlike set_primary_model_in, this touches only agents whose primary starts with the provider's
  // prefix; an agent without a primary yields null, which names_provider turns down.
  for_each_agent(document, [&](Json& agent) {
    if (names_provider(find_value(agent, "/model/primary"))) drop_agent_primary(agent);
  });
}

bool remove_provider_profiles(Json& profiles_document, std::string_view provider,
                              const std::function<std::string(std::string_view)>& normalize) {
  Json* profiles = member(profiles_document, "profiles");
  if (!profiles || !profiles->is_object()) return false;
  std::vector<std::string> ids;
  std::size_t position = 0;
  // Ids are gathered before any erase for the same reason as the model keys: the cursor counts
  // positions in an unchanged object.
  while (auto id = next_profile_key_of_provider(*profiles, provider, position, normalize))
    ids.push_back(std::move(*id));
  for (const auto& id : ids) profiles->erase(id);
  return !ids.empty();
}

}  // namespace qm::commands::providers
