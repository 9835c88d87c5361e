/*
 * Sorts skill ids and sources into the classes the skill commands work with, and edits two kinds
 * of JSON document. The OpenClaw document is changed in memory and its caller saves it; the
 * manager settings are loaded, changed and written by the two setters themselves, which hold the
 * config write lock from read to write so that no other holder's change is lost in between.
 * Lookups go through `member`, which answers null for a missing step or one inside a non-object,
 * so readers and removers treat a malformed document as one without the entry.
 */
#include "commands/skills/skill_rules.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/manager_settings.h"
#include "commands/config/store/object_at.h"

namespace qm::commands::skills {
namespace {

// Written as plain ranges so that neither the locale nor the sign of `char` matters: a byte of a
// multi-byte UTF-8 character is in none of them.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](auto prefix) { return text.starts_with(prefix); });
}

// Removes every element that is exactly the string; true when one was there.
bool drop_string(Json& list, std::string_view value) {
  if (!list.is_array()) return false;
  auto before = list.size();
  Json kept = Json::array();
  // Elements are moved out, so `list` holds emptied values until it is replaced below. Numbers,
  // objects and other strings keep their order, and every duplicate of the value goes.
  for (auto& element : list)
    if (!(element.is_string() && element.get_ref<const std::string&>() == value))
      kept.push_back(std::move(element));
  list = std::move(kept);
  return list.size() != before;
}

// OpenClaw reads an empty `plugins.allow` as no restriction at all: a list
// that would lose its last id stays as it is.
bool drop_allowed(Json& allow, std::string_view value) {
  // Works on a copy because drop_string rewrites its argument. Dropping "a" turns ["a", "b"] into
  // ["b"] and answers true; ["a"] or ["a", "a"] would come out empty, so the list stays and the
  // answer is false.
  if (!allow.is_array()) return false;
  auto kept = allow;
  if (!drop_string(kept, value) || kept.empty()) return false;
  allow = std::move(kept);
  return true;
}

// The type is tested first because erasing by key throws on a value that is no object.
bool erase_member(Json& object, std::string_view key) {
  return object.is_object() && object.erase(std::string(key)) > 0;
}

// The pointer leads into `object` itself, so callers edit in place; do not keep it across a change
// that replaces the object.
Json* member(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string skill_slug(std::string_view text) {
  std::string slug;
  // True while the last character written stands for a run of separators, so "a -- b" gives one
  // "-" and not four.
  bool in_separator = false;
  for (char c : text) {
    if (is_ascii_alnum(c)) {
      slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      in_separator = false;
    } else if (!in_separator) {
      // Every byte of a non-ASCII character lands here; the run gives one "-".
      slug.push_back('-');
      in_separator = true;
    }
  }
  // Nothing but separators, or no text at all, gives an empty slug; callers have to treat that as
  // "no id".
  auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return {};
  auto last = slug.find_last_not_of('-');
  // For "-web-search-2-" `first` is 1 and `last` is 12, so 12 characters are kept.
  return slug.substr(first, last - first + 1);
}

std::string skill_source_class(std::string_view source, bool bundled) {
  if (bundled) return "builtin";
  auto trimmed = ascii_lower(trim(source));
  // These exact names come before the word tests: "openclaw-extra" contains "openclaw" and would
  // otherwise be classed "official".
  if (trimmed == "openclaw-bundled" || trimmed == "openclaw-extra") return "builtin";
  auto lower = ascii_lower(source);
  if (lower.contains("bundled")) return "builtin";
  // The order of the word tests decides mixed names: "openclaw-community" is "official", since
  // "openclaw" is looked for before "community". A blank source falls through to "custom".
  if (lower.contains("official") || lower.contains("openclaw")) return "official";
  if (lower.contains("community") || lower.contains("clawhub")) return "community";
  return "custom";
}

std::optional<std::string> skill_install_mode(std::string_view source, bool bundled,
                                              std::optional<std::string_view> path) {
  if (bundled) return "bundled";
  // The source outranks the path: "openclaw-workspace" is "local" even when no path is given.
  auto lower = ascii_lower(trim(source));
  if (lower.contains("workspace") || lower.contains("local")) return "local";
  if (!path) return std::nullopt;
  auto trimmed = trim(*path);
  if (trimmed.empty()) return std::nullopt;
  // Recognises a path by its form alone, without touching the disk: "/opt/x", "~/x" and "C:\x" are
  // local, while a bare "x/y" gives none.
  if (starts_with_any(trimmed, {"file://", "/"}) || trimmed.contains(":\\") ||
      (trimmed.size() > 1 && starts_with_any(trimmed, {"~/", ".\\", "./"})))
    return "local";
  return std::nullopt;
}

// An item installed "bundled" satisfies this test and is_builtin_skill alike, so the two do not
// exclude each other.
bool is_plugin_skill(const SkillListItem& item) {
  return (item.package_name && !trim(*item.package_name).empty()) || item.install_mode == "bundled";
}

bool is_builtin_skill(const SkillListItem& item) {
  return item.source == "builtin" || item.install_mode == "bundled";
}

bool is_configured_plugin_skill(const Json& document, std::string_view id) {
  const auto* plugins = member(document, "plugins");
  if (!plugins) return false;
  const auto* entries = member(*plugins, "entries");
  // The key alone counts; an entry that says `enabled: false` still makes the id a configured
  // plug-in.
  if (entries && entries->is_object() && entries->contains(id)) return true;
  const auto* allow = member(*plugins, "allow");
  return allow && allow->is_array() && std::ranges::any_of(*allow, [&](const Json& element) {
           return element.is_string() && element.get_ref<const std::string&>() == id;
         });
}

Json* plugin_allow_list(Json& plugins) {
  if (!plugins.is_object()) return nullptr;
  auto allow = plugins.find("allow");
  // The answer points into `plugins`, so put_skill_settings can append to the list or replace it
  // in place. A missing list is not created here.
  if (allow == plugins.end() || !allow->is_array() || allow->empty()) return nullptr;
  return &*allow;
}

Status ensure_skill_entries(Json& document) {
  // Called for its effect on the document; the pointer it answers is dropped, as the caller asks
  // again with the skill's id added to the path.
  QM_TRY(config::object_at(document, {"skills", "entries"}));
  return ok();
}

bool remove_skill_plugin_refs(Json& document, std::string_view id) {
  auto* plugins = member(document, "plugins");
  if (!plugins) return false;
  bool removed = false;
  // `|=` keeps going after a hit, so each place is cleaned and not just the first that names the
  // id.
  if (auto* entries = member(*plugins, "entries")) removed |= erase_member(*entries, id);
  if (auto* installs = member(*plugins, "installs")) removed |= erase_member(*installs, id);
  if (auto* allow = member(*plugins, "allow")) removed |= drop_allowed(*allow, id);
  if (auto* deny = member(*plugins, "deny")) removed |= drop_string(*deny, id);
  if (auto* slots = member(*plugins, "slots"); slots && slots->is_object()) {
    // A slot holds the plug-in's id as its value, so the slot's own key is erased: {"memory": "x"}
    // becomes {} for the id "x". Slots of other names stay, even when they hold the id.
    for (std::string_view slot : std::array<std::string_view, 2>{"memory", "contextEngine"}) {
      auto* value = member(*slots, slot);
      if (value && value->is_string() && value->get_ref<const std::string&>() == id)
        removed |= erase_member(*slots, slot);
    }
  }
  return removed;
}

bool remove_skill_entry(Json& document, std::string_view id) {
  auto* skills = member(document, "skills");
  if (!skills) return false;
  auto* entries = member(*skills, "entries");
  // An `entries` object that loses its last member stays in the document as an empty object.
  return entries && erase_member(*entries, id);
}

std::set<std::string> hidden_skill_slugs(const Json& manager_settings) {
  std::set<std::string> slugs;
  const auto* skills = member(manager_settings, "skills");
  const auto* ids = skills ? member(*skills, "hiddenSkillIds") : nullptr;
  if (!ids || !ids->is_array()) return slugs;
  for (const auto& element : *ids) {
    if (!element.is_string()) continue;
    // Slugs are made on reading, so "Web Search" and "web-search" in the list count once; look ids
    // up by their slug too.
    auto slug = skill_slug(element.get_ref<const std::string&>());
    if (!slug.empty()) slugs.insert(std::move(slug));
  }
  return slugs;
}

Status set_skill_hidden(std::string_view id, bool hidden) {
  auto key = skill_slug(id);
  if (key.empty()) return ok();
  auto guard = config::lock_config_write();
  auto settings = QM_TRY(config::read_manager_settings());
  // The list is the manager's own: a value of another type holds nothing the
  // user could lose.
  if (!settings["skills"].is_object()) settings["skills"] = Json::object();
  auto& ids = settings["skills"]["hiddenSkillIds"];
  if (!ids.is_array()) ids = Json::array();
  // Each spelling of the slug is dropped before it is added once, so hiding twice leaves one
  // element. With ["Web Search", "a"], hiding "web-search" gives ["a", "web-search"] and showing
  // it gives ["a"].
  Json kept = Json::array();
  for (auto& element : ids)
    if (!(element.is_string() && skill_slug(element.get_ref<const std::string&>()) == key))
      kept.push_back(std::move(element));
  if (hidden) kept.push_back(key);
  ids = std::move(kept);
  return config::write_manager_settings(settings);
}

std::set<std::string> recorded_plugin_entry_ids(const Json& manager_settings) {
  std::set<std::string> ids;
  const auto* skills = member(manager_settings, "skills");
  const auto* listed = skills ? member(*skills, "pluginEntryIds") : nullptr;
  if (!listed || !listed->is_array()) return ids;
  // Ids are taken as written, without a slug, because they are compared with exact keys.
  for (const auto& element : *listed)
    if (element.is_string()) ids.insert(element.get<std::string>());
  return ids;
}

Status record_plugin_entry_ids(std::span<const std::string> ids, bool recorded) {
  if (ids.empty()) return ok();
  auto guard = config::lock_config_write();
  auto settings = QM_TRY(config::read_manager_settings());
  const auto* skills = member(settings, "skills");
  const auto* listed = skills ? member(*skills, "pluginEntryIds") : nullptr;
  // A copy, so `settings` stays as read until a change is certain, and the list outlives a
  // replaced `skills` value below.
  Json kept = listed && listed->is_array() ? *listed : Json::array();
  bool changed = false;
  for (const auto& id : ids) {
    // Looked up afresh for each id, since `kept` changes in the loop: recording "a" twice in one
    // call adds it once.
    bool present = std::ranges::find(kept, Json(id)) != kept.end();
    if (recorded && !present) {
      kept.push_back(id);
      changed = true;
    } else if (!recorded && present) {
      drop_string(kept, id);
      changed = true;
    }
  }
  if (!changed) return ok();
  // The list is the manager's own, as the hidden list is.
  if (!settings["skills"].is_object()) settings["skills"] = Json::object();
  settings["skills"]["pluginEntryIds"] = std::move(kept);
  return config::write_manager_settings(settings);
}

}  // namespace qm::commands::skills
