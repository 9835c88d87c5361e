#include "commands/skills/skill_removal.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include <vector>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_cli.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_packages.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_rules.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "utils/shell/locations.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRemovalLabel = "技能卸载";

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

config::ConfigChange file_edit() {
  return {.label = kRemovalLabel,
          .refresh_gateway = false,
          .load = config::ConfigLoad::kFileOnly,
          .write = config::ConfigWrite::kPlain};
}

std::optional<std::string> trimmed_member(const Json& object, std::string_view key) {
  auto value = string_member(object, key);
  if (!value || trim(*value).empty()) return std::nullopt;
  return std::string(trim(*value));
}

bool is_bundled(const Json& info) {
  auto bundled = info.is_object() ? info.find("bundled") : info.end();
  return info.is_object() && bundled != info.end() && bundled->is_boolean() && bundled->get<bool>();
}

// A skill that a plug-in brings, judged once from the first info.
bool is_plugin_skill_info(const std::optional<Json>& info) {
  if (!info || !info->is_object()) return false;
  auto source = string_member(*info, "source");
  if (source && ascii_lower(trim(*source)) == "openclaw-extra") return true;
  auto base = string_member(*info, "baseDir");
  return base && ascii_lower(trim(*base)).contains("/.openclaw/plugin-skills/");
}

bool is_plain_file(const fs::path& path) {
  return platform::tree_entry(path, platform::FileLinks::kLeaveOut) == platform::TreeEntry::kFile;
}

// Where the entry at `path` lies, its own name not followed if a link.
// Relative paths are taken from the working folder first, so that "." or
// "foo" compare with the absolute folders that must stay.
fs::path entry_location(const fs::path& path) {
  std::error_code error;
  auto normal = fs::absolute(path, error).lexically_normal();
  if (error) normal = path.lexically_normal();
  if (normal.filename().empty() && normal != normal.root_path()) normal = normal.parent_path();
  if (normal.filename().empty()) return fs::weakly_canonical(normal, error);
  auto parent = fs::weakly_canonical(normal.parent_path(), error);
  return error ? normal : parent / normal.filename();
}

fs::path folder_location(const fs::path& path) {
  std::error_code error;
  auto absolute = fs::absolute(path, error);
  if (error) absolute = path;
  auto resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

// The registered local skills whose folder is this one, lies in it or holds it.
bool registered_skill_uses(const fs::path& folder, const LocalSkillRegistry& registry) {
  auto mine = folder_location(folder);
  for (const auto& [id, row] : registry) {
    if (!row.source_path) continue;
    auto theirs = folder_location(*row.source_path);
    if (lies_within(theirs, mine) || lies_within(mine, theirs)) return true;
  }
  return false;
}

std::vector<fs::path> agent_skill_roots(const Json& document) {
  std::vector<fs::path> roots;
  auto add = [&roots](fs::path root) {
    if (std::ranges::find(roots, root) == roots.end()) roots.push_back(std::move(root));
  };
  if (auto home = platform::home_dir()) add(*home / ".agents" / "skills");
  // The skills the default agent's workspace lends every agent.
  add(config::agent_workspace_dir(document, config::default_agent_id(document)) / ".agents" /
      "skills");
  const Json* dirs = &document;
  for (std::string_view key : {"skills", "load", "extraDirs"}) {
    if (!dirs->is_object() || !dirs->contains(key)) return roots;
    dirs = &(*dirs)[std::string(key)];
  }
  if (!dirs->is_array()) return roots;
  // "~" stands for the home folder there, as everywhere the user types a path.
  for (const auto& dir : *dirs)
    if (dir.is_string())
      if (auto root = shell::expand_user_path(dir.get_ref<const std::string&>())) add(*root);
  return roots;
}

Result<std::vector<fs::path>> agent_skill_roots() {
  return agent_skill_roots(QM_TRY(config::load_openclaw_config()));
}

// Where skills may be deleted, and what of the agents' own must stay.
// A skills root of an agent (agent_skill_roots) may be one skill itself; the
// managed folder and the skills folders of the agents' workspaces only hold
// skills. The state folder's `credentials` and `agents` (and an agent's own
// folder configured elsewhere) hold no skill that a removal may take.
struct SkillPlaces {
  std::vector<fs::path> skill_roots;
  std::vector<fs::path> holding_roots;
  std::vector<fs::path> workspaces;
  std::vector<fs::path> agent_data;
  fs::path credentials;
};

Result<SkillPlaces> skill_places() {
  auto document = QM_TRY(config::load_openclaw_config());
  auto state = shell::openclaw_state_dir();
  SkillPlaces places;
  for (const auto& root : agent_skill_roots(document))
    places.skill_roots.push_back(folder_location(root));
  places.holding_roots.push_back(folder_location(managed_skills_dir()));
  places.agent_data.push_back(folder_location(state / "agents"));
  for (const auto& agent : config::read_agent_roster(document)) {
    fs::path workspace(agent.workspace);
    places.workspaces.push_back(folder_location(workspace));
    places.holding_roots.push_back(folder_location(workspace / "skills"));
    places.holding_roots.push_back(folder_location(workspace / ".agents" / "skills"));
    if (auto own = config::resolve_agent_dir(document, agent.id))
      places.agent_data.push_back(folder_location(*own));
  }
  places.credentials = folder_location(state / "credentials");
  return places;
}

// Why a skill folder must stay although it is no skills root and nothing the
// removal keeps quietly; none when it may go.
Result<std::optional<std::string_view>> refusal(const fs::path& folder) {
  auto places = QM_TRY(skill_places());
  auto where = entry_location(folder);
  auto touches = [&](const fs::path& kept) {
    return lies_within(where, kept) || lies_within(kept, where);
  };
  if (std::ranges::any_of(places.workspaces,
                          [&](const fs::path& workspace) { return lies_within(workspace, where); }))
    return "拒绝删除智能体工作区";
  if (std::ranges::any_of(places.agent_data, touches)) return "拒绝删除 agents 目录下的智能体数据";
  if (touches(places.credentials)) return "拒绝删除 credentials 目录下的凭据";
  bool in_root =
      std::ranges::any_of(places.skill_roots,
                          [&](const fs::path& root) { return lies_within(where, root); }) ||
      std::ranges::any_of(places.holding_roots, [&](const fs::path& root) {
        return where != root && lies_within(where, root);
      });
  if (!in_root) return "拒绝删除技能目录之外的目录";
  return std::nullopt;
}

// A skills root holds many skills: the managed one never goes, an agent
// root only when it is itself a skill (its SKILL.md directly in it).
Result<bool> is_skills_root(const fs::path& folder) {
  auto where = folder_location(folder);
  if (where == folder_location(managed_skills_dir())) return true;
  if (is_plain_file(folder / "SKILL.md")) return false;
  auto roots = QM_TRY(agent_skill_roots());
  return std::ranges::any_of(roots,
                             [&](const fs::path& root) { return where == folder_location(root); });
}

// Deletes a skill folder unless it must stay: kept quietly when it is one of
// the folders removal_allowed keeps, a skills root or a folder of registered
// local skills; refused (refusal) when it lies outside the skills roots or
// belongs to the agents. True when it was deleted.
Result<bool> delete_skill_folder(const fs::path& folder, const LocalSkillRegistry& registry) {
  if (!removal_allowed(folder) || QM_TRY(is_skills_root(folder)) ||
      registered_skill_uses(folder, registry)) {
    logger().warn("[技能库] 保留目录，不予删除: {}", path_text(folder));
    return false;
  }
  if (auto refused = QM_TRY(refusal(folder))) {
    logger().warn("[技能库] {}: {}", *refused, path_text(folder));
    return fail(std::string(*refused));
  }
  QM_TRY_STATUS(platform::remove_tree(folder));
  return true;
}

Status remove_skill_config_schema(const std::string& id) {
  auto guard = config::lock_config_write();
  auto schemas = read_skill_config_schemas();
  if (schemas.erase(id) == 0) return ok();
  return write_skill_config_schemas(guard, schemas);
}

Status remove_skill_config_refs(const std::string& id) {
  return config::run_config_transaction(file_edit(), [&](config::ConfigEdit& edit) -> Status {
    bool changed = remove_skill_plugin_refs(edit.document(), id);
    changed = remove_skill_entry(edit.document(), id) || changed;
    if (!changed) edit.keep_unchanged();
    return ok();
  });
}

Status disable_plugin_skill(config::ConfigChangeSeries& removal, const std::string& id) {
  auto key = skill_slug(id);
  if (key.empty()) return ok();
  QM_TRY_STATUS(removal.run(file_edit(), [&](config::ConfigEdit& edit) -> Status {
    Json& document = edit.document();
    remove_skill_plugin_refs(document, key);
    remove_skill_entry(document, key);
    QM_TRY_STATUS(ensure_skill_entries(document));
    document["skills"]["entries"][key] = {{"enabled", false}, {"config", Json::object()}};
    return ok();
  }));
  return set_skill_hidden(key, true);
}

// The switch-off is the one change of a removal that a running gateway is
// told of, once its files are all written.
Result<std::string> disable_finish(config::ConfigChangeSeries& removal, const std::string& id) {
  QM_TRY_STATUS(disable_plugin_skill(removal, id));
  QM_TRY_STATUS(removal.finish());
  (void)remove_skill_config_schema(id);
  return fmt::format("技能 {} 已卸载", id);
}

Status clean_up_finish(const std::string& id) {
  QM_TRY_STATUS(remove_skill_config_refs(id));
  (void)set_skill_hidden(id, false);
  (void)remove_skill_config_schema(id);
  return ok();
}

// The rows go first; a failed write of any of the three files is the
// answer, since a skill reported removed must not come back with the next
// listing.
Result<std::string> remove_local_skill(const std::string& id) {
  (void)remove_skill_config_schema(id);
  std::optional<std::string> source_path;
  bool removed = false;
  bool shared = false;
  {
    auto guard = config::lock_config_write();
    auto registry = read_local_skill_registry();
    auto state = read_local_skill_state();
    if (auto row = registry.find(id); row != registry.end()) {
      source_path = row->second.source_path;
      registry.erase(row);
      QM_TRY_STATUS(write_local_skill_registry(guard, registry));
      removed = true;
    }
    if (state.erase(id) > 0) {
      QM_TRY_STATUS(write_local_skill_state(guard, state));
      removed = true;
    }
    if (source_path) shared = registered_skill_uses(*source_path, registry);
  }
  // Only an older install's leftovers: a local skill called `openai` leaves
  // the OpenAI plug-in's settings alone.
  if (removed)
    QM_TRY_STATUS(clear_skill_plugin_leftovers(std::vector<std::string>{id}, kRemovalLabel));
  if (source_path && !shared) {
    fs::path folder(*source_path);
    if (is_managed_skill_path(folder)) {
      if (platform::path_exists(folder)) (void)delete_skill_folder(folder, {});
    } else {
      std::vector<std::string> removed_dirs{*source_path};
      (void)sync_local_skill_extra_dirs({}, removed_dirs);
    }
  }
  return fmt::format("本地技能 {} 已移除", id);
}

// The first folder directly in `root` that is a real folder and matches.
Result<std::optional<fs::path>> matching_folder_in(const fs::path& root, std::string_view slug,
                                                   std::string_view list_failed) {
  auto entries = platform::list_folder(root);
  if (!entries) return fail("{} ({}): {}", list_failed, path_text(root), entries.error());
  for (const auto& entry : *entries)
    if (platform::tree_entry(entry, platform::FileLinks::kLeaveOut) ==
            platform::TreeEntry::kFolder &&
        skill_folder_matches(entry, slug))
      return std::optional<fs::path>(entry);
  return std::optional<fs::path>{};
}

Result<bool> remove_managed_folder(std::string_view slug, const LocalSkillRegistry& registry) {
  auto managed = managed_skills_dir();
  if (slug.empty() || !is_existing_folder(managed)) return false;
  std::optional<fs::path> found;
  if (auto direct = managed / std::string(slug); platform::path_exists(direct))
    found = direct;
  else
    found = QM_TRY(matching_folder_in(managed, slug, "读取受管技能目录失败"));
  if (!found) return false;
  auto deleted = delete_skill_folder(*found, registry);
  if (!deleted) return fail("删除受管技能目录失败 ({}): {}", path_text(*found), deleted.error());
  return *deleted;
}

Result<bool> remove_agent_folder(std::string_view slug, const LocalSkillRegistry& registry) {
  if (slug.empty()) return false;
  for (const auto& root : QM_TRY(agent_skill_roots())) {
    if (!is_existing_folder(root)) continue;
    std::optional<fs::path> found;
    // A root is itself a skill only when it holds the skill's SKILL.md.
    if (is_plain_file(root / "SKILL.md") && skill_folder_matches(root, slug))
      found = root;
    else
      found = QM_TRY(matching_folder_in(root, slug, "读取技能目录失败"));
    if (!found) continue;
    auto deleted = delete_skill_folder(*found, registry);
    if (!deleted) return fail("删除技能目录失败 ({}): {}", path_text(*found), deleted.error());
    return *deleted;
  }
  return false;
}

Result<bool> remove_runtime_folder(const std::string& id, const LocalSkillRegistry& registry) {
  auto info = openclaw_skill_info(id);
  // A built-in skill's folder is part of the OpenClaw install.
  if (!info || !info->is_object() || is_bundled(*info)) return false;
  std::optional<fs::path> folder;
  if (auto base = trimmed_member(*info, "baseDir")) {
    folder = fs::path(*base);
  } else if (auto file = trimmed_member(*info, "filePath")) {
    fs::path file_path(*file);
    if (file_path.has_parent_path()) folder = file_path.parent_path();
  }
  if (!folder || !platform::path_exists(*folder) || !is_plain_file(*folder / "SKILL.md"))
    return false;
  auto deleted = delete_skill_folder(*folder, registry);
  if (!deleted) return fail("删除运行时技能目录失败 ({}): {}", path_text(*folder), deleted.error());
  return *deleted;
}

bool configured_as_plugin(std::string_view id) {
  auto document = config::load_openclaw_config();
  return document && is_configured_plugin_skill(*document, id);
}

}  // namespace

bool removal_allowed(const fs::path& folder) {
  auto where = entry_location(folder);
  std::vector<fs::path> kept{fs::path("/"), folder_location(shell::openclaw_state_dir())};
  if (auto home = platform::home_dir()) kept.push_back(folder_location(*home));
  auto install = folder_location(shell::openclaw_home());
  if (lies_within(where, install) || lies_within(install, where)) return false;
  // Neither one of them nor a folder that holds one of them.
  for (const auto& keep : kept)
    if (lies_within(keep, where)) return false;
  return true;
}

std::optional<Json> openclaw_skill_info(std::string_view id) {
  auto name = trim(id);
  if (name.empty()) return std::nullopt;
  auto info = run_skills_json({"info", "--json"}, std::string(name),
                              std::chrono::seconds(cli::openclaw_limits().plugins));
  if (!info) return std::nullopt;
  return std::move(*info);
}

bool skill_info_has_source(const std::optional<Json>& info) {
  if (!info || !info->is_object() || is_bundled(*info)) return false;
  auto source = string_member(*info, "source");
  return source && !trim(*source).empty();
}

bool skill_folder_matches(const fs::path& folder, std::string_view slug) {
  auto name = folder.filename().native();
  auto own = is_valid_utf8(name) ? skill_slug(name) : std::string();
  if (!own.empty() && own == slug) return true;
  if (auto meta_file = folder / "_meta.json"; is_plain_file(meta_file)) {
    if (auto text = read_skill_file(meta_file)) {
      if (auto meta = parse_json(*text)) {
        auto meta_slug = string_member(*meta, "slug");
        if (meta_slug && skill_slug(*meta_slug) == slug) return true;
      }
    }
  }
  if (auto skill_md = folder / "SKILL.md"; is_plain_file(skill_md)) {
    if (auto text = read_skill_file(skill_md)) {
      auto entry = local_skill_entry_from_skill_md(*text, own);
      if (skill_slug(entry.name) == slug) return true;
    }
  }
  return false;
}

Result<std::string> uninstall_skill(const std::string& skill_id,
                                    const std::optional<std::string>& package_name) {
  logger().info("[技能库] 卸载技能: {} (pkg: {})", skill_id, optional_log_text(package_name));
  auto first_info = openclaw_skill_info(skill_id);
  bool plugin_skill = is_plugin_skill_info(first_info);
  auto registry = read_local_skill_registry();
  if (registry.contains(skill_id)) return remove_local_skill(skill_id);

  // Prepared before the first write of this road, which the gateway may
  // already notice.
  config::ConfigChangeSeries removal(kRemovalLabel);
  auto slug = skill_slug(skill_id);
  bool removed = QM_TRY(remove_managed_folder(slug, registry));
  removed = QM_TRY(remove_agent_folder(slug, registry)) || removed;
  if (!plugin_skill) removed = QM_TRY(remove_runtime_folder(skill_id, registry)) || removed;
  bool known =
      skill_info_has_source(first_info) || skill_info_has_source(openclaw_skill_info(skill_id));

  std::optional<std::string> failure;
  std::optional<std::string> package;
  if (package_name && !trim(*package_name).empty()) package = std::string(trim(*package_name));
  if (package || configured_as_plugin(skill_id)) {
    std::vector<std::string> candidates;
    if (auto id = trim(skill_id); !id.empty()) candidates.emplace_back(id);
    if (package && std::ranges::find(candidates, *package) == candidates.end())
      candidates.push_back(*package);
    std::vector<std::string> lines;
    for (const auto& candidate : candidates) {
      // Without --force the release asks for a confirmation it cannot get.
      auto uninstalled = cli::text_result(
          cli::run_openclaw({.args = {"plugins", "uninstall", "--force", "--", candidate},
                             .limit = cli::openclaw_limits().plugins}));
      if (uninstalled) {
        logger().info("[技能库] ✓ 卸载成功: {}", *uninstalled);
        QM_TRY_STATUS(clean_up_finish(skill_id));
        return fmt::format("技能 {} 已卸载", skill_id);
      }
      lines.push_back(fmt::format("{}: {}", candidate, uninstalled.error()));
    }
    failure = fmt::format("{}", fmt::join(lines, "\n"));
    logger().warn("[技能库] 卸载命令失败: {}", *failure);
  }

  if (plugin_skill && known) return disable_finish(removal, skill_id);
  if (removed) {
    QM_TRY_STATUS(clean_up_finish(skill_id));
    return fmt::format("技能 {} 已移除", skill_id);
  }
  if (known) return disable_finish(removal, skill_id);
  if (failure) return fail("卸载技能 {} 失败：{}", skill_id, *failure);
  return fail("卸载技能 {} 失败：未找到可移除的安装来源", skill_id);
}

}  // namespace qm::commands::skills
