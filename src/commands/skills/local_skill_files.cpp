/*
 * Reads and rewrites three JSON files of rows keyed by skill id, copies skill folders under the
 * managed folder, and edits lists in openclaw.json. A read bounds the text, parses it with
 * duplicate keys noted and decodes it into rows; a failure at any step gives empty rows. The three
 * writers share one path, which runs the readers' own decoder over the old file to decide whether
 * it must be copied aside. Each write replaces the whole file, so rows must be read and written
 * under one hold of the lock. The document edits answer whether they changed anything, and the
 * transaction wrapper writes on that answer.
 */
#include "commands/skills/local_skill_files.h"

#include <fmt/format.h>

#include <unordered_set>

#include "base/args.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_rules.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"

namespace qm::commands::skills {
namespace fs = std::filesystem;
namespace {

// The registry row as the file holds it: `icon` may be missing.
struct RegistryRowOnDisk {
  std::string id;
  std::string name;
  std::string description;
  std::optional<std::string> icon;
  std::optional<std::string> source_path;
};
QM_ARGS_VERBATIM(RegistryRowOnDisk, id, name, description, icon, source_path)

struct StateRowOnDisk {
  std::optional<bool> enabled;
  // An object: the map's reader refuses anything else.
  std::optional<std::map<std::string, Json>> config;
};
QM_ARGS_VERBATIM(StateRowOnDisk, enabled, config)

// The manager's own files, read as openclaw.json is bounded; a link at the
// name was put there by someone else and is not read.
Result<std::optional<std::string>> read_rows_text(const fs::path& file) {
  return platform::read_file_within(file, shell::kOpenclawConfigLimitBytes,
                                    platform::LinkAtName::kRefuse);
}

// The rows of a file, or none when the file is missing, unreadable, too large
// or damaged.
template <class Row>
std::optional<std::map<std::string, Row>> read_rows(const fs::path& file) {
  auto text = read_rows_text(file);
  // The outer result fails when the file could not be read; the inner optional is empty when the
  // text is over the limit.
  if (!text || !*text) return std::nullopt;
  auto parsed = parse_json_noting_duplicate_keys(**text);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  // The duplicate keys go along with the value, since the parsed object alone no longer shows that
  // a key was given twice.
  auto rows =
      decode_arg<std::map<std::string, Row>>(parsed->value, JsonPlace{&parsed->duplicate_keys});
  if (!rows) return std::nullopt;
  return std::move(*rows);
}

// A file that holds text the reader refuses (too large to read included):
// the rows it may still hold would be lost by the next write. A missing,
// unreadable or blank file holds nothing to keep.
template <class Row>
bool is_damaged(const fs::path& file) {
  auto text = read_rows_text(file);
  if (!text) return false;
  // Text over the limit cannot be judged, so it counts as damaged and gets copied aside rather
  // than overwritten.
  if (!*text) return true;
  // Must come before the decoding below: blank text does not parse and would otherwise be copied
  // aside as damaged.
  if (trim(**text).empty()) return false;
  // The readers' own decoder judges, so text they would refuse is what gets kept. For example "[]"
  // parses, but it is not an object, so the file counts as damaged.
  return !read_rows<Row>(file).has_value();
}

// Both texts pass through fmt::runtime, so the compiler does not check their placeholders: each
// must fit the single error argument it is given.
struct FileTexts {
  std::string_view create_folder;  // "创建…目录失败: {}"
  std::string_view write;          // "写入…失败: {}"
};

// Row cannot be deduced from the arguments and serves the damage check alone. It has to be the
// type the file's reader decodes, or a healthy file would be judged by the wrong rules.
template <class Row>
Status write_rows_file(const fs::path& file, const OrderedJson& rows, const FileTexts& texts,
                       platform::FileSecrecy secrecy) {
  if (auto made = platform::create_folders(file.parent_path()); !made)
    return fail(fmt::runtime(texts.create_folder), made.error());
  if (is_damaged<Row>(file)) {
    auto aside = file;
    aside += fmt::format(".damaged-{}", local_stamp_millis());
    std::error_code error;
    // With copy_options::none an existing file at the backup name is an error, so an earlier
    // backup is not overwritten. The damaged file itself stays in place until the atomic write
    // below.
    fs::copy_file(file, aside, fs::copy_options::none, error);
    if (error)
      return fail("备份损坏的文件失败 ({}): {}", path_text(file),
                  platform::system_error_text(error));
    log::get(log::kConfig)
        .warn("[技能库] {} 无法解析，已备份到 {} 后重写", path_text(file), path_text(aside));
  }
  auto text = rows.empty() ? std::string("{}") : to_pretty_json_text(rows);
  if (auto written = platform::write_file_atomically(file, text, secrecy); !written)
    return fail(fmt::runtime(texts.write), written.error());
  return ok();
}

// The maps passed here are sorted by id and OrderedJson keeps insertion order, so the rows are
// written in id order.
template <class Map>
OrderedJson rows_json(const Map& rows) {
  OrderedJson json = OrderedJson::object();
  for (const auto& [id, row] : rows) json[id] = row;
  return json;
}

// The last name after resolving "." and ".." in the text, a trailing
// separator ignored.
fs::path last_named_component(const fs::path& path) {
  // Works on the text alone and follows no links. "/x/demo/sub/.." becomes "/x/demo/", whose
  // filename is empty, so the parent "/x/demo" is taken and the answer is "demo".
  auto normal = path.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.filename();
}

// The edit must answer true exactly when it changed the document: on false the transaction is told
// to keep the file, and an error from the edit ends the transaction with that error.
Status edit_skill_config(const std::function<Result<bool>(Json&)>& edit) {
  return config::run_config_transaction({.label = "本地技能配置",
                                         .refresh_gateway = false,
                                         .load = config::ConfigLoad::kFileOnly,
                                         .write = config::ConfigWrite::kPlain},
                                        [&](config::ConfigEdit& change) -> Status {
                                          if (!QM_TRY(edit(change.document())))
                                            change.keep_unchanged();
                                          return ok();
                                        });
}

}  // namespace

fs::path local_skill_registry_path() {
  return shell::openclaw_state_dir() / "local-skill-metadata.json";
}

fs::path local_skill_state_path() {
  return shell::openclaw_state_dir() / "local-skill-state.json";
}

fs::path skill_config_schemas_path() {
  return shell::openclaw_state_dir() / "skill-config-schemas.json";
}

fs::path managed_skills_dir() {
  return shell::openclaw_state_dir() / "skills";
}

LocalSkillRegistry read_local_skill_registry() {
  LocalSkillRegistry registry;
  auto rows = read_rows<RegistryRowOnDisk>(local_skill_registry_path());
  if (!rows) return registry;
  for (auto& [key, row] : *rows)
    registry.emplace(key, LocalSkillRegistryEntry{
                              .id = std::move(row.id),
                              .name = std::move(row.name),
                              .description = std::move(row.description),
                              .icon = row.icon.value_or(std::string(kDefaultLocalSkillIcon)),
                              .source_path = std::move(row.source_path),
                          });
  return registry;
}

LocalSkillState read_local_skill_state() {
  LocalSkillState state;
  auto rows = read_rows<StateRowOnDisk>(local_skill_state_path());
  if (!rows) return state;
  for (auto& [key, row] : *rows) {
    // Made an object at once, because a default Json is null and a row without settings must still
    // give an object.
    Json config = Json::object();
    // value_or on a named optional returns a fresh map that lives as long as the loop, so the
    // moves empty that copy and not the row.
    for (auto& [name, value] : row.config.value_or(std::map<std::string, Json>{}))
      config[name] = std::move(value);
    state.emplace(key, LocalSkillStateEntry{.enabled = row.enabled.value_or(true),
                                            .config = std::move(config)});
  }
  return state;
}

SkillConfigSchemas read_skill_config_schemas() {
  auto rows = read_rows<std::vector<SkillConfigField>>(skill_config_schemas_path());
  return rows ? std::move(*rows) : SkillConfigSchemas{};
}

// The guard has no name because it is not used here; asking for it makes the caller show that it
// holds the write lock.
Status write_local_skill_registry(const config::ConfigWriteGuard&,
                                  const LocalSkillRegistry& registry) {
  return write_rows_file<RegistryRowOnDisk>(
      local_skill_registry_path(), rows_json(registry),
      {"创建本地技能元数据目录失败: {}", "写入本地技能元数据失败: {}"},
      platform::FileSecrecy::kPlain);
}

Status write_local_skill_state(const config::ConfigWriteGuard&, const LocalSkillState& state) {
  return write_rows_file<StateRowOnDisk>(
      local_skill_state_path(), rows_json(state),
      {"创建本地技能状态目录失败: {}", "写入本地技能状态失败: {}"}, platform::FileSecrecy::kSecret);
}

Status write_skill_config_schemas(const config::ConfigWriteGuard&,
                                  const SkillConfigSchemas& schemas) {
  return write_rows_file<std::vector<SkillConfigField>>(
      skill_config_schemas_path(), rows_json(schemas),
      {"创建技能 schema 目录失败: {}", "写入技能 schema 注册表失败: {}"},
      platform::FileSecrecy::kPlain);
}

bool is_managed_skill_path(const fs::path& path) {
  return lies_within(path, managed_skills_dir());
}

Result<fs::path> copy_local_skill_to_managed_dir(const fs::path& source) {
  auto managed = managed_skills_dir();
  // A folder that holds the managed folder, the managed folder itself too,
  // would be copied into itself, or registered as one skill's folder whose
  // removal takes every managed skill with it.
  std::error_code error;
  // Resolving links lets a source reached through a link be recognised as well. The weak form
  // accepts a path whose last parts do not exist yet, as the managed folder may not on first use.
  auto resolved_source = fs::weakly_canonical(source, error);
  bool holds_managed = !error && lies_within(fs::weakly_canonical(managed, error), resolved_source);
  // The managed folder itself also passes is_managed_skill_path, so without the first condition it
  // would be returned as if it were one skill.
  if (!holds_managed && is_managed_skill_path(source)) return source;
  if (auto made = platform::create_folders(managed); !made)
    return fail("创建标准技能目录失败 {}: {}", path_text(managed), made.error());

  auto folder_name = last_named_component(source).native();
  // A name that is not UTF-8 is given no slug and falls back to "local-skill". Sources with the
  // same slug share a target, where the later copy replaces the earlier one.
  auto slug = is_valid_utf8(folder_name) ? skill_slug(folder_name) : std::string();
  auto target = managed / (slug.empty() ? std::string("local-skill") : slug);
  auto copy_failed = [&](std::string_view reason) {
    return fail("复制技能到标准目录失败 {}: {}", path_text(target), reason);
  };
  if (holds_managed) return copy_failed("技能目录包含标准技能目录");

  // Lies beside the target because a rename cannot cross file systems.
  auto staging =
      managed / fmt::format(".{}.copying-{}", target.filename().native(), local_stamp_millis());
  auto copied = platform::copy_tree(
      source, staging, {.file_links = platform::FileLinks::kLeaveOut, .follow_source_link = true});
  // The target has not been touched yet, so dropping the partial copy is enough; the copy's error
  // is the one reported.
  if (!copied) {
    (void)platform::remove_tree(staging);
    return copy_failed(copied.error());
  }
  // If something takes the name after this check, the move fails instead of replacing it.
  if (!platform::path_exists(target)) {
    if (auto moved = platform::move_entry_without_replacing(staging, target); !moved) {
      (void)platform::remove_tree(staging);
      return copy_failed(moved.error());
    }
    return target;
  }
  // The new copy takes the name in one step; the old one, now under the
  // staging name, goes last.
  if (auto swapped = platform::exchange_entries(staging, target); !swapped) {
    (void)platform::remove_tree(staging);
    return fail("清理旧技能目录失败 {}: {}", path_text(target), swapped.error());
  }
  // Since the exchange, the staging name holds the old copy. The new one is already in place, so a
  // failed deletion is logged and the call still succeeds.
  if (auto removed = platform::remove_tree(staging); !removed)
    log::get(log::kConfig)
        .warn("[技能库] 删除旧技能副本失败 {}: {}", path_text(staging), removed.error());
  return target;
}

Result<bool> put_local_skill_extra_dirs(Json& document, std::span<const std::string> paths,
                                        bool add) {
  if (paths.empty()) return false;
  auto* load = QM_TRY(config::object_at(document, {"skills", "load"}));
  auto found = load->find("extraDirs");
  if (found == load->end() || found->is_null()) {
    if (!add) return false;
    found = load->emplace("extraDirs", Json::array()).first;
  }
  auto& dirs = *found;
  if (!dirs.is_array()) return false;
  // A listing passes every local skill outside the managed folder at once:
  // each is looked up among the folders, never by reading the list anew.
  std::unordered_set<std::string_view> named;
  if (add) {
    for (const auto& element : dirs)
      if (element.is_string()) named.insert(element.get_ref<const std::string&>());
    auto before = dirs.size();
    // The texts are copied in first: appending may move the ones named.
    std::vector<std::string_view> fresh;
    // Inserting while testing also drops repeats within the paths. With "/a" listed and "/a",
    // "/b", "/b" given, just one "/b" is appended, and the size going from 1 to 2 answers true.
    for (const auto& path : paths)
      if (named.insert(path).second) fresh.push_back(path);
    for (auto path : fresh) dirs.push_back(std::string(path));
    return dirs.size() != before;
  }
  named.insert(paths.begin(), paths.end());
  Json kept = Json::array();
  // Elements that are not strings are kept: removing "/b" from ["/a", 7, "/b"] leaves ["/a", 7].
  for (auto& element : dirs)
    if (!(element.is_string() && named.contains(element.get_ref<const std::string&>())))
      kept.push_back(std::move(element));
  // Has to be asked before the assignment below. That assignment is needed even when nothing was
  // removed, because the loop has moved the elements out of the old list.
  bool changed = kept.size() != dirs.size();
  dirs = std::move(kept);
  return changed;
}

// Puts the one text in an array that lives through the call, so single and bulk edits follow the
// same rules.
Result<bool> put_local_skill_extra_dir(Json& document, std::string_view path_text, bool add) {
  const std::string paths[] = {std::string(path_text)};
  return put_local_skill_extra_dirs(document, paths, add);
}

bool drop_local_skill_plugin_entries(Json& document, std::span<const std::string> ids) {
  if (ids.empty() || !document.is_object()) return false;
  auto plugins = document.find("plugins");
  if (plugins == document.end() || !plugins->is_object()) return false;
  bool removed = false;
  // Looked up with find, so a missing object is not created. The |= does not short-circuit: each
  // id is erased even after an earlier one was found.
  if (auto entries = plugins->find("entries"); entries != plugins->end() && entries->is_object())
    for (const auto& id : ids) removed |= entries->erase(id) > 0;
  if (auto allow = plugins->find("allow"); allow != plugins->end() && allow->is_array()) {
    std::unordered_set<std::string_view> dropped(ids.begin(), ids.end());
    Json kept = Json::array();
    for (auto& element : *allow)
      if (!(element.is_string() && dropped.contains(element.get_ref<const std::string&>())))
        kept.push_back(std::move(element));
    // An emptied list would load every plug-in.
    if (!kept.empty() && kept.size() != allow->size()) {
      *allow = std::move(kept);
      removed = true;
    }
  }
  return removed;
}

Status sync_local_skill_extra_dirs(std::span<const std::string> added,
                                   std::span<const std::string> removed) {
  if (added.empty() && removed.empty()) return ok();
  return edit_skill_config([&](Json& document) -> Result<bool> {
    // Removal runs first, so a path in both lists ends up listed, at the end: ["/a", "/b"] with
    // "/a" removed and added becomes ["/b", "/a"]. Separate statements make sure both edits run,
    // which one || expression would not.
    bool dropped = QM_TRY(put_local_skill_extra_dirs(document, removed, false));
    bool appended = QM_TRY(put_local_skill_extra_dirs(document, added, true));
    return dropped || appended;
  });
}

Status remove_local_skill_plugin_entries(std::span<const std::string> ids) {
  // Returns before any transaction is started, so an empty call does not touch the configuration.
  if (ids.empty()) return ok();
  return edit_skill_config([&](Json& document) -> Result<bool> {
    return drop_local_skill_plugin_entries(document, ids);
  });
}

}  // namespace qm::commands::skills
