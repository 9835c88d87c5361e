#include "commands/skills/skill_list.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/manager_settings.h"
#include "commands/skills/skill_cli.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_rules.h"
#include "platform/files.h"

namespace qm::commands::skills {
namespace fs = std::filesystem;
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// One listing may wait this long for OpenClaw; a cold start of the CLI takes
// 20 to 30 s on a busy machine.
constexpr std::chrono::seconds kSkillsListLimit{180};

bool true_member(const Json& object, std::string_view key) {
  const auto* value = find_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// From 2026.9 on, skills that come with the package may also live in its
// `custodian-skills` folder ("openclaw-custodian"); they are as built in as
// the bundled ones, whether or not the row says `bundled`.
bool reported_as_bundled(const Json& row) {
  if (true_member(row, "bundled")) return true;
  if (ascii_lower(trim(string_member(row, "source").value_or(""))) == "openclaw-custodian")
    return true;
  for (auto key : {"baseDir", "filePath"}) {
    auto path = string_member(row, key).value_or("");
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find("/custodian-skills/") != std::string::npos) return true;
  }
  return false;
}

bool reported_enabled(const Json& row) {
  return !(true_member(row, "disabled") || true_member(row, "blockedByAllowlist"));
}

SkillListItem local_item(const std::string& id, const LocalSkillRegistryEntry& row,
                         const SkillListSources& sources) {
  SkillListItem item{.id = id,
                     .name = row.name,
                     .description = row.description,
                     .icon = row.icon,
                     .source = "custom",
                     .author = "Local Skill",
                     .install_mode = "local",
                     .docs_url = row.source_path,
                     .category = "本地技能"};
  if (auto schema = sources.schemas.find(id); schema != sources.schemas.end())
    item.config_fields = schema->second;
  if (auto state = sources.state.find(id); state != sources.state.end()) {
    item.config_values = state->second.config;
    item.enabled = state->second.enabled;
  }
  return item;
}

// The list being merged, with the position of the first item of each id and
// of each name (ASCII letters lower-cased), so that a row finds the first item
// that names it either way without reading the list; ids and names never
// change once an item is in. The ids that rows matched or made.
struct MergedList {
  std::vector<SkillListItem> items;
  std::unordered_map<std::string, std::size_t> first_by_id;
  std::unordered_map<std::string, std::size_t> first_by_name;
  std::unordered_set<std::string> listed;

  void reserve(std::size_t count) {
    items.reserve(count);
    first_by_id.reserve(count);
    first_by_name.reserve(count);
    listed.reserve(count);
  }

  void append(SkillListItem item) {
    first_by_id.try_emplace(item.id, items.size());
    first_by_name.try_emplace(ascii_lower(item.name), items.size());
    items.push_back(std::move(item));
  }

  SkillListItem* first_naming(const std::string& id, const std::string& name) {
    auto position = items.size();
    if (auto found = first_by_id.find(id); found != first_by_id.end()) position = found->second;
    if (auto found = first_by_name.find(ascii_lower(name)); found != first_by_name.end())
      position = std::min(position, found->second);
    return position < items.size() ? &items[position] : nullptr;
  }
};

void merge_reported_row(MergedList& list, const Json& row) {
  auto name = string_member(row, "name").value_or("");
  auto slug = skill_slug(name);
  auto* matched = list.first_naming(slug, name);
  bool bundled = reported_as_bundled(row);
  auto source = string_member(row, "source");
  auto homepage = string_member(row, "homepage");
  auto emoji = string_member(row, "emoji");
  if (matched) {
    auto& item = *matched;
    if (row.is_object()) {
      if (auto description = string_member(row, "description");
          description && item.description.empty())
        item.description = *description;
      if (homepage && !item.docs_url) item.docs_url = homepage;
      if (source) {
        item.source = skill_source_class(*source, bundled);
        if (!item.category) item.category = source;
      }
      if (emoji && !emoji->empty()) item.icon = *emoji;
    }
    item.installed = true;
    item.enabled = reported_enabled(row);
    if (!item.install_mode)
      item.install_mode = skill_install_mode(source.value_or(""), bundled, homepage);
    list.listed.insert(item.id);
    return;
  }
  auto trimmed = std::string(trim(name));
  if (!row.is_object() || trimmed.empty()) return;
  SkillListItem item{
      .id = skill_slug(trimmed),
      .name = trimmed,
      .description = string_member(row, "description").value_or(""),
      .icon = emoji && !emoji->empty() ? *emoji : std::string(kDefaultLocalSkillIcon),
      .source = skill_source_class(source.value_or(""), bundled),
      .install_mode = skill_install_mode(source.value_or(""), bundled, homepage),
      .enabled = reported_enabled(row),
      .docs_url = homepage,
  };
  if (source && !trim(*source).empty()) item.category = source;
  list.listed.insert(item.id);
  list.append(std::move(item));
}

// The settings of openclaw.json decide the switch and fill the values. An
// entry that does not say `enabled` leaves the skill as OpenClaw runs it (on,
// unless the report says otherwise), so that saving what the page shows
// changes nothing.
void apply_entry(SkillListItem& item, const Json& entry) {
  if (!entry.is_object()) {
    item.enabled = false;
    return;
  }
  if (const auto* enabled = find_member(entry, "enabled"); enabled && enabled->is_boolean())
    item.enabled = enabled->get<bool>();
  const auto* config = find_member(entry, "config");
  if (config && config->is_object()) {
    for (const auto& [key, value] : config->items()) item.config_values[key] = value;
    return;
  }
  for (const auto& [key, value] : entry.items())
    if (key != "enabled") item.config_values[key] = value;
}

const Json* entry_in(const Json& entries, const std::string& id) {
  return entries.is_object() && entries.contains(id) ? &entries[id] : nullptr;
}

}  // namespace

std::vector<SkillListItem> merge_skill_list(const SkillListSources& sources) {
  const Json* rows = sources.reported ? find_member(*sources.reported, "skills") : nullptr;
  if (rows && !rows->is_array()) rows = nullptr;
  MergedList list;
  list.reserve(sources.registry.size() + (rows ? rows->size() : 0));
  for (const auto& [id, row] : sources.registry) list.append(local_item(id, row, sources));
  if (rows)
    for (const auto& row : *rows) merge_reported_row(list, row);
  auto& items = list.items;
  const auto& listed = list.listed;

  for (auto& item : items)
    if (item.config_fields.empty())
      if (auto schema = sources.schemas.find(item.id); schema != sources.schemas.end())
        item.config_fields = schema->second;

  static const Json kNone = Json::object();
  const auto* skills = find_member(sources.config, "skills");
  const auto* plugins = find_member(sources.config, "plugins");
  const Json& skill_entries =
      skills && find_member(*skills, "entries") ? *find_member(*skills, "entries") : kNone;
  const Json& plugin_entries =
      plugins && find_member(*plugins, "entries") ? *find_member(*plugins, "entries") : kNone;
  std::set<std::string> allowed;
  if (const auto* allow = plugins ? find_member(*plugins, "allow") : nullptr;
      allow && allow->is_array())
    for (const auto& element : *allow)
      if (element.is_string()) allowed.insert(element.get<std::string>());

  for (auto& item : items) {
    // A skill that comes with OpenClaw is switched by its skill entry, as
    // the settings save writes it; a plug-in entry under its name is an
    // older save's and only counts without one. A local skill is no plug-in:
    // a plug-in entry under its name is the plug-in's (a local skill called
    // `openai`), not the skill's.
    const Json* entry = nullptr;
    if (item.package_name && !trim(*item.package_name).empty()) {
      entry = entry_in(plugin_entries, item.id);
    } else {
      entry = entry_in(skill_entries, item.id);
      if (!entry && !sources.registry.contains(item.id)) entry = entry_in(plugin_entries, item.id);
    }
    if (entry)
      apply_entry(item, *entry);
    else if (allowed.contains(item.id) && !listed.contains(item.id))
      item.enabled = true;
  }

  std::erase_if(items, [&](const SkillListItem& item) {
    return !is_builtin_skill(item) && sources.hidden_slugs.contains(item.id);
  });
  return std::move(items);
}

namespace {

// Registered skills that still live outside the managed folder are copied
// into it and the registry points at the copies; the old paths leave
// `skills.load.extraDirs`. The copies are made without the lock; the rows
// are then changed under it where they still name the old folder.
void migrate_local_skills() {
  LocalSkillRegistry registry;
  {
    auto guard = config::lock_config_write();
    registry = read_local_skill_registry();
  }
  std::map<std::string, std::string> copies;
  Status migrated = ok();
  for (const auto& [id, row] : registry) {
    if (!row.source_path || copies.contains(*row.source_path)) continue;
    fs::path old_path(*row.source_path);
    if (is_managed_skill_path(old_path) || !platform::path_exists(old_path)) continue;
    auto copied = copy_local_skill_to_managed_dir(old_path);
    if (!copied) {
      migrated = fail(std::move(copied).error());
      break;
    }
    copies.emplace(*row.source_path, path_text(*copied));
  }
  std::vector<std::string> moved_from;
  if (migrated && !copies.empty()) {
    auto guard = config::lock_config_write();
    auto current = read_local_skill_registry();
    for (auto& [id, row] : current) {
      if (!row.source_path) continue;
      auto copy = copies.find(*row.source_path);
      if (copy == copies.end()) continue;
      moved_from.push_back(*row.source_path);
      row.source_path = copy->second;
    }
    if (!moved_from.empty()) migrated = write_local_skill_registry(guard, current);
  }
  if (!migrated) {
    logger().warn("[技能库] 迁移本地技能到标准目录失败: {}", migrated.error());
    return;
  }
  if (auto synced = sync_local_skill_extra_dirs({}, moved_from); !synced)
    logger().warn("[技能库] 同步本地技能 extraDirs 失败: {}", synced.error());
}

// Local skills that stay outside the managed folder are read by OpenClaw
// through `skills.load.extraDirs`.
void keep_local_extra_dirs() {
  std::vector<std::string> outside;
  for (const auto& [id, row] : read_local_skill_registry())
    if (row.source_path && !is_managed_skill_path(*row.source_path))
      outside.push_back(*row.source_path);
  if (auto synced = sync_local_skill_extra_dirs(outside, {}); !synced)
    logger().warn("[技能库] 同步本地技能 extraDirs 失败: {}", synced.error());
}

// Plug-in settings under a local skill's id may be an older install's
// leftovers; skill_plugin_names.h decides which.
void clear_local_plugin_settings(const std::vector<std::string>& local_ids) {
  if (auto cleared = clear_skill_plugin_leftovers(local_ids, "本地技能配置"); !cleared)
    logger().warn("[技能库] 清理技能遗留插件配置失败: {}", cleared.error());
}

Result<std::optional<Json>> reported_skills() {
  auto listed = run_skills_json({"list", "--json"}, std::nullopt, kSkillsListLimit);
  if (!listed) return fail(std::move(listed).error());
  // A run that answers no object lists nothing of its own.
  if (!listed->is_object()) return std::nullopt;
  return std::move(*listed);
}

}  // namespace

Result<SkillList> collect_skills_list() {
  logger().info("[技能库] 获取技能列表...");
  SkillListSources sources;
  sources.config = QM_TRY(config::load_openclaw_config());
  sources.hidden_slugs = hidden_skill_slugs(QM_TRY(config::read_manager_settings()));

  migrate_local_skills();
  {
    auto guard = config::lock_config_write();
    sources.registry = read_local_skill_registry();
    sources.state = read_local_skill_state();
  }
  keep_local_extra_dirs();
  std::vector<std::string> local_ids;
  for (const auto& [id, row] : sources.registry) local_ids.push_back(id);
  clear_local_plugin_settings(local_ids);

  SkillList answer;
  if (auto reported = reported_skills()) {
    sources.reported = std::move(*reported);
  } else {
    logger().warn("[技能库] OpenClaw 技能列表读取失败: {}", reported.error());
    answer.openclaw_error = std::move(reported).error();
  }
  sources.schemas = read_skill_config_schemas();
  answer.skills = merge_skill_list(sources);
  logger().info("[技能库] ✓ 返回 {} 个技能", answer.skills.size());
  return answer;
}

Result<SkillList> get_skills_list() {
  return collect_skills_list();
}

}  // namespace qm::commands::skills
