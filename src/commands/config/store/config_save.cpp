#include "commands/config/store/config_save.h"

#include <algorithm>
#include <functional>
#include <set>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/manager_settings.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

Json media_args_for(std::string_view id) {
  static const std::set<std::string_view> understanding = {
      "zhipu-image-understanding",  "zhipu-video-understanding", "mimo-image-understanding",
      "mimo-video-understanding",   "qwen-image-understanding",  "qwen-video-understanding",
      "doubao-image-understanding", "doubao-video-understanding"};
  static const std::set<std::string_view> transcription = {
      "zhipu-audio-transcription", "mimo-audio-transcription", "qwen-audio-transcription",
      "doubao-audio-transcription"};
  if (understanding.contains(id))
    return Json::array({"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"});
  if (transcription.contains(id))
    return Json::array({"{{MediaPath}}", "{{Language}}", "{{MaxChars}}"});
  return Json::array({"{{MediaPath}}"});
}

bool commands_match(const MediaScriptRoute& route, std::string_view command) {
  if (equals_ignore_ascii_case(trim(route.command), command)) return true;
  auto route_stem = script_command_stem(route.command);
  auto entry_stem = script_command_stem(command);
  return route_stem && entry_stem && *route_stem == *entry_stem;
}

// Whether an entry of the shared list `tools.media.models` serves a
// capability: one without a `capabilities` list serves them all.
bool serves(const Json& entry, std::string_view capability) {
  auto capabilities = entry.find("capabilities");
  if (capabilities == entry.end() || !capabilities->is_array()) return true;
  return std::ranges::any_of(*capabilities, [&](const Json& item) {
    return item.is_string() && item.get_ref<const std::string&>() == capability;
  });
}

// Points a command-line entry that names a built-in script of a capability it
// serves at that script.
void apply_media_route(Json& entry, const std::vector<MediaScriptRoute>& routes,
                       const std::function<bool(std::string_view capability)>& serves_capability) {
  if (!entry.is_object()) return;
  auto type = entry.find("type");
  auto command = entry.find("command");
  if (type == entry.end() || !type->is_string() ||
      !equals_ignore_ascii_case(type->get_ref<const std::string&>(), "cli"))
    return;
  if (command == entry.end() || !command->is_string()) return;
  auto wanted = trim(command->get_ref<const std::string&>());
  if (wanted.empty()) return;
  for (const auto& route : routes) {
    if (!serves_capability(route.capability) || !commands_match(route, wanted)) continue;
    entry["command"] = route.command;
    auto args = entry.find("args");
    if (args == entry.end() || !args->is_array() || args->empty())
      entry["args"] = media_args_for(route.id);
    return;
  }
}

constexpr std::string_view kMediaCapabilities[] = {"image", "audio", "video"};

Json* find_object(Json& holder, const std::string& key) {
  auto found = holder.find(key);
  return found != holder.end() && found->is_object() ? &*found : nullptr;
}

Json* media_section(Json& document) {
  if (!document.is_object()) return nullptr;
  Json* tools = find_object(document, "tools");
  return tools ? find_object(*tools, "media") : nullptr;
}

bool has_capability_lists(const Json& media) {
  return std::ranges::any_of(kMediaCapabilities, [&](std::string_view capability) {
    auto section = media.find(std::string(capability));
    return section != media.end() && section->is_object() && section->contains("models");
  });
}

// Newer releases refuse `tools.media.<capability>.models` and read one shared
// list whose entries name their capabilities. Moves each section's entries to
// the front of that list, tagged with the section's capability (an entry
// tagged for other capabilities only is dropped, a repeat within a section is
// kept once), as OpenClaw's own repair does.
void merge_capability_lists(Json& media) {
  // A list that is not one stays as the user wrote it, for the release to name.
  auto not_a_list = [](const Json& holder) {
    auto models = holder.find("models");
    return models != holder.end() && !models->is_array() && !models->is_null();
  };
  if (not_a_list(media)) return;
  for (std::string_view capability : kMediaCapabilities)
    if (auto section = media.find(std::string(capability));
        section != media.end() && section->is_object() && not_a_list(*section))
      return;
  Json merged = Json::array();
  for (std::string_view capability : kMediaCapabilities) {
    auto section = media.find(std::string(capability));
    if (section == media.end() || !section->is_object()) continue;
    auto models = section->find("models");
    if (models == section->end()) continue;
    std::vector<Json> seen;
    if (models->is_array()) {
      for (const auto& entry : *models) {
        if (!entry.is_object() || !serves(entry, capability)) continue;
        Json untagged = entry;
        untagged.erase("capabilities");
        if (std::ranges::find(seen, untagged) != seen.end()) continue;
        seen.push_back(std::move(untagged));
        Json tagged = entry;
        tagged["capabilities"] = Json::array({capability});
        merged.push_back(std::move(tagged));
      }
    }
    section->erase("models");
    if (section->empty()) media.erase(std::string(capability));
  }
  if (auto shared = media.find("models"); shared != media.end() && shared->is_array())
    for (const auto& entry : *shared) merged.push_back(entry);
  if (!merged.empty()) media["models"] = std::move(merged);
}

// Points the command-line entries of `tools.media` that name a built-in
// script of the same capability at that script, in the form the installed
// release reads: the sections' own lists, or the shared list.
void apply_media_routes(Json& document, const std::vector<MediaScriptRoute>& routes) {
  Json* media = media_section(document);
  if (!media) return;
  if (has_capability_lists(*media) &&
      openclaw_schema_has_key({"tools", "media", "image", "models"}) == false)
    merge_capability_lists(*media);
  for (std::string_view capability : kMediaCapabilities) {
    auto section = media->find(std::string(capability));
    if (section == media->end() || !section->is_object()) continue;
    auto models = section->find("models");
    if (models == section->end() || !models->is_array() || models->empty()) continue;
    for (auto& entry : *models)
      apply_media_route(entry, routes,
                        [&](std::string_view served) { return served == capability; });
  }
  if (auto shared = media->find("models"); shared != media->end() && shared->is_array())
    for (auto& entry : *shared)
      apply_media_route(entry, routes,
                        [&](std::string_view served) { return serves(entry, served); });
}

// The object member `key` of `holder`, made where missing or null; none when
// it holds anything else (the user's value stays, for the release to name).
Json* object_member(Json& holder, const std::string& key) {
  Json& member = holder[key];
  if (member.is_null()) member = Json::object();
  return member.is_object() ? &member : nullptr;
}

// Newer releases refuse `messages.tts` (top-level `tts` there) and the
// generation models of agents.defaults (`mediaModels.image`/`.video`
// there); a document in the older form, as the page writes one it found so
// or made anew, is moved where the installed release refuses it. A value
// already in the newer place wins, as in OpenClaw's own repair.
void move_refused_media_places(Json& document) {
  if (!document.is_object()) return;
  if (Json* messages = find_object(document, "messages"); messages) {
    auto legacy = messages->find("tts");
    if (legacy != messages->end() && legacy->is_object() &&
        openclaw_schema_has_key({"messages", "tts"}) == false) {
      if (Json* tts = object_member(document, "tts")) {
        merge_missing(*tts, *legacy);
        messages->erase("tts");
      }
    }
  }
  Json* agents = find_object(document, "agents");
  Json* defaults = agents ? find_object(*agents, "defaults") : nullptr;
  if (!defaults) return;
  for (auto [legacy_key, media_key] :
       {std::pair{"imageGenerationModel", "image"}, std::pair{"videoGenerationModel", "video"}}) {
    auto legacy = defaults->find(legacy_key);
    if (legacy == defaults->end() ||
        openclaw_schema_has_key({"agents", "defaults", legacy_key}) != false)
      continue;
    Json* media_models = object_member(*defaults, "mediaModels");
    if (!media_models) continue;
    if (!media_models->contains(media_key)) (*media_models)[media_key] = *legacy;
    defaults->erase(legacy);
  }
}

std::vector<std::string> paths_not_in(const std::vector<FileLockEntry>& entries,
                                      const std::vector<FileLockEntry>& others) {
  std::set<std::string> other_keys;
  for (const auto& entry : others) other_keys.insert(entry.key);
  std::vector<std::string> paths;
  for (const auto& entry : entries)
    if (!other_keys.contains(entry.key)) paths.push_back(entry.path);
  return paths;
}

// Releases the files that left the protected list, locks the ones that
// joined it, and refills the registry with the new list.
Status apply_file_locks(const ConfigHooks& hooks, const std::optional<Json>& current,
                        const Json& next_effective) {
  if (!hooks.build_file_lock_list || !hooks.request_privileged_lock ||
      !hooks.replace_file_lock_registry) {
    log::get(log::kConfig).warn("[保存配置] 统一文件锁未接入，本次保存不调整受保护文件");
    return ok();
  }
  std::vector<FileLockEntry> old_list;
  if (current) old_list = QM_TRY(hooks.build_file_lock_list(*current));
  auto new_list = QM_TRY(hooks.build_file_lock_list(next_effective));
  if (auto released = paths_not_in(old_list, new_list); !released.empty())
    QM_TRY_STATUS(hooks.request_privileged_lock("unlock", released));
  if (auto added = paths_not_in(new_list, old_list); !added.empty())
    QM_TRY_STATUS(hooks.request_privileged_lock("lock", added));
  hooks.replace_file_lock_registry(new_list);
  return ok();
}

}  // namespace

Result<OpenClawFile> save_openclaw_config(const ConfigWriteGuard& held, const Json& input) {
  // Anything but an object would replace the token, the providers and the
  // channels with nothing; the same goes for the manager's own settings.
  if (!input.is_object()) return fail("配置格式无效: 顶层必须是对象");
  if (const Json* manager = find_value(input, "/meta/manager"); manager && !manager->is_object())
    return fail("配置格式无效: meta.manager 必须是对象");
  auto hooks = config_hooks();
  std::optional<Json> current;
  if (auto loaded = load_effective_config()) current = std::move(*loaded);

  Json document = input;
  auto carried_settings = take_manager_settings(document);
  // Before anything is judged or written: settings that cannot be read stop
  // the save whole.
  Json settings = carried_settings ? std::move(*carried_settings) : QM_TRY(read_manager_settings());

  std::vector<MediaScriptRoute> routes;
  if (hooks.ensure_builtin_media_scripts)
    routes = QM_TRY(hooks.ensure_builtin_media_scripts(held));
  else
    log::get(log::kConfig).debug("[保存配置] 内置多媒体脚本未接入，tools.media 的命令按原样保存");
  auto openclaw_form = [&](Json& part) {
    sanitize_config(part);
    apply_media_routes(part, routes);
    move_refused_media_places(part);
  };
  openclaw_form(document);
  // A change of the manager's own settings alone (keep-awake, file locks)
  // leaves openclaw.json byte for byte: a rewrite would only lose its
  // comments and its JSON5 form to the manager's own cleaning.
  bool file_unchanged = false;
  if (current && platform::path_exists(shell::openclaw_config_path())) {
    Json stored = *current;
    take_manager_settings(stored);
    openclaw_form(stored);
    file_unchanged = stored == document;
  }
  // Before the locks move: a refused change leaves everything as it was.
  if (!file_unchanged)
    QM_TRY_STATUS(check_config_write(QM_TRY(config_as_release_judges(document))));

  Json next_effective = document;
  merge_manager_settings(next_effective, settings);
  QM_TRY_STATUS(apply_file_locks(hooks, current, next_effective));

  if (!file_unchanged) QM_TRY_STATUS(write_openclaw_config(document));
  QM_TRY_STATUS(write_manager_settings(settings));
  return file_unchanged ? OpenClawFile::kUnchanged : OpenClawFile::kWritten;
}

}  // namespace qm::commands::config
