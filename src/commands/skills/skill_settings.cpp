#include "commands/skills/skill_settings.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/env_commands.h"
#include "commands/config/store/object_at.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_rules.h"
#include "commands/unicode_case.h"
#include "utils/shell/env_file.h"

namespace qm::commands::skills {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

bool is_secret_like(std::string_view name) {
  return name.ends_with("Key") || name.ends_with("Token") || name.ends_with("token") ||
         name.ends_with("Secret");
}

// The env file's own rules for a name and a value; a value holding a double
// quote stays out of the file as well, as skill settings always kept it.
bool is_env_line(std::string_view name, std::string_view value) {
  return !shell::env_key_problem(name) && !shell::env_value_problem(value) && !value.contains('"');
}

bool is_env_reference(std::string_view value) {
  auto text = trim(value);
  return text.starts_with("${") && text.ends_with("}");
}

Json config_object(const SkillConfigArgs& args) {
  Json config = Json::object();
  for (const auto& [key, value] : args.config) config[key] = value;
  return config;
}

Status save_local_skill_config(const SkillConfigArgs& args) {
  auto guard = config::lock_config_write();
  auto state = read_local_skill_state();
  state[args.skill_id] = {.enabled = args.enabled, .config = config_object(args)};
  return write_local_skill_state(guard, state);
}

}  // namespace

Json skill_settings_entry(const SkillConfigArgs& args) {
  return {{"enabled", args.enabled}, {"config", config_object(args)}};
}

bool saves_as_plugin(const Json& document, const SkillConfigArgs& args) {
  if (args.package_name && !trim(*args.package_name).empty()) return true;
  if (args.install_mode == "npm") return true;
  if (args.install_mode == "bundled") return false;
  return is_configured_plugin_skill(document, args.skill_id);
}

bool is_configured_skill(const Json& document, const std::string& id) {
  if (!document.is_object() || !document.contains("skills")) return false;
  const Json& skills = document["skills"];
  if (!skills.is_object() || !skills.contains("entries")) return false;
  const Json& entries = skills["entries"];
  return entries.is_object() && entries.contains(id);
}

void put_settings_entry(Json& entry, const SkillConfigArgs& args) {
  if (entry.empty()) {
    entry = skill_settings_entry(args);
    return;
  }
  // OpenClaw runs a skill or plug-in whose entry does not say otherwise; the
  // list shows it on, so an unchanged save leaves the key out as it was.
  auto enabled = entry.find("enabled");
  if ((enabled != entry.end() && enabled->is_boolean()) || !args.enabled)
    entry["enabled"] = args.enabled;
  // The list shows the values of `config`, or, in an entry without one, the
  // entry's own members (`apiKey`, `env`): each value goes back where it was
  // read, and a value no longer sent leaves that place.
  auto config = entry.find("config");
  bool has_config = config != entry.end() && config->is_object();
  if (!has_config) {
    std::vector<std::string> gone;
    for (const auto& [key, value] : entry.items())
      if (key != "enabled" && key != "config" && !args.config.contains(key)) gone.push_back(key);
    for (const auto& key : gone) entry.erase(key);
  }
  Json* values = has_config ? &*config : nullptr;
  if (values) {
    std::vector<std::string> gone;
    for (const auto& [key, value] : values->items())
      if (!args.config.contains(key)) gone.push_back(key);
    for (const auto& key : gone) values->erase(key);
  }
  for (const auto& [key, value] : args.config) {
    if (!has_config && key != "enabled" && key != "config" && entry.contains(key)) {
      entry[key] = value;
      continue;
    }
    if (!values) {
      entry["config"] = Json::object();
      values = &entry["config"];
    }
    (*values)[key] = value;
  }
}

Status put_skill_settings(Json& document, const SkillConfigArgs& args, bool clear_plugin_refs) {
  if (!saves_as_plugin(document, args)) {
    // OpenClaw runs a skill without an entry; one that would only say so
    // is not made (a save of what the page shows changes nothing).
    bool stored = is_configured_skill(document, args.skill_id);
    if (!stored && args.enabled && args.config.empty()) {
      if (clear_plugin_refs) remove_skill_plugin_refs(document, args.skill_id);
      return ok();
    }
    QM_TRY_STATUS(ensure_skill_entries(document));
    auto* entry = QM_TRY(config::object_at(document, {"skills", "entries", args.skill_id}));
    put_settings_entry(*entry, args);
    if (clear_plugin_refs) remove_skill_plugin_refs(document, args.skill_id);
    return ok();
  }
  auto* entry = QM_TRY(config::object_at(document, {"plugins", "entries", args.skill_id}));
  put_settings_entry(*entry, args);
  auto* allow = plugin_allow_list(document["plugins"]);
  if (!allow) return ok();
  auto is_id = [&](const Json& element) {
    return element.is_string() && element.get_ref<const std::string&>() == args.skill_id;
  };
  if (args.enabled) {
    if (std::ranges::none_of(*allow, is_id)) allow->push_back(args.skill_id);
  } else {
    Json kept = Json::array();
    for (const auto& element : *allow)
      if (!is_id(element)) kept.push_back(element);
    // An emptied list would load every plug-in again; the entry's
    // `enabled: false` switches this one off.
    if (!kept.empty()) *allow = std::move(kept);
  }
  return ok();
}

SkillEnvLines skill_env_lines(const SkillConfigArgs& args) {
  SkillEnvLines env;
  auto id = unicode_upper(args.skill_id);
  std::ranges::replace(id, '-', '_');
  for (const auto& [key, value] : args.config) {
    if (!is_secret_like(key) || !value.is_string()) continue;
    // A reference to a variable of the user's is no secret to copy.
    if (is_env_reference(value.get_ref<const std::string&>())) continue;
    auto name = fmt::format("OPENCLAW_SKILL_{}_{}", id, unicode_upper(key));
    const auto& text = value.get_ref<const std::string&>();
    if (is_env_line(name, text))
      env.lines.emplace_back(std::move(name), text);
    else
      env.skipped.push_back(std::move(name));
  }
  return env;
}

Result<std::string> save_skill_config(const SkillConfigArgs& args) {
  logger().info("[技能库] 保存技能配置: {} (enabled: {})", args.skill_id, args.enabled);
  auto answer = fmt::format("技能 {} 配置已保存", args.skill_id);
  if (read_local_skill_registry().contains(args.skill_id)) {
    QM_TRY_STATUS(save_local_skill_config(args));
    logger().info("[技能库] ✓ 本地技能 {} 配置已保存", args.skill_id);
    return answer;
  }
  // Un-hiding only tidies the list; it takes the lock itself, so it runs
  // before the transaction.
  (void)set_skill_hidden(args.skill_id, false);
  // Plug-in references under the id go only when they are an older save's
  // leftovers (skill_plugin_names.h; asked only when the file references one).
  bool clear_plugin_refs = false;
  if (auto stored = config::load_openclaw_config();
      stored && !saves_as_plugin(*stored, args) &&
      !ids_with_plugin_refs(*stored, std::span(&args.skill_id, 1)).empty()) {
    clear_plugin_refs = !skill_plugin_leftovers(*stored, std::span(&args.skill_id, 1)).empty();
  }
  auto env = skill_env_lines(args);
  for (const auto& name : env.skipped)
    logger().warn("[技能库] 技能 {} 的配置项 {} 含有不能写入 env 文件的字符，已跳过", args.skill_id,
                  name);
  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "技能配置",
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kPlain},
      [&](config::ConfigEdit& change) -> Status {
        QM_TRY_STATUS(put_skill_settings(change.document(), args, clear_plugin_refs));
        // The env file mirrors what the document now says; a failed line only
        // costs the variable.
        for (const auto& [name, value] : env.lines)
          if (auto set = config::set_env_value(change.held(), name, value); !set)
            logger().warn("[技能库] 写入 env 文件失败 ({}): {}", name, set.error());
        return ok();
      }));
  logger().info("[技能库] ✓ 技能 {} 配置已保存", args.skill_id);
  return answer;
}

}  // namespace qm::commands::skills
