#include "commands/skills/skill_plugin_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "base/json_pointer.h"
#include "base/log.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/manager_settings.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_rules.h"

namespace qm::commands::skills {
namespace {

// Loading every plug-in takes minutes on a busy machine.
constexpr std::chrono::seconds kPluginsListLimit{240};
// The validation loads every plug-in's manifest too.
constexpr std::chrono::seconds kValidateLimit{120};

struct KnownPlugins {
  std::mutex mutex;
  std::set<std::string> ids;
  // Releases (as `--version` prints them) that accept a file without a word
  // on its plug-in ids: 2026.5 never prints warnings with its verdict, and a
  // skill listing would otherwise wait for its validation every time.
  std::set<std::string> silent_releases;
};

KnownPlugins& known_plugins() {
  static KnownPlugins known;
  return known;
}

void remember_known(const std::set<std::string>& ids) {
  auto& known = known_plugins();
  std::scoped_lock lock(known.mutex);
  known.ids.insert(ids.begin(), ids.end());
}

Result<std::set<std::string>> listed_plugin_ids() {
  auto listed = QM_TRY(cli::json_answer(
      cli::run_openclaw({.args = {"plugins", "list", "--json"}, .limit = kPluginsListLimit})));
  const Json* plugins = &listed;
  if (listed.is_object()) {
    auto found = listed.find("plugins");
    plugins = found == listed.end() ? nullptr : &*found;
  }
  if (!plugins || !plugins->is_array()) return fail("plugins list JSON 中缺少 plugins 数组");
  std::set<std::string> ids;
  for (const auto& plugin : *plugins)
    if (auto id = string_member(plugin, "id")) ids.insert(std::move(*id));
  return ids;
}

// The release's word on the ids; a run that could not be read says nothing.
// A refused file exits 1 with its answer on standard output, so the exit
// code is not the verdict.
PluginIdWord validation_word(std::span<const std::string> ids) {
  auto& known = known_plugins();
  auto release = config::installed_openclaw_version();
  if (release) {
    std::scoped_lock lock(known.mutex);
    if (known.silent_releases.contains(*release)) return {};
  }
  auto run = cli::run_openclaw({.args = {"config", "validate", "--json"}, .limit = kValidateLimit});
  if (!run) {
    log::get(log::kConfig)
        .warn("[技能库] 校验配置失败，仅清理管理器记录的插件配置: {}", run.error());
    return {};
  }
  auto answer = cli::whole_or_first_object(run->out);
  if (!answer) return {};
  auto word = plugin_ids_in_validation(*answer, ids);
  // A refused file is answered without warnings by every release.
  auto valid = answer->is_object() ? answer->find("valid") : answer->end();
  bool accepted = valid != answer->end() && valid->is_boolean() && valid->get<bool>();
  if (!word.speaks && release && accepted) {
    std::scoped_lock lock(known.mutex);
    known.silent_releases.insert(*release);
  }
  return word;
}

std::set<std::string> recorded_ids() {
  auto settings = config::read_manager_settings();
  return settings ? recorded_plugin_entry_ids(*settings) : std::set<std::string>{};
}

// Whether `plugins.entries.<id>` holds only what the manager writes for a
// skill's plug-in (the switch, `enabled`), or is absent: a record of the
// manager's alone does not vouch for settings someone else put there.
bool entry_is_the_managers_own(const Json& document, const std::string& id) {
  const Json* entry = find_member(document, "plugins");
  if (entry) entry = find_member(*entry, "entries");
  if (entry) entry = find_member(*entry, id);
  if (!entry) return true;
  return entry->is_object() && std::ranges::all_of(entry->items(), [](const auto& member) {
           return member.key() == "enabled";
         });
}

}  // namespace

std::vector<std::string> ids_with_plugin_refs(const Json& document,
                                              std::span<const std::string> ids) {
  std::vector<std::string> found;
  auto plugins = document.is_object() ? document.find("plugins") : document.end();
  if (plugins == document.end() || !plugins->is_object()) return found;
  // Every name the plug-in places hold, read once; only an id among them is
  // tried on a copy of those places (a listing may pass thousands of ids).
  std::set<std::string, std::less<>> named;
  for (const auto& [key, place] : plugins->items()) {
    if (place.is_object())
      for (const auto& [name, value] : place.items()) {
        named.insert(name);
        if (value.is_string()) named.insert(value.get<std::string>());
      }
    if (place.is_array())
      for (const auto& element : place)
        if (element.is_string()) named.insert(element.get<std::string>());
  }
  std::set<std::string, std::less<>> seen;
  for (const auto& id : ids) {
    if (!named.contains(id) || seen.contains(id)) continue;
    Json places = {{"plugins", *plugins}};
    if (remove_skill_plugin_refs(places, id)) {
      seen.insert(id);
      found.push_back(id);
    }
  }
  return found;
}

PluginIdWord plugin_ids_in_validation(const Json& answer, std::span<const std::string> ids) {
  PluginIdWord word;
  auto warnings = answer.is_object() ? answer.find("warnings") : answer.end();
  if (warnings == answer.end() || !warnings->is_array()) return word;
  word.speaks = true;
  for (const auto& warning : *warnings) {
    auto message = string_member(warning, "message");
    if (!message) continue;
    for (const auto& id : ids) {
      auto says = [&](std::string_view opening, std::string_view after_id) {
        return message->starts_with(fmt::format("{}{}{}", opening, id, after_id));
      };
      if (says("plugin not found: ", " (stale config entry ignored") ||
          says("plugin removed: ", " (stale config entry ignored"))
        word.stale.insert(id);
      else if (says("plugin not installed: ", " ") || says("plugin present but blocked: ", " "))
        word.known.insert(id);
    }
  }
  // Known in one place and stale in another is still a plug-in's name.
  for (const auto& id : word.known) word.stale.erase(id);
  return word;
}

std::vector<std::string> skill_plugin_leftovers(const Json& document,
                                                std::span<const std::string> ids) {
  std::vector<std::string> asked;
  {
    auto& known = known_plugins();
    std::scoped_lock lock(known.mutex);
    for (const auto& id : ids)
      if (!known.ids.contains(id)) asked.push_back(id);
  }
  std::vector<std::string> leftovers;
  if (asked.empty()) return leftovers;
  auto word = validation_word(asked);
  if (word.speaks) {
    // An id it names nowhere is one it loads.
    std::set<std::string> loaded;
    for (const auto& id : asked) {
      if (word.stale.contains(id))
        leftovers.push_back(id);
      else
        loaded.insert(id);
    }
    remember_known(loaded);
    return leftovers;
  }
  // Without the release's word only the manager's own writes may go, and
  // not one that turns out to name a plug-in the release has.
  auto recorded = recorded_ids();
  for (const auto& id : asked)
    if (recorded.contains(id) && entry_is_the_managers_own(document, id)) leftovers.push_back(id);
  if (leftovers.empty()) return leftovers;
  if (auto listed = listed_plugin_ids()) {
    remember_known(*listed);
    std::erase_if(leftovers, [&](const std::string& id) { return listed->contains(id); });
  } else {
    log::get(log::kConfig).warn("[技能库] 读取插件列表失败: {}", listed.error());
  }
  return leftovers;
}

Status clear_skill_plugin_leftovers(std::span<const std::string> ids, std::string_view label) {
  if (ids.empty()) return ok();
  auto document = QM_TRY(config::load_openclaw_config());
  auto referenced = ids_with_plugin_refs(document, ids);
  if (referenced.empty()) return ok();
  auto leftovers = skill_plugin_leftovers(document, referenced);
  if (leftovers.empty()) return ok();
  QM_TRY_STATUS(config::run_config_transaction({.label = label,
                                                .refresh_gateway = false,
                                                .load = config::ConfigLoad::kFileOnly,
                                                .write = config::ConfigWrite::kPlain},
                                               [&](config::ConfigEdit& change) -> Status {
                                                 bool removed = false;
                                                 for (const auto& id : leftovers)
                                                   removed |= remove_skill_plugin_refs(
                                                       change.document(), id);
                                                 if (!removed) change.keep_unchanged();
                                                 return ok();
                                               }));
  // The places are gone; a record left behind would let a later plug-in of
  // that name go too.
  if (auto forgotten = record_plugin_entry_ids(leftovers, false); !forgotten)
    log::get(log::kConfig).warn("[技能库] 更新插件记录失败: {}", forgotten.error());
  return ok();
}

void forget_reported_plugin_ids_for_tests() {
  auto& known = known_plugins();
  std::scoped_lock lock(known.mutex);
  known.ids.clear();
  known.silent_releases.clear();
}

}  // namespace qm::commands::skills
