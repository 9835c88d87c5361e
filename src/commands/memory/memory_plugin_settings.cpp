#include "commands/memory/memory_plugin_settings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"

namespace qm::commands::memory {
namespace {

using config::object_at;

constexpr std::string_view kCorePlugin = "memory-core";

using KeyPath = std::vector<std::string_view>;

// Where the installed release keeps the memory search switch: up to 2026.5
// in agents.defaults.memorySearch, later in memory.search, and a release
// refuses the other one. None when the release has neither; a release that
// cannot be asked gets the older place. Asked before the write lock is
// taken: learning a release's keys runs it.
std::optional<KeyPath> memory_search_path() {
  if (config::openclaw_schema_has_key({"agents", "defaults", "memorySearch", "enabled"})
          .value_or(true))
    return KeyPath{"agents", "defaults", "memorySearch"};
  if (config::openclaw_schema_has_key({"memory", "search", "enabled"}).value_or(false))
    return KeyPath{"memory", "search"};
  return std::nullopt;
}

// OpenClaw restricts the plug-ins to `plugins.allow` only when the list
// names at least one; missing or empty, every bundled plug-in may load.
bool allows_only_listed_plugins(const Json& plugins) {
  auto allow = plugins.find("allow");
  return allow != plugins.end() && allow->is_array() && !allow->empty();
}

Status turn_memory_search(Json& document, const std::optional<KeyPath>& path, bool enabled) {
  if (!path) return ok();
  Json* search = QM_TRY(object_at(document, *path));
  (*search)["enabled"] = enabled;
  return ok();
}

// Whether the switch is already set to this value. An absent switch counts as
// unset: the memory page shows it off, and OpenClaw tells an explicit true
// apart from none (it then starts every agent's memory at once).
bool switch_already(const Json& document, const KeyPath& path, bool enabled) {
  const Json* at = &document;
  for (auto key : path) {
    if (!at->is_object()) return false;
    auto found = at->find(key);
    if (found == at->end()) return false;
    at = &*found;
  }
  if (!at->is_object()) return false;
  auto found = at->find("enabled");
  return found != at->end() && found->is_boolean() && found->get<bool>() == enabled;
}

}  // namespace

std::optional<std::string> next_non_memory_plugin_id(const Json& list, std::size_t& position) {
  while (list.is_array() && position < list.size()) {
    const Json& element = list[position++];
    if (element.is_string() && element.get_ref<const std::string&>() != "memory")
      return element.get<std::string>();
  }
  return std::nullopt;
}

Result<std::string> repair_memory_plugin_config() {
  auto search = memory_search_path();
  return config::edit_openclaw_config<std::string>(
      {.label = "Memory 插件配置", .refresh_gateway = false},
      [&search](config::ConfigEdit& edit) -> Result<std::string> {
        Json& document = edit.document();
        if (search) QM_TRY_STATUS(object_at(document, *search));
        Json* plugins = QM_TRY(object_at(document, {"plugins"}));
        auto allow = plugins->find("allow");
        if (allow != plugins->end() && !allow->is_array())
          return fail("plugins.allow 配置格式无效");
        // A missing or empty list lets every bundled plug-in load, memory-core
        // among them; making one up would shut out all the others.
        if (allows_only_listed_plugins(*plugins)) {
          std::vector<std::string> ids;
          std::size_t position = 0;
          while (auto id = next_non_memory_plugin_id(*allow, position))
            ids.push_back(std::move(*id));
          if (std::ranges::find(ids, kCorePlugin) == ids.end()) ids.emplace_back(kCorePlugin);
          *allow = ids;
        }
        Json* slots = QM_TRY(object_at(document, {"plugins", "slots"}));
        (*slots)["memory"] = kCorePlugin;
        QM_TRY_STATUS(turn_memory_search(document, search, true));
        // Named as written: the release decides where the switch lives.
        if (!search)
          return std::string("已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽。");
        std::string key;
        for (auto part : *search) key.append(part).append(".");
        return fmt::format(
            "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 `{}enabled`。", key);
      });
}

Result<std::string> set_memory_search_enabled(bool enabled) {
  auto search = memory_search_path();
  if (!search)
    return fail(
        "当前 OpenClaw 版本的配置中没有 Memory Search 开关"
        "（agents.defaults.memorySearch.enabled 或 memory.search.enabled）");
  return config::edit_openclaw_config<std::string>(
      {.label = "Memory Search 开关"},
      [enabled, &search](config::ConfigEdit& edit) -> Result<std::string> {
        if (switch_already(edit.document(), *search, enabled)) {
          edit.keep_unchanged();
        } else {
          QM_TRY_STATUS(turn_memory_search(edit.document(), search, enabled));
        }
        return std::string(enabled ? "Memory Search 已开启" : "Memory Search 已关闭");
      });
}

}  // namespace qm::commands::memory
