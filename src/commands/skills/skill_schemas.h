#pragma once
// The settings forms that local skill packages describe in their
// `config.schema.json` files, gathered into skill-config-schemas.json (whose
// reader and writer are in local_skill_files.h).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/skills/skill_records.h"

namespace qm::commands::skills {

// A skill's `config.schema.json`: an object with `skill_id` (text, null or
// missing: the skill of the folder) and `fields` (also spelt
// `config_fields`; missing: none), or an array giving the two by position.
struct LocalSkillConfigSchema {
  std::optional<std::string> skill_id;
  std::vector<SkillConfigField> fields;
};

// Reads the file's text: white space around one JSON value and nothing else.
// Errors are the JSON reader's ("missing field `required`",
// "duplicate field `fields`", ...).
Result<LocalSkillConfigSchema> parse_local_skill_config_schema(std::string_view text);

// Reads every file named exactly "config.schema.json" below the folder (walked
// as the package readers walk it) and stores the forms with fields under the
// slug of their skill, replacing stored rows of the same ids and keeping the
// others; answers the ids stored (none: the stored file is not touched). The
// first failure stores nothing: "读取目录 {} 失败: {}", "读取 {} 失败: {}",
// "解析 config.schema.json 失败: {}", "config.schema.json 缺少可用的 skill_id",
// or the writer's text. Takes CONFIG_WRITE_LOCK around the stored file's
// read and write; the caller must not hold it.
Result<std::vector<std::string>> build_local_skill_schema(const std::filesystem::path& folder);

}  // namespace qm::commands::skills
