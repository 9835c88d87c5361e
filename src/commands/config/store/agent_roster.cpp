/*
 * Turns the agents part of the configuration document into one list and derives each agent's id,
 * default flag, workspace and state folders. Agents may be stored keyed by id or as a list;
 * roster_entries brings both to one shape, read_agent_roster drops unsafe ids and guarantees a
 * main and a default, and the lookups by id build on that. Workspaces follow a separate ownership
 * rule that reads the document directly. No result is cached: each call works from the document it
 * is given.
 */
#include "commands/config/store/agent_roster.h"

#include <algorithm>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

bool marked_default(const Json& entry) {
  // Only a JSON boolean true counts; the string "true" or the number 1 does not.
  const Json* flag = find_member(entry, "default");
  return flag && flag->is_boolean() && flag->get<bool>();
}

// The one entry of a keyed roster marked with the legacy `default: true`.
std::optional<std::string> legacy_default_in_entries(const Json& entries) {
  std::optional<std::string> marked;
  for (const auto& [id, value] : entries.items()) {
    if (!marked_default(value)) continue;
    // Two marks contradict each other, so neither wins and the caller sees no default.
    if (marked) return std::nullopt;
    marked = id;
  }
  return marked;
}

// The entries of the document, each with its `id` (and for the keyed form
// its `default`), in list order.
std::vector<Json> roster_entries(const Json& document) {
  std::vector<Json> entries;
  const Json* keyed = find_value(document, "/agents/entries");
  // A keyed object wins over a list even when it is empty; the list is read only when the keyed
  // form is absent or no object.
  if (keyed && keyed->is_object()) {
    auto owner = keyed_default_agent(document);
    for (const auto& [id, value] : keyed->items()) {
      Json entry = value.is_object() ? value : Json::object();
      entry["id"] = id;
      // The stored flag goes first, so that keyed_default_agent alone decides: with system agent
      // "b" and `default: true` on "a", only "b" comes out marked.
      entry.erase("default");
      if (owner && *owner == id) entry["default"] = true;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  const Json* list = find_value(document, "/agents/list");
  if (list && list->is_array()) entries.assign(list->begin(), list->end());
  return entries;
}

// The "main" the roster shows while it holds none, in the default workspace
// of the document.
Json builtin_main_entry(const Json& document) {
  const Json* workspace = find_value(document, "/agents/defaults/workspace");
  std::string path = workspace && workspace->is_string()
                         ? normalize_workspace_path(workspace->get<std::string>())
                         : path_text(default_workspace_dir());
  // With a workspace set here, agent_workspace_of takes it as the entry's own, so this main gets
  // the shared folder whoever workspace_owner names.
  return {{"id", "main"}, {"workspace", path}};
}

// <state>/agents/<id>/<leaf>, for a safe id only; the joined path is checked
// once more to lie below <state>/agents.
Result<fs::path> agent_state_folder(std::string_view id, std::string_view leaf) {
  QM_TRY_STATUS(check_agent_id(id));
  auto root = (shell::openclaw_state_dir() / "agents").lexically_normal();
  auto folder = (root / fs::path(std::string(id)) / fs::path(std::string(leaf))).lexically_normal();
  auto relative = folder.lexically_relative(root);
  // The check is lexical: it neither touches the disk nor resolves links. For id "a" and leaf
  // "agent" the relative path is "a/agent"; a first part of ".." or "." means the folder is
  // outside the root or the root itself.
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
    return fail("Agent ID 无效: {}", json_string_literal(id));
  return folder;
}

}  // namespace

bool is_safe_agent_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 3 keeps the NUL in the searched set; built from the literal alone, the
  // view would end before it.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Status check_agent_id(std::string_view id) {
  if (!is_safe_agent_id(id)) return fail("Agent ID 无效: {}", json_string_literal(id));
  return ok();
}

RosterAgent roster_agent_of(const Json& document, const Json& entry) {
  RosterAgent agent;
  agent.id = string_member(entry, "id").value_or("main");
  const Json* identity = find_member(entry, "identity");
  auto name = identity ? string_member(*identity, "name") : std::nullopt;
  // "main" without a name of its own keeps the name the page showed for it
  // before the roster held it.
  agent.name = name.value_or(agent.id == "main" ? "主智能体" : agent.id);
  agent.workspace = agent_workspace_of(document, entry);
  agent.agent_dir = string_member(entry, "agentDir");
  agent.is_default = marked_default(entry);
  agent.entry = entry;
  return agent;
}

std::optional<std::string> keyed_default_agent(const Json& document) {
  const Json* keyed = find_value(document, "/agents/entries");
  if (!keyed || !keyed->is_object()) return std::nullopt;
  const Json* system_agent = find_value(document, "/agents/defaults/systemAgent/agentId");
  // The id is returned without a look at whether such an entry exists. If none does, no entry is
  // marked and read_agent_roster makes main the default.
  if (system_agent && system_agent->is_string()) return system_agent->get<std::string>();
  return legacy_default_in_entries(*keyed);
}

std::vector<RosterAgent> read_agent_roster(const Json& document) {
  std::vector<RosterAgent> agents;
  for (const auto& entry : roster_entries(document)) {
    auto agent = roster_agent_of(document, entry);
    if (!is_safe_agent_id(agent.id)) {
      log::get(log::kConfig)
          .warn("[Agent 管理] 跳过 ID 无效的 Agent: {}", json_string_literal(agent.id));
      continue;
    }
    agents.push_back(std::move(agent));
  }
  auto is_main = [](const RosterAgent& agent) { return agent.id == "main"; };
  // Main has to be in place before the default is settled below. A roster of only "b", marked
  // default, becomes main, b, with b still the default.
  if (std::ranges::none_of(agents, is_main)) {
    auto builtin = roster_agent_of(document, builtin_main_entry(document));
    builtin.stored = false;
    agents.insert(agents.begin(), std::move(builtin));
  }
  // The step above ensures that find_if has a main to return, so its result can be dereferenced. A
  // list with several marks keeps them all, and default_agent_id takes the first.
  if (std::ranges::none_of(agents, &RosterAgent::is_default))
    std::ranges::find_if(agents, is_main)->is_default = true;
  return agents;
}

std::string default_agent_id(const Json& document) {
  auto agents = read_agent_roster(document);
  auto found = std::ranges::find_if(agents, &RosterAgent::is_default);
  return found != agents.end() ? found->id : std::string("main");
}

std::vector<std::string> list_agent_ids(const Json& document) {
  std::vector<std::string> ids{"main"};
  for (auto& agent : read_agent_roster(document)) ids.push_back(std::move(agent.id));
  // Sorting brings equal ids together, which unique needs, as it drops only adjacent repeats. The
  // seeded "main" thus merges with the roster's own.
  std::ranges::sort(ids);
  auto [first, last] = std::ranges::unique(ids);
  ids.erase(first, last);
  return ids;
}

fs::path default_workspace_dir() {
  return shell::openclaw_state_dir() / "workspace";
}

fs::path agent_workspace_dir(const Json& document, std::string_view id) {
  for (auto& agent : read_agent_roster(document))
    if (agent.id == id) return fs::path(std::move(agent.workspace));
  // An id the roster does not hold, such as an agent about to be created, gets the folder an entry
  // with only that id would have.
  return fs::path(agent_workspace_of(document, Json{{"id", id}}));
}

// Gives the form of an id used in workspace folder names and ownership comparisons. "My_Bot" only
// needs lower-casing to "my_bot"; "Sales Team!!" becomes "sales-team-" and then "sales-team". Only
// ASCII letters are lowered, and bytes beyond ASCII count as other characters, so an id wholly in
// Chinese shrinks to one dash and ends as "main".
std::string openclaw_agent_key(std::string_view id) {
  auto trimmed = trim(id);
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::string lower;
  for (char c : trimmed) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  bool valid = !lower.empty() && lower.size() <= 64 && word(lower.front()) &&
               std::ranges::all_of(lower, [&](char c) { return word(c) || c == '_' || c == '-'; });
  if (valid) return lower;
  // Each run of other characters becomes one "-"; the dashes at either end go
  // before the cut to 64, as OpenClaw does it.
  std::string key;
  bool in_run = false;
  for (char c : lower) {
    bool kept = word(c) || c == '_' || c == '-';
    if (kept)
      key += c;
    else if (!in_run)
      key += '-';
    in_run = !kept;
  }
  auto first = key.find_first_not_of('-');
  if (first == std::string::npos) return "main";
  return key.substr(first, key.find_last_not_of('-') - first + 1).substr(0, 64);
}

// Names, as a key and not a raw id, the agent that gets the shared workspace itself. It reads the
// document directly because read_agent_roster computes workspaces through this function, and
// calling it here would recurse without end.
std::optional<std::string> workspace_owner(const Json& document) {
  const Json* keyed = find_value(document, "/agents/entries");
  if (keyed && keyed->is_object()) {
    std::vector<std::string> ids;
    std::vector<std::string> marked;
    for (const auto& [id, value] : keyed->items()) {
      if (!value.is_object()) continue;
      ids.push_back(id);
      if (auto flag = value.find("default"); flag != value.end() && *flag == true)
        marked.push_back(id);
    }
    const Json* ownership = find_value(document, "/agents/ownership");
    bool explicit_owners = ownership && *ownership == "explicit";
    // A single mark decides unless ownership is "explicit"; after that only a sole entry can own
    // the workspace. Two entries without a mark give no owner.
    if (!explicit_owners && marked.size() == 1) return openclaw_agent_key(marked.front());
    if (ids.size() == 1) return openclaw_agent_key(ids.front());
    return std::nullopt;
  }
  const Json* list = find_value(document, "/agents/list");
  if (!list || !list->is_array()) return "main";
  const Json* chosen = nullptr;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    // The first object entry stands in until a marked one is met, which ends the search.
    if (!chosen) chosen = &entry;
    if (marked_default(entry)) {
      chosen = &entry;
      break;
    }
  }
  if (!chosen) return "main";
  return openclaw_agent_key(string_member(*chosen, "id").value_or("main"));
}

std::string agent_workspace_of(const Json& document, const Json& entry) {
  if (auto own = string_member(entry, "workspace"); own && !trim(*own).empty())
    return normalize_workspace_path(*own);
  auto key = openclaw_agent_key(string_member(entry, "id").value_or("main"));
  const Json* defaults = find_value(document, "/agents/defaults/workspace");
  bool has_defaults =
      defaults && defaults->is_string() && !trim(defaults->get_ref<const std::string&>()).empty();
  // Both sides are keys, so "Main" and "main" match. Without an owner the comparison is false for
  // each agent, and none gets the shared folder itself.
  if (workspace_owner(document) == key)
    return has_defaults ? normalize_workspace_path(defaults->get_ref<const std::string&>())
                        : path_text(default_workspace_dir());
  // For a non-owner "Sales Team", a default of "/srv/ws" gives "/srv/ws/sales-team"; with no
  // default it is "workspace-sales-team" in the state folder.
  if (has_defaults)
    return path_text(fs::path(normalize_workspace_path(defaults->get_ref<const std::string&>())) /
                     key);
  return path_text(shell::openclaw_state_dir() / ("workspace-" + key));
}

Result<fs::path> default_agent_dir(std::string_view id) {
  return agent_state_folder(id, "agent");
}

Result<fs::path> agent_sessions_dir(std::string_view id) {
  return agent_state_folder(id, "sessions");
}

std::string normalize_workspace_path(std::string_view text) {
  auto trimmed = trim(text);
  if (trimmed.empty()) return path_text(default_workspace_dir());
  std::string slashed(trimmed);
  std::ranges::replace(slashed, '\\', '/');
  // Any path with this ending means the current state folder's workspace, whatever home it was
  // written for. The slashed copy serves only this comparison, so a Windows-style spelling matches
  // too, while the expansion below gets the text with its own separators.
  if (slashed == "workspace" || slashed.ends_with("/.openclaw/workspace"))
    return path_text(default_workspace_dir());
  auto expanded = shell::expand_user_path(trimmed);
  return path_text(expanded ? *expanded : default_workspace_dir());
}

Result<fs::path> resolve_agent_dir(const Json& document, std::string_view id) {
  QM_TRY_STATUS(check_agent_id(id));
  for (const auto& agent : read_agent_roster(document)) {
    if (agent.id != id) continue;
    // A configured agentDir is used as expanded and may lie outside the state folder. When it is
    // absent or cannot be expanded, or the roster lacks the id, the standard folder is used.
    if (agent.agent_dir)
      if (auto expanded = shell::expand_user_path(*agent.agent_dir)) return *expanded;
    break;
  }
  return default_agent_dir(id);
}

}  // namespace qm::commands::config
