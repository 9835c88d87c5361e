#include "commands/skills/skill_plugin_names.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "base/json_pointer.h"
#include "base/log.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_rules.h"

namespace qm::commands::skills {
namespace {

// Loading every plug-in takes minutes on a busy machine.
constexpr std::chrono::seconds kPluginsListLimit{240};

struct ReportedPlugins {
  std::mutex mutex;
  std::set<std::string> ids;
};

ReportedPlugins& reported_plugins() {
  static ReportedPlugins reported;
  return reported;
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

Result<std::vector<std::string>> ids_that_are_no_plugins(std::span<const std::string> ids) {
  auto& reported = reported_plugins();
  auto unknown = [&] {
    std::vector<std::string> left;
    std::scoped_lock lock(reported.mutex);
    for (const auto& id : ids)
      if (!reported.ids.contains(id)) left.push_back(id);
    return left;
  };
  auto left = unknown();
  if (left.empty()) return left;
  auto listed = QM_TRY(listed_plugin_ids());
  {
    std::scoped_lock lock(reported.mutex);
    reported.ids.insert(listed.begin(), listed.end());
  }
  return unknown();
}

Status clear_skill_plugin_leftovers(std::span<const std::string> ids, std::string_view label) {
  if (ids.empty()) return ok();
  auto referenced = ids_with_plugin_refs(QM_TRY(config::load_openclaw_config()), ids);
  if (referenced.empty()) return ok();
  auto leftovers = ids_that_are_no_plugins(referenced);
  if (!leftovers) {
    // Without OpenClaw's word every name may be a plug-in's.
    log::get(log::kConfig).warn("[技能库] 读取插件列表失败，保留插件配置: {}", leftovers.error());
    return ok();
  }
  if (leftovers->empty()) return ok();
  return config::run_config_transaction({.label = label,
                                         .refresh_gateway = false,
                                         .load = config::ConfigLoad::kFileOnly,
                                         .write = config::ConfigWrite::kPlain},
                                        [&](config::ConfigEdit& change) -> Status {
                                          bool removed = false;
                                          for (const auto& id : *leftovers)
                                            removed |=
                                                remove_skill_plugin_refs(change.document(), id);
                                          if (!removed) change.keep_unchanged();
                                          return ok();
                                        });
}

void forget_reported_plugin_ids_for_tests() {
  auto& reported = reported_plugins();
  std::scoped_lock lock(reported.mutex);
  reported.ids.clear();
}

}  // namespace qm::commands::skills
