#include "commands/agents/agent_rules.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/file_tree.h"
#include "utils/shell/locations.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

const Json* at_path(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* step = &value;
  for (auto key : path) {
    step = member(*step, key);
    if (!step) return nullptr;
  }
  return step;
}

std::optional<std::string> string_at(const Json& value, std::string_view key) {
  const Json* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An object member as an object: anything else reads as an empty one.
const Json& object_member(const Json& value, std::string_view key) {
  static const Json empty = Json::object();
  const Json* found = member(value, key);
  return found && found->is_object() ? *found : empty;
}

std::vector<std::string> strings_at(const Json& value, std::string_view key) {
  std::vector<std::string> strings;
  const Json* found = member(value, key);
  if (!found || !found->is_array()) return strings;
  for (const auto& item : *found)
    if (item.is_string()) strings.push_back(item.get<std::string>());
  return strings;
}

// The iterator step over the document's bindings: from `position`, the next
// element routed to `id`, and the position after it.
std::optional<std::pair<AgentBinding, std::size_t>> next_agent_binding_of(
    std::span<const Json> bindings, std::size_t position, std::string_view id) {
  for (; position < bindings.size(); ++position) {
    const Json& binding = bindings[position];
    auto agent = string_at(binding, "agentId");
    if (!agent || *agent != id) continue;
    const Json* match = member(binding, "match");
    if (!match || !match->is_object()) continue;
    auto channel = string_at(*match, "channel");
    if (!channel) continue;
    return std::pair{AgentBinding{*channel, string_at(*match, "accountId")}, position + 1};
  }
  return std::nullopt;
}

std::span<const Json> document_bindings(const Json& document) {
  const Json* bindings = member(document, "bindings");
  if (!bindings || !bindings->is_array()) return {};
  const auto& array = bindings->get_ref<const Json::array_t&>();
  return {array.data(), array.size()};
}

// The entries of the document, each with its `id` (and for the keyed form
// its `default`), in list order.
std::vector<Json> agent_entries(const Json& document) {
  std::vector<Json> entries;
  const Json* keyed = at_path(document, {"agents", "entries"});
  if (keyed && keyed->is_object()) {
    const Json* system_agent = at_path(document, {"agents", "defaults", "systemAgent", "agentId"});
    for (const auto& [id, value] : keyed->items()) {
      Json entry = value.is_object() ? value : Json::object();
      entry["id"] = id;
      entry.erase("default");
      if (system_agent && system_agent->is_string() && *system_agent == id) entry["default"] = true;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  const Json* list = at_path(document, {"agents", "list"});
  if (list && list->is_array()) entries.assign(list->begin(), list->end());
  return entries;
}

Json builtin_main_entry(const Json& document) {
  const Json* workspace = at_path(document, {"agents", "defaults", "workspace"});
  std::string path = workspace && workspace->is_string()
                         ? normalize_workspace_path(workspace->get<std::string>())
                         : path_text(default_workspace_dir());
  return {{"id", "main"},
          {"workspace", path},
          {"identity", {{"name", "主智能体"}, {"emoji", "🤖"}, {"theme", "通用智能助手"}}},
          {"subagents", {{"allowAgents", {"*"}}}}};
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

void create_agent_folder(const fs::path& folder, std::string_view label) {
  if (auto created = platform::create_folders(folder); !created)
    logger().warn("[Agent 管理] {}创建失败 {}: {}", label, path_text(folder), created.error());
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

AgentConfig agent_from_config_entry(const Json& entry, std::span<const Json> bindings) {
  AgentConfig agent;
  agent.id = string_at(entry, "id").value_or("main");
  const Json* is_default = member(entry, "default");
  agent.is_default = is_default && is_default->is_boolean() && is_default->get<bool>();
  const Json& identity = object_member(entry, "identity");
  agent.name = string_at(identity, "name").value_or(agent.id);
  agent.emoji = string_at(identity, "emoji").value_or("🤖");
  agent.theme = string_at(identity, "theme");
  auto workspace = string_at(entry, "workspace");
  agent.workspace =
      workspace ? normalize_workspace_path(*workspace) : path_text(default_workspace_dir());
  agent.agent_dir = string_at(entry, "agentDir");
  if (const Json* model = member(entry, "model"); model && model->is_object())
    agent.model = string_at(*model, "primary");
  else if (model && model->is_string())
    agent.model = model->get<std::string>();
  agent.sandbox_mode = string_at(object_member(entry, "sandbox"), "mode").value_or("off");
  const Json& tools = object_member(entry, "tools");
  agent.tools_profile = string_at(tools, "profile");
  agent.tools_allow = strings_at(tools, "allow");
  agent.tools_deny = strings_at(tools, "deny");
  agent.mention_patterns = strings_at(object_member(entry, "groupChat"), "mentionPatterns");
  agent.subagent_allow = strings_at(object_member(entry, "subagents"), "allowAgents");
  std::size_t position = 0;
  while (auto next = next_agent_binding_of(bindings, position, agent.id)) {
    agent.bindings.push_back(std::move(next->first));
    position = next->second;
  }
  return agent;
}

std::vector<AgentConfig> list_agents(const Json& document) {
  auto bindings = document_bindings(document);
  std::vector<AgentConfig> agents;
  for (const auto& entry : agent_entries(document)) {
    auto agent = agent_from_config_entry(entry, bindings);
    if (!is_safe_agent_id(agent.id)) {
      logger().warn("[Agent 管理] 跳过 ID 无效的 Agent: {}", json_string_literal(agent.id));
      continue;
    }
    agents.push_back(std::move(agent));
  }
  auto is_main = [](const AgentConfig& agent) { return agent.id == "main"; };
  if (std::ranges::none_of(agents, is_main))
    agents.insert(agents.begin(), agent_from_config_entry(builtin_main_entry(document), bindings));
  if (std::ranges::none_of(agents, &AgentConfig::is_default)) {
    auto main = std::ranges::find_if(agents, is_main);
    (main != agents.end() ? *main : agents.front()).is_default = true;
  }
  return agents;
}

std::vector<std::string> list_agent_ids(const Json& document) {
  std::vector<std::string> ids{"main"};
  for (auto& agent : list_agents(document)) ids.push_back(std::move(agent.id));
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
  for (const auto& agent : list_agents(document)) {
    if (agent.id != id) continue;
    if (agent.agent_dir)
      if (auto expanded = shell::expand_user_path(*agent.agent_dir)) return *expanded;
    break;
  }
  return default_agent_dir(id);
}

void ensure_agent_dirs(const AgentConfig& agent) {
  create_agent_folder(fs::path(normalize_workspace_path(agent.workspace)), "工作空间目录");
  if (!is_safe_agent_id(agent.id)) {
    logger().warn("[Agent 管理] 跳过 ID 无效的 Agent 目录: {}", json_string_literal(agent.id));
    return;
  }
  std::optional<fs::path> agent_folder;
  if (agent.agent_dir) agent_folder = shell::expand_user_path(*agent.agent_dir);
  if (!agent_folder) agent_folder = *default_agent_dir(agent.id);
  create_agent_folder(*agent_folder, "Agent 目录");
  create_agent_folder(*agent_sessions_dir(agent.id), "会话目录");
}

}  // namespace qm::commands::agents
