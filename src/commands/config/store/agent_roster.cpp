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
  const Json* flag = find_member(entry, "default");
  return flag && flag->is_boolean() && flag->get<bool>();
}

// The one entry of a keyed roster marked with the legacy `default: true`.
std::optional<std::string> legacy_default_in_entries(const Json& entries) {
  std::optional<std::string> marked;
  for (const auto& [id, value] : entries.items()) {
    if (!marked_default(value)) continue;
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
  if (keyed && keyed->is_object()) {
    auto owner = keyed_default_agent(document);
    for (const auto& [id, value] : keyed->items()) {
      Json entry = value.is_object() ? value : Json::object();
      entry["id"] = id;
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
  return {{"id", "main"}, {"workspace", path}};
}

// <state>/agents/<id>/<leaf>, for a safe id only; the joined path is checked
// once more to lie below <state>/agents.
Result<fs::path> agent_state_folder(std::string_view id, std::string_view leaf) {
  QM_TRY_STATUS(check_agent_id(id));
  auto root = (shell::openclaw_state_dir() / "agents").lexically_normal();
  auto folder = (root / fs::path(std::string(id)) / fs::path(std::string(leaf))).lexically_normal();
  auto relative = folder.lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
    return fail("Agent ID 无效: {}", json_string_literal(id));
  return folder;
}

}  // namespace

bool is_safe_agent_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Status check_agent_id(std::string_view id) {
  if (!is_safe_agent_id(id)) return fail("Agent ID 无效: {}", json_string_literal(id));
  return ok();
}

RosterAgent roster_agent_of(const Json& entry) {
  RosterAgent agent;
  agent.id = string_member(entry, "id").value_or("main");
  const Json* identity = find_member(entry, "identity");
  auto name = identity ? string_member(*identity, "name") : std::nullopt;
  // "main" without a name of its own keeps the name the page showed for it
  // before the roster held it.
  agent.name = name.value_or(agent.id == "main" ? "主智能体" : agent.id);
  auto workspace = string_member(entry, "workspace");
  agent.workspace =
      workspace ? normalize_workspace_path(*workspace) : path_text(default_workspace_dir());
  agent.agent_dir = string_member(entry, "agentDir");
  agent.is_default = marked_default(entry);
  agent.entry = entry;
  return agent;
}

std::optional<std::string> keyed_default_agent(const Json& document) {
  const Json* keyed = find_value(document, "/agents/entries");
  if (!keyed || !keyed->is_object()) return std::nullopt;
  const Json* system_agent = find_value(document, "/agents/defaults/systemAgent/agentId");
  if (system_agent && system_agent->is_string()) return system_agent->get<std::string>();
  return legacy_default_in_entries(*keyed);
}

std::vector<RosterAgent> read_agent_roster(const Json& document) {
  std::vector<RosterAgent> agents;
  for (const auto& entry : roster_entries(document)) {
    auto agent = roster_agent_of(entry);
    if (!is_safe_agent_id(agent.id)) {
      log::get(log::kConfig)
          .warn("[Agent 管理] 跳过 ID 无效的 Agent: {}", json_string_literal(agent.id));
      continue;
    }
    agents.push_back(std::move(agent));
  }
  auto is_main = [](const RosterAgent& agent) { return agent.id == "main"; };
  if (std::ranges::none_of(agents, is_main)) {
    auto builtin = roster_agent_of(builtin_main_entry(document));
    builtin.stored = false;
    agents.insert(agents.begin(), std::move(builtin));
  }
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
  std::ranges::sort(ids);
  auto [first, last] = std::ranges::unique(ids);
  ids.erase(first, last);
  return ids;
}

fs::path default_workspace_dir() {
  return shell::openclaw_state_dir() / "workspace";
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
  if (slashed == "workspace" || slashed.ends_with("/.openclaw/workspace"))
    return path_text(default_workspace_dir());
  auto expanded = shell::expand_user_path(trimmed);
  return path_text(expanded ? *expanded : default_workspace_dir());
}

Result<fs::path> resolve_agent_dir(const Json& document, std::string_view id) {
  QM_TRY_STATUS(check_agent_id(id));
  for (const auto& agent : read_agent_roster(document)) {
    if (agent.id != id) continue;
    if (agent.agent_dir)
      if (auto expanded = shell::expand_user_path(*agent.agent_dir)) return *expanded;
    break;
  }
  return default_agent_dir(id);
}

}  // namespace qm::commands::config
