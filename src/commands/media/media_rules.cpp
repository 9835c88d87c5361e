#include "commands/media/media_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/object_at.h"
#include "commands/providers/ai_config_rules.h"
#include "commands/providers/model_selection_rules.h"

namespace qm::commands::media {
namespace {

using config::invalid_config_format;
using config::object_at;
using providers::set_agents_default_model;
using providers::split_model_ref;

Json* value_at(Json& document, std::string_view pointer) {
  return const_cast<Json*>(find_value(document, pointer));
}

std::string trimmed(const std::optional<std::string>& value) {
  return value ? std::string(trim(*value)) : std::string();
}

// `primary` of the object at `key` of `holder` (its fallbacks stay), a new
// {primary} in place of anything else, or the key removed.
void put_primary(Json& holder, std::string_view key, const std::string& model) {
  if (model.empty()) {
    holder.erase(std::string(key));
    return;
  }
  Json& place = holder[std::string(key)];
  if (place.is_object())
    place["primary"] = model;
  else
    place = Json{{"primary", model}};
}

// The generation models whose value changed (`image`, `video`); the other
// is moved along where the release wants the newer place.
Status put_generation_models(Json& document, const MediaDefaultsArgs& defaults,
                             const MediaForms& forms, bool image, bool video) {
  if (forms.generation_models_in_defaults) {
    if (image)
      QM_TRY_STATUS(set_agents_default_model(document, "imageGenerationModel",
                                             defaults.image_generation_model));
    if (video)
      QM_TRY_STATUS(set_agents_default_model(document, "videoGenerationModel",
                                             defaults.video_generation_model));
    return ok();
  }
  auto image_generation = trimmed(defaults.image_generation_model);
  auto video_generation = trimmed(defaults.video_generation_model);
  Json& agent_defaults = *QM_TRY(object_at(document, {"agents", "defaults"}));
  // The older keys name the same places; left beside the new ones they would
  // make the release refuse the file.
  agent_defaults.erase("imageGenerationModel");
  agent_defaults.erase("videoGenerationModel");
  auto media_models = agent_defaults.find("mediaModels");
  bool missing = media_models == agent_defaults.end() || media_models->is_null();
  if (missing && image_generation.empty() && video_generation.empty()) return ok();
  Json& models = *QM_TRY(object_at(document, {"agents", "defaults", "mediaModels"}));
  put_primary(models, "image", image_generation);
  put_primary(models, "video", video_generation);
  return ok();
}

// Takes the capability out of the tagged entries of the shared list; an entry
// left serving nothing goes. Untagged entries serve every capability and stay.
void drop_capability(Json& shared, std::string_view capability) {
  Json kept = Json::array();
  for (auto& entry : shared) {
    Json* capabilities = value_at(entry, "/capabilities");
    if (!capabilities || !capabilities->is_array()) {
      kept.push_back(std::move(entry));
      continue;
    }
    Json left = Json::array();
    for (auto& item : *capabilities)
      if (!(item.is_string() && item.get_ref<const std::string&>() == capability))
        left.push_back(std::move(item));
    if (left.empty()) continue;
    *capabilities = std::move(left);
    kept.push_back(std::move(entry));
  }
  shared = std::move(kept);
}

// The shared list, when it is one: missing and null answer none, any other
// type is refused.
Result<Json*> shared_route_list(Json& media) {
  auto shared = media.find("models");
  if (shared == media.end() || shared->is_null()) return nullptr;
  if (!shared->is_array()) return fail("{}", invalid_config_format("tools.media.models"));
  return &*shared;
}

Status put_audio_route(Json& document, const std::string& audio_model, const MediaForms& forms) {
  auto reference = split_model_ref(audio_model);
  if (forms.section_route_lists) {
    if (!reference) {
      if (Json* audio = value_at(document, "/tools/media/audio"); audio && audio->is_object()) {
        audio->erase("models");
        audio->erase("enabled");
      }
      return ok();
    }
    Json& audio = *QM_TRY(object_at(document, {"tools", "media", "audio"}));
    audio["enabled"] = true;
    audio["models"] =
        Json::array({Json{{"provider", reference->first}, {"model", reference->second}}});
    return ok();
  }
  // One shared list: the audio route is every entry tagged "audio", and the
  // section's preferred entry names one of them.
  Json* media = value_at(document, "/tools/media");
  if (!reference && !(media && media->is_object())) return ok();
  if (reference) media = QM_TRY(object_at(document, {"tools", "media"}));
  Json* shared = QM_TRY(shared_route_list(*media));
  if (auto audio = media->find("audio"); audio != media->end() && audio->is_object()) {
    audio->erase("models");
    audio->erase("enabled");
    audio->erase("preferredModel");
  }
  if (shared) drop_capability(*shared, "audio");
  if (!reference) return ok();
  Json& audio = *QM_TRY(object_at(document, {"tools", "media", "audio"}));
  audio["enabled"] = true;
  if (!shared) shared = &((*media)["models"] = Json::array());
  shared->push_back(Json{{"provider", reference->first},
                         {"model", reference->second},
                         {"capabilities", Json::array({"audio"})}});
  // Entries without `capabilities` serve audio too, in list order; the
  // preferred model puts the chosen one first, as OpenClaw's own repair does.
  audio["preferredModel"] = reference->first + "/" + reference->second;
  return ok();
}

Status put_tts(Json& document, const std::string& provider, const std::string& model,
               const MediaForms& forms) {
  std::vector<std::string_view> place = {"messages", "tts"};
  std::string pointer = "/messages/tts";
  if (!forms.tts_under_messages) {
    place = {"tts"};
    pointer = "/tts";
    // The older place holds the same settings; the release refuses it.
    if (Json* messages = value_at(document, "/messages"); messages && messages->is_object()) {
      if (auto legacy = messages->find("tts"); legacy != messages->end()) {
        if (!legacy->is_object() && !legacy->is_null())
          return fail("{}", invalid_config_format("messages.tts"));
        if (legacy->is_object()) merge_missing(*QM_TRY(object_at(document, {"tts"})), *legacy);
        messages->erase("tts");
      }
    }
  }
  if (provider.empty()) {
    if (Json* tts = value_at(document, pointer); tts && tts->is_object()) tts->erase("provider");
    return ok();
  }
  Json& tts = *QM_TRY(object_at(document, place));
  place.push_back("providers");
  Json& providers = *QM_TRY(object_at(document, place));
  tts["provider"] = provider;
  if (!model.empty()) {
    place.push_back(provider);
    Json& entry = *QM_TRY(object_at(document, place));
    entry["model"] = model;
    return ok();
  }
  if (auto entry = providers.find(provider); entry != providers.end() && entry->is_object())
    entry->erase("model");
  return ok();
}

}  // namespace

MediaForms installed_media_forms() {
  return {
      .section_route_lists =
          config::openclaw_schema_has_key({"tools", "media", "audio", "models"}) != false,
      .tts_under_messages = config::openclaw_schema_has_key({"messages", "tts"}) != false,
      .generation_models_in_defaults =
          config::openclaw_schema_has_key({"agents", "defaults", "imageGenerationModel"}) != false,
  };
}

Status check_media_defaults(const MediaDefaultsArgs& defaults) {
  if (!trimmed(defaults.tts_model).empty() && trimmed(defaults.tts_provider).empty())
    return fail("配置 TTS 模型前，请先选择 TTS Provider");
  auto audio = trimmed(defaults.audio_model);
  if (!audio.empty() && !split_model_ref(audio))
    return fail("音频理解模型必须为 provider/model 格式");
  return ok();
}

Status put_media_defaults(Json& document, const MediaDefaultsArgs& defaults,
                          const MediaForms& forms) {
  // The call names the whole set, most of it as it was read: a place whose
  // value is the one the overview shows is left as the user wrote it
  // (fallbacks, further routes, its form).
  auto shown = providers::overview_defaults(document);
  auto same = [](const std::optional<std::string>& sent, const std::optional<std::string>& read) {
    return trimmed(sent) == trimmed(read);
  };
  if (!same(defaults.image_model, shown.image_model))
    QM_TRY_STATUS(set_agents_default_model(document, "imageModel", defaults.image_model));
  bool image_generation = !same(defaults.image_generation_model, shown.image_generation_model);
  bool video_generation = !same(defaults.video_generation_model, shown.video_generation_model);
  if (image_generation || video_generation)
    QM_TRY_STATUS(
        put_generation_models(document, defaults, forms, image_generation, video_generation));
  if (!same(defaults.audio_model, shown.audio_model))
    QM_TRY_STATUS(put_audio_route(document, trimmed(defaults.audio_model), forms));
  if (same(defaults.tts_provider, shown.tts_provider) && same(defaults.tts_model, shown.tts_model))
    return ok();
  return put_tts(document, trimmed(defaults.tts_provider), trimmed(defaults.tts_model), forms);
}

}  // namespace qm::commands::media
