#pragma once
// The manager's own files about local skills, in the state folder: the
// registry (local-skill-metadata.json: id -> LocalSkillRegistryEntry), the
// state (local-skill-state.json: id -> LocalSkillStateEntry), the settings
// forms (skill-config-schemas.json: id -> list of SkillConfigField), and the
// managed skills folder <state>/skills that OpenClaw reads.
//
// Readers never fail: a missing, unreadable or damaged file reads as empty.
// Since a writer then rewrites the file with the rows its caller holds, a
// damaged file is first copied aside (<file>.damaged-<stamp>); a failed copy
// fails the write instead of losing the rows that only that file held.
//
// Nothing here takes CONFIG_WRITE_LOCK for the three files: callers hold it
// from their read to their write, and the writers take its guard. The
// openclaw.json edits at the end each run as one configuration transaction
// of their own (lock taken there).

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/skills/skill_records.h"

namespace qm::commands::skills {

using LocalSkillRegistry = std::map<std::string, LocalSkillRegistryEntry>;
using LocalSkillState = std::map<std::string, LocalSkillStateEntry>;
using SkillConfigSchemas = std::map<std::string, std::vector<SkillConfigField>>;

std::filesystem::path local_skill_registry_path();  // <state>/local-skill-metadata.json
std::filesystem::path local_skill_state_path();     // <state>/local-skill-state.json
std::filesystem::path skill_config_schemas_path();  // <state>/skill-config-schemas.json
std::filesystem::path managed_skills_dir();         // <state>/skills

// Rows keyed by skill id. A registry row needs `id`, `name` and
// `description`; a missing `icon` reads as "🧩". A state row's missing
// `enabled` reads as true, a missing `config` as an empty object. A member of
// the wrong type or given twice in a row makes the whole file read as empty.
LocalSkillRegistry read_local_skill_registry();
LocalSkillState read_local_skill_state();
// Each row a list of SkillConfigField ("missing field `{}`", wrong types and
// keys given twice in a field make the whole file read as empty).
SkillConfigSchemas read_skill_config_schemas();

// Pretty JSON, two-space indentation, no final line feed ("{}" when empty).
// Errors: "创建本地技能元数据目录失败: {}", "写入本地技能元数据失败: {}" (registry),
// "创建本地技能状态目录失败: {}", "写入本地技能状态失败: {}" (state; written for
// the user alone, since settings hold keys), "创建技能 schema 目录失败: {}",
// "写入技能 schema 注册表失败: {}" (schemas), and for any of them
// "备份损坏的文件失败 ({}): {}" when a damaged file could not be copied aside.
Status write_local_skill_registry(const config::ConfigWriteGuard& held,
                                  const LocalSkillRegistry& registry);
Status write_local_skill_state(const config::ConfigWriteGuard& held, const LocalSkillState& state);
Status write_skill_config_schemas(const config::ConfigWriteGuard& held,
                                  const SkillConfigSchemas& schemas);

// Whether the path lies inside the managed skills folder (or is it),
// compared component by component after resolving "." and "..".
bool is_managed_skill_path(const std::filesystem::path& path);

// Copies a skill folder (links to folders and files inside are not copied,
// files lose set-user-ID, set-group-ID and sticky bits as copy_tree has it)
// to <state>/skills/<slug of its folder name> ("local-skill" when that slug is
// empty) and answers that folder; a source already inside the managed folder
// is answered unchanged. The copy is made in a sibling folder and swapped in
// by rename, so an older copy stays whole until the new one is complete; the
// older copy is deleted last. Errors: "创建标准技能目录失败 {}: {}",
// "复制技能到标准目录失败 {}: {}", "清理旧技能目录失败 {}: {}".
Result<std::filesystem::path> copy_local_skill_to_managed_dir(const std::filesystem::path& source);

// Document rules for openclaw.json, true when they changed it.
// Appends the path text to `skills.load.extraDirs` (made when missing) unless
// a string element equals it, or removes every string element equal to it.
// A `skills.load.extraDirs` of another type stays; a `skills` or
// `skills.load` of another type is refused ("skills 配置格式无效").
Result<bool> put_local_skill_extra_dir(Json& document, std::string_view path_text, bool add);
// The same for many paths at once, in time proportional to the paths and the
// folders listed; nothing is looked at when there are no paths.
Result<bool> put_local_skill_extra_dirs(Json& document, std::span<const std::string> paths,
                                        bool add);
// Removes the ids (exact keys) from `plugins.entries` and the string elements
// equal to them from `plugins.allow` (unless none would be left).
bool drop_local_skill_plugin_entries(Json& document, std::span<const std::string> ids);

// The same, each as one plain write of openclaw.json without a gateway
// refresh; nothing is written when nothing changed.
Status sync_local_skill_extra_dirs(std::span<const std::string> added,
                                   std::span<const std::string> removed);
Status remove_local_skill_plugin_entries(std::span<const std::string> ids);

}  // namespace qm::commands::skills
