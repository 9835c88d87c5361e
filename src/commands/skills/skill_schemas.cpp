/*
 * Reads the settings forms below a skill folder and merges them into the stored collection. Every
 * file is parsed and checked into a map first, without the lock; only when all of them pass are
 * the stored rows read, overlaid and written under it, so a bad file leaves the collection as it
 * was. The parser carries a JsonPlace beside the value, because a repeated key can no longer be
 * seen in the parsed object.
 */
#include "commands/skills/skill_schemas.h"

#include <map>

#include "base/args.h"
#include "base/text.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_packages.h"
#include "commands/skills/skill_rules.h"
#include "platform/files.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

using Fields = std::vector<SkillConfigField>;

// Null gives no id, but an empty string is kept as an id that was given, which
// build_local_skill_schema tells apart.
Result<std::optional<std::string>> read_skill_id(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return invalid_type(value, "a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<LocalSkillConfigSchema> schema_from_array(const Json& value, const JsonPlace& place) {
  // One element is enough: ["web"] names the skill and leaves the fields empty.
  if (value.empty() || value.size() > 2)
    return fail("invalid length {}, expected struct LocalSkillConfigSchema with 2 elements",
                value.size());
  LocalSkillConfigSchema schema;
  schema.skill_id = QM_TRY(read_skill_id(value[0]));
  if (value.size() == 2) schema.fields = QM_TRY(decode_arg<Fields>(value[1], place.at(1)));
  return schema;
}

Result<LocalSkillConfigSchema> schema_from_object(const Json& value, const JsonPlace& place) {
  LocalSkillConfigSchema schema;
  // Asked before the lookup, which would find a single member however often the key was written.
  if (place.repeats("skill_id")) return fail("duplicate field `skill_id`");
  if (auto id = value.find("skill_id"); id != value.end())
    schema.skill_id = QM_TRY(read_skill_id(*id));
  // `config_fields` is another name of `fields`: giving both is giving it twice.
  const Json* fields = nullptr;
  // `fields` remembers that one spelling was found: {"fields": [], "config_fields": []} fails on
  // the second pass, while `repeats` catches one spelling written twice.
  for (std::string_view key : {"fields", "config_fields"}) {
    auto found = value.find(key);
    if (place.repeats(key) || (found != value.end() && fields))
      return fail("duplicate field `fields`");
    if (found == value.end()) continue;
    fields = &*found;
    schema.fields = QM_TRY(decode_arg<Fields>(*found, place.at(key)));
  }
  return schema;
}

}  // namespace

Result<LocalSkillConfigSchema> parse_local_skill_config_schema(std::string_view text) {
  auto parsed = QM_TRY(parse_json_noting_duplicate_keys(text));
  // Holds a pointer into `parsed`, which therefore has to outlive it; the empty path stands for
  // the top of the document.
  JsonPlace place{&parsed.duplicate_keys, ""};
  if (parsed.value.is_object()) return schema_from_object(parsed.value, place);
  if (parsed.value.is_array()) return schema_from_array(parsed.value, place);
  return invalid_type(parsed.value, "struct LocalSkillConfigSchema");
}

Result<std::vector<std::string>> build_local_skill_schema(const fs::path& folder) {
  std::map<std::string, Fields> found;
  QM_TRY_STATUS(walk_package_files(folder, [&](const fs::path& file) -> Status {
    if (file.filename() != "config.schema.json") return ok();
    auto text = read_skill_file(file);
    if (!text) return fail("读取 {} 失败: {}", path_text(file), text.error());
    // The folder that directly holds the file, not the one passed in:
    // "pkg/weather/config.schema.json" gives "weather". A name that is not UTF-8 gives no id,
    // which matters only when the file names none.
    auto holder = file.parent_path().filename().native();
    auto folder_id = is_valid_utf8(holder) ? skill_slug(holder) : std::string();
    auto schema = parse_local_skill_config_schema(*text);
    if (!schema) return fail("解析 config.schema.json 失败: {}", schema.error());
    // Comes before the id check, so a file without fields is passed over even when it has no
    // usable id.
    if (schema->fields.empty()) return ok();
    // A skill_id that is given never falls back to the folder's.
    auto id = schema->skill_id ? skill_slug(*schema->skill_id) : folder_id;
    // A `skill_id` of "天气" has an empty slug and fails here, even in a folder named "weather".
    if (id.empty()) return fail("config.schema.json 缺少可用的 skill_id");
    // When two files give the same slug, the one walked later wins.
    found.insert_or_assign(std::move(id), std::move(schema->fields));
    return ok();
  }));
  std::vector<std::string> ids;
  if (found.empty()) return ids;
  {
    // Taken after the walk, so reading the package holds nobody up. The stored rows are read
    // inside it, which keeps rows that others wrote during the walk.
    auto guard = config::lock_config_write();
    auto stored = read_skill_config_schemas();
    // The map is sorted by slug, so the ids are answered in that order; each key is copied, while
    // the fields are moved out.
    for (auto& [id, fields] : found) {
      ids.push_back(id);
      stored.insert_or_assign(id, std::move(fields));
    }
    QM_TRY_STATUS(write_skill_config_schemas(guard, stored));
  }
  return ids;
}

}  // namespace qm::commands::skills
