#pragma once
// The records of the skills: one row of the skill list the page shows, the
// settings form a local skill describes, and the rows of the manager's own
// local-skill files (registry and state). Declared once; the files' readers
// and writers are in local_skill_files.h.

#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::skills {

// The icon of a local skill that names none.
inline constexpr std::string_view kDefaultLocalSkillIcon = "🧩";

// One choice of a choice field.
struct SkillSelectOption {
  std::string value;
  std::string label;
};
QM_RECORD_ARGS(SkillSelectOption, kVerbatim, value, label)

// One field of a skill's settings form. `field_type` is free text for the
// page ("select", "password", "toggle", "number", anything else plain text).
struct SkillConfigField {
  std::string key;
  std::string label;
  std::string field_type;
  std::optional<std::string> placeholder;
  // An empty list is not the same as none.
  std::optional<std::vector<SkillSelectOption>> options;
  bool required = false;
  std::optional<std::string> default_value;
  std::optional<std::string> help_text;
};
QM_RECORD_ARGS(SkillConfigField, kVerbatim, key, label, field_type, placeholder, options, required,
               default_value, help_text)

// One row of the skill list.
struct SkillListItem {
  std::string id;
  std::string name;
  std::string description;
  std::string icon;
  // "builtin", "official", "community" or "custom".
  std::string source;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::optional<std::string> package_name;
  std::optional<std::string> clawhub_slug;
  // "bundled", "local" or none.
  std::optional<std::string> install_mode;
  bool installed = true;
  bool enabled = false;
  std::vector<SkillConfigField> config_fields;
  // Setting name -> any JSON value; an object.
  Json config_values = Json::object();
  std::optional<std::string> docs_url;
  std::optional<std::string> category;
};
QM_RECORD(SkillListItem, id, name, description, icon, source, version, author, package_name,
          clawhub_slug, install_mode, installed, enabled, config_fields, config_values, docs_url,
          category)

// A skill installed from a local folder or zip, as the registry
// (local-skill-metadata.json) keeps it under its id.
struct LocalSkillRegistryEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string icon = std::string(kDefaultLocalSkillIcon);
  // The folder of the skill's files; none when the row records none.
  std::optional<std::string> source_path;
};
QM_RECORD(LocalSkillRegistryEntry, id, name, description, icon, source_path)

// A local skill's switch and settings (local-skill-state.json).
struct LocalSkillStateEntry {
  bool enabled = true;
  // Setting name -> any JSON value; an object.
  Json config = Json::object();
};
QM_RECORD(LocalSkillStateEntry, enabled, config)

}  // namespace qm::commands::skills
