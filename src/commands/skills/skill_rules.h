#pragma once
// Skill ids and the skills' places in openclaw.json: pure edits of a loaded
// document, and the hidden-skill list of the manager settings.
//
// Ids are compared in their slug form for folders and the hidden list, and
// exactly where they are keys (registry rows, `plugins.entries`,
// `skills.entries`).

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/skills/skill_records.h"

namespace qm::commands::skills {

// ASCII letters (lower-cased) and digits kept, every run of other characters
// (any byte outside them, so every non-ASCII character) one "-", leading and
// trailing "-" removed: "  __Web.Search 2__ " -> "web-search-2", "天气" -> "".
std::string skill_slug(std::string_view text);

// "builtin", "official", "community" or "custom" for a source OpenClaw reports.
std::string skill_source_class(std::string_view source, bool bundled);

// "bundled", "local" or none.
std::optional<std::string> skill_install_mode(std::string_view source, bool bundled,
                                              std::optional<std::string_view> path);

// A plug-in skill: a package name that is not blank, or installed "bundled".
bool is_plugin_skill(const SkillListItem& item);

// Built in for the page and the hidden list: source "builtin" or installed
// "bundled"; never hidden.
bool is_builtin_skill(const SkillListItem& item);

// `plugins.entries` holds exactly that id, or `plugins.allow` exactly that
// string.
bool is_configured_plugin_skill(const Json& document, std::string_view id);

// `plugins.allow` when it is an array that names plug-ins, else none. OpenClaw
// reads a missing or empty list as "load every plug-in", so an id is only
// ever added to a list that already names some: a list made up of one id
// would shut out all the others.
Json* plugin_allow_list(Json& plugins);

// Makes `skills.entries` exist as an object. Refuses ("skills 配置格式无效",
// "skills.entries 配置格式无效") a step of another type instead of replacing it.
Status ensure_skill_entries(Json& document);

// Removes the id (exactly) from `plugins.entries`, `plugins.installs`,
// `plugins.allow`, `plugins.deny` and the `memory` and `contextEngine` slots;
// true when anything was removed. Members of other types stay, and so does a
// `plugins.allow` that would be left empty (read as "load every plug-in").
// Callers decide first that the id is no plug-in (skill_plugin_names.h).
bool remove_skill_plugin_refs(Json& document, std::string_view id);

// Removes `skills.entries.<id>`; true when it was there.
bool remove_skill_entry(Json& document, std::string_view id);

// The slugs of the string elements of `skills.hiddenSkillIds` of the manager
// settings, empty slugs left out.
std::set<std::string> hidden_skill_slugs(const Json& manager_settings);

// Adds (hidden) or removes the slug of `id` in `skills.hiddenSkillIds` of the
// manager settings, under CONFIG_WRITE_LOCK (taken here; callers must not
// hold it). An id without a slug changes nothing.
Status set_skill_hidden(std::string_view id, bool hidden);

// The string elements of `skills.pluginEntryIds` of the manager settings:
// the exact ids under which the manager itself wrote plug-in places for a
// skill (install_skill switches the installed package on under the skill's
// id, which need not be the package's plug-in id).
std::set<std::string> recorded_plugin_entry_ids(const Json& manager_settings);

// Adds (recorded) or removes the ids in `skills.pluginEntryIds` of the
// manager settings, under CONFIG_WRITE_LOCK (taken here; callers must not
// hold it). Nothing is written when the list would not change.
Status record_plugin_entry_ids(std::span<const std::string> ids, bool recorded);

}  // namespace qm::commands::skills
