#include "commands/agents/agent_rules.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/object_at.h"
#include "platform/file_tree.h"
#include "utils/shell/locations.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

// The role the page shows for "main" while it has no identity of its own.
constexpr std::string_view kMainTheme = "通用智能助手";

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// An object member as an object: anything else reads as an empty one.
const Json& object_member(const Json& value, std::string_view key) {
  static const Json empty = Json::object();
  const Json* found = find_member(value, key);
  return found && found->is_object() ? *found : empty;
}

std::vector<std::string> strings_at(const Json& value, std::string_view key) {
  std::vector<std::string> strings;
  const Json* found = find_member(value, key);
  if (!found || !found->is_array()) return strings;
  for (const auto& item : *found)
    if (item.is_string()) strings.push_back(item.get<std::string>());
  return strings;
}

bool is_route_binding(const Json& binding) {
  const Json* type = find_member(binding, "type");
  return !type || !type->is_string() || *type == "route";
}

// The channel account a binding routes as a whole: a route binding whose
// `match` names a channel and at most an account. Anything narrower (a peer,
// guild, team or roles) or of another type is no account route.
std::optional<AgentBinding> account_route_of(const Json& binding) {
  if (!binding.is_object() || !is_route_binding(binding)) return std::nullopt;
  const Json* match = find_member(binding, "match");
  if (!match || !match->is_object()) return std::nullopt;
  auto channel = string_member(*match, "channel");
  if (!channel) return std::nullopt;
  for (const auto& [key, value] : match->items())
    if (key != "channel" && key != "accountId") return std::nullopt;
  return AgentBinding{*channel, string_member(*match, "accountId")};
}

std::optional<std::string> account_route_key(const Json& binding) {
  auto route = account_route_of(binding);
  if (!route) return std::nullopt;
  return binding_route_key(route->channel, route->account_id
                                               ? std::optional<std::string_view>(*route->account_id)
                                               : std::nullopt);
}

bool names_agent(const Json& binding, std::string_view id) {
  auto agent = string_member(binding, "agentId");
  return agent && *agent == id;
}

// The iterator step over the document's bindings: from `position`, the next
// account route of `id`, and the position after it.
std::optional<std::pair<AgentBinding, std::size_t>> next_agent_binding_of(
    std::span<const Json> bindings, std::size_t position, std::string_view id) {
  for (; position < bindings.size(); ++position) {
    const Json& binding = bindings[position];
    if (!names_agent(binding, id)) continue;
    if (auto route = account_route_of(binding)) return std::pair{*route, position + 1};
  }
  return std::nullopt;
}

std::span<const Json> document_bindings(const Json& document) {
  const Json* bindings = find_member(document, "bindings");
  if (!bindings || !bindings->is_array()) return {};
  const auto& array = bindings->get_ref<const Json::array_t&>();
  return {array.data(), array.size()};
}

void create_agent_folder(const fs::path& folder, std::string_view label) {
  if (auto created = platform::create_folders(folder); !created)
    logger().warn("[Agent 管理] {}创建失败 {}: {}", label, path_text(folder), created.error());
}

// ---- the roster of the writers -------------------------------------------------

// The `agents` object and its roster: the `agents.list` array or the keyed
// `agents.entries` object.
struct Roster {
  RosterForm form;
  Json* items;
};

// Refuses a document whose agent parts a writer cannot edit, before anything
// changes.
Status check_agent_parts(const Json& document) {
  if (!document.is_object()) return fail(config::invalid_config_format(""));
  auto present = [](const Json* value) { return value && !value->is_null(); };
  if (const Json* agents = find_member(document, "agents"); present(agents)) {
    if (!agents->is_object()) return fail(config::invalid_config_format("agents"));
    const Json* entries = find_member(*agents, "entries");
    if (present(entries) && !entries->is_object())
      return fail(config::invalid_config_format("agents.entries"));
    const Json* list = find_member(*agents, "list");
    if (!present(entries) && present(list) && !list->is_array())
      return fail(config::invalid_config_format("agents.list"));
  }
  if (const Json* bindings = find_member(document, "bindings");
      present(bindings) && !bindings->is_array())
    return fail(config::invalid_config_format("bindings"));
  return ok();
}

bool has_roster(const Json& document) {
  const Json* agents = find_member(document, "agents");
  if (!agents || agents->is_null()) return false;
  if (!agents->is_object()) return true;
  auto present = [&](std::string_view key) {
    const Json* value = find_member(*agents, key);
    return value && !value->is_null();
  };
  return present("entries") || present("list");
}

Result<Roster> writable_roster(Json& document, RosterForm fresh) {
  QM_TRY_STATUS(check_agent_parts(document));
  const Json* present = find_member(document, "agents");
  bool made = !present || present->is_null();
  bool keyed = !has_roster(document) ? fresh == RosterForm::kEntries : false;
  Json* agents = QM_TRY(config::object_at(document, {"agents"}));
  if (made) (*agents)["defaults"] = Json::object();
  if (auto found = agents->find("entries"); found != agents->end()) {
    if (found->is_object()) return Roster{RosterForm::kEntries, &*found};
    agents->erase(found);
  }
  if (keyed) {
    agents->erase("list");
    Json& entries = (*agents)["entries"] = Json::object();
    return Roster{RosterForm::kEntries, &entries};
  }
  Json& list = (*agents)["list"];
  if (list.is_null()) list = Json::array();
  return Roster{RosterForm::kList, &list};
}

bool has_id(const Json& entry, std::string_view id) {
  auto found = string_member(entry, "id");
  return found && *found == id;
}

bool marked_default(const Json& entry) {
  const Json* flag = find_member(entry, "default");
  return flag && flag->is_boolean() && flag->get<bool>();
}

// The list entry that is the default from now on: the only one with `default`.
void mark_default_in_list(Json& list, std::size_t chosen) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object()) continue;
    if (i == chosen)
      list[i]["default"] = true;
    else
      list[i].erase("default");
  }
}

// Keeps exactly one default in the list: the first marked one, else the
// first "main", else the first entry.
void keep_one_default_in_list(Json& list) {
  std::optional<std::size_t> marked, main, first;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object()) continue;
    if (!first) first = i;
    if (!main && has_id(list[i], "main")) main = i;
    if (!marked && marked_default(list[i])) marked = i;
  }
  if (auto chosen = marked ? marked : main ? main : first) mark_default_in_list(list, *chosen);
}

std::optional<std::string> system_agent_of(const Json& document) {
  const Json* owner = find_value(document, "/agents/defaults/systemAgent/agentId");
  if (!owner || !owner->is_string()) return std::nullopt;
  return owner->get<std::string>();
}

// Names the default agent of the keyed form where 2026.9.6 looks for it: the
// system agent, the heartbeat owner (unless a shared heartbeat block without
// an owner, or an agent's own heartbeat, enrols the agents) and the talk
// owner.
Status name_default_in_entries(Json& document, const Json& entries, std::string_view id) {
  Json* system_agent = QM_TRY(config::object_at(document, {"agents", "defaults", "systemAgent"}));
  (*system_agent)["agentId"] = id;
  const Json* heartbeat = find_value(document, "/agents/defaults/heartbeat");
  bool agent_heartbeat = std::ranges::any_of(entries.items(), [](const auto& item) {
    return find_member(item.value(), "heartbeat") != nullptr;
  });
  if ((heartbeat && find_member(*heartbeat, "agentId")) ||
      ((!heartbeat || heartbeat->is_null()) && !agent_heartbeat)) {
    Json* owner = QM_TRY(config::object_at(document, {"agents", "defaults", "heartbeat"}));
    (*owner)["agentId"] = id;
  }
  Json* talk = QM_TRY(config::object_at(document, {"talk"}));
  (*talk)["agentId"] = id;
  return ok();
}

// A keyed roster of two or more agents is an explicit fleet, as 2026.9.6's own
// agent commands write it: only then does the release take the system agent
// for the default (the list's badge, unbound channel routing).
void settle_keyed_ownership(Json& document, const Json& entries) {
  Json& agents = document["agents"];
  if (entries.size() > 1)
    agents["ownership"] = "explicit";
  else
    agents.erase("ownership");
}

bool given(const std::optional<std::string>& text) {
  return text && !trim(*text).empty();
}

// The entry of a new agent, from the record alone.
Json entry_of(const AgentConfig& agent, RosterForm form) {
  Json entry = Json::object();
  if (form == RosterForm::kList) {
    entry["id"] = agent.id;
    if (agent.is_default) entry["default"] = true;
  }
  Json identity = {{"name", agent.name}, {"emoji", agent.emoji}};
  if (given(agent.theme)) identity["theme"] = *agent.theme;
  entry["identity"] = std::move(identity);
  entry["workspace"] = config::normalize_workspace_path(agent.workspace);
  if (given(agent.agent_dir))
    if (auto expanded = shell::expand_user_path(*agent.agent_dir))
      entry["agentDir"] = path_text(*expanded);
  if (given(agent.model)) entry["model"] = *agent.model;
  if (agent.sandbox_mode != "off") entry["sandbox"] = {{"mode", agent.sandbox_mode}};
  if (agent.tools_profile || !agent.tools_allow.empty() || !agent.tools_deny.empty()) {
    Json tools = Json::object();
    if (given(agent.tools_profile)) tools["profile"] = *agent.tools_profile;
    if (!agent.tools_allow.empty()) tools["allow"] = agent.tools_allow;
    if (!agent.tools_deny.empty()) tools["deny"] = agent.tools_deny;
    entry["tools"] = std::move(tools);
  }
  if (!agent.mention_patterns.empty())
    entry["groupChat"] = {{"mentionPatterns", agent.mention_patterns}};
  if (!agent.subagent_allow.empty()) entry["subagents"] = {{"allowAgents", agent.subagent_allow}};
  return entry;
}

// The entry that makes the implicit "main" explicit. Its workspace is the one
// it already works in: in a roster, a "main" without one that is not the only
// agent gets a folder of its own (workspace-main). The text of
// `agents.defaults.workspace` is taken as written, `~` and `${…}` included.
Json written_main_entry(const Json& document, RosterForm form) {
  Json entry = Json::object();
  if (form == RosterForm::kList) entry["id"] = "main";
  const Json* workspace = find_value(document, "/agents/defaults/workspace");
  if (workspace && workspace->is_string() &&
      !trim(workspace->get_ref<const std::string&>()).empty())
    entry["workspace"] = *workspace;
  else
    entry["workspace"] = path_text(config::default_workspace_dir());
  return entry;
}

Result<Roster> ensured_roster(Json& document, RosterForm fresh) {
  auto roster = QM_TRY(writable_roster(document, fresh));
  Json& items = *roster.items;
  if (roster.form == RosterForm::kList) {
    if (std::ranges::none_of(items, [](const Json& entry) { return has_id(entry, "main"); }))
      items.insert(items.begin(), written_main_entry(document, RosterForm::kList));
    keep_one_default_in_list(items);
    return roster;
  }
  if (!items.contains("main")) items["main"] = written_main_entry(document, RosterForm::kEntries);
  auto owner = config::keyed_default_agent(document);
  // The explicit ownership written below refuses any legacy marker, so the
  // marker moves into the system agent.
  for (auto& [id, value] : items.items())
    if (value.is_object()) value.erase("default");
  if (!owner || !items.contains(*owner))
    QM_TRY_STATUS(name_default_in_entries(document, items, "main"));
  else if (!system_agent_of(document))
    QM_TRY_STATUS(name_default_in_entries(document, items, *owner));
  settle_keyed_ownership(document, items);
  return roster;
}

// ---- the modelled fields of a stored entry ---------------------------------------

// The object at `key` of the entry, made (in place of a value of another type,
// which reads as empty) when missing.
Json& object_in(Json& entry, std::string_view key) {
  Json& value = entry[std::string(key)];
  if (!value.is_object()) value = Json::object();
  return value;
}

// Sets or removes one key of a nested object; an object left empty by the
// removal goes with it.
void put_nested(Json& entry, std::string_view parent, std::string_view key,
                std::optional<Json> value) {
  if (value) {
    object_in(entry, parent)[std::string(key)] = std::move(*value);
    return;
  }
  auto found = entry.find(parent);
  if (found == entry.end() || !found->is_object()) return;
  found->erase(std::string(key));
  if (found->empty()) entry.erase(found);
}

std::optional<Json> text_if_given(const std::optional<std::string>& text) {
  if (!given(text)) return std::nullopt;
  return Json(*text);
}

std::optional<Json> list_if_any(const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  return Json(items);
}

bool same_entry_fields(const AgentConfig& read, const AgentConfig& agent) {
  return read.name == agent.name && read.emoji == agent.emoji && read.theme == agent.theme &&
         read.workspace == config::normalize_workspace_path(agent.workspace) &&
         read.agent_dir == agent.agent_dir && read.model == agent.model &&
         read.sandbox_mode == agent.sandbox_mode && read.tools_profile == agent.tools_profile &&
         read.tools_allow == agent.tools_allow && read.tools_deny == agent.tools_deny &&
         read.mention_patterns == agent.mention_patterns &&
         read.subagent_allow == agent.subagent_allow && read.is_default == agent.is_default;
}

// Writes into the stored entry the fields in which the record differs from
// what was read of it, each as a new entry would have it; a cleared field is
// removed. Keys the record does not model, and fields it did not change, keep
// their stored text (a `model` object keeps its fallbacks, `~/…` stays
// unexpanded).
void merge_changed_fields(Json& entry, const AgentConfig& read, const AgentConfig& agent) {
  if (!entry.is_object()) entry = Json::object();
  if (agent.name != read.name) object_in(entry, "identity")["name"] = agent.name;
  if (agent.emoji != read.emoji) object_in(entry, "identity")["emoji"] = agent.emoji;
  if (agent.theme != read.theme) {
    // Without an identity "main" shows its built-in role: cleared, it gets an
    // identity of its own, without a theme, as a new entry would have it.
    if (!given(agent.theme) && !find_member(entry, "identity"))
      entry["identity"] = {{"name", agent.name}, {"emoji", agent.emoji}};
    else
      put_nested(entry, "identity", "theme", text_if_given(agent.theme));
  }
  if (config::normalize_workspace_path(agent.workspace) != read.workspace)
    entry["workspace"] = config::normalize_workspace_path(agent.workspace);
  if (agent.agent_dir != read.agent_dir) {
    std::optional<std::filesystem::path> expanded;
    if (given(agent.agent_dir)) expanded = shell::expand_user_path(*agent.agent_dir);
    if (expanded)
      entry["agentDir"] = path_text(*expanded);
    else
      entry.erase("agentDir");
  }
  if (agent.model != read.model) {
    Json* model = entry.contains("model") ? &entry["model"] : nullptr;
    if (!given(agent.model))
      entry.erase("model");
    else if (model && model->is_object())
      (*model)["primary"] = *agent.model;
    else
      entry["model"] = *agent.model;
  }
  if (agent.sandbox_mode != read.sandbox_mode)
    put_nested(
        entry, "sandbox", "mode",
        agent.sandbox_mode == "off" ? std::nullopt : std::optional<Json>(agent.sandbox_mode));
  if (agent.tools_profile != read.tools_profile)
    put_nested(entry, "tools", "profile", text_if_given(agent.tools_profile));
  if (agent.tools_allow != read.tools_allow)
    put_nested(entry, "tools", "allow", list_if_any(agent.tools_allow));
  if (agent.tools_deny != read.tools_deny)
    put_nested(entry, "tools", "deny", list_if_any(agent.tools_deny));
  if (agent.mention_patterns != read.mention_patterns)
    put_nested(entry, "groupChat", "mentionPatterns", list_if_any(agent.mention_patterns));
  if (agent.subagent_allow != read.subagent_allow)
    put_nested(entry, "subagents", "allowAgents", list_if_any(agent.subagent_allow));
}

// Writes the entry of `agent` (merged into the stored one when `read` is what
// was listed of it) and settles the default.
Status write_entry(Json& document, const AgentConfig& agent, const AgentConfig* read,
                   RosterForm fresh) {
  auto roster = QM_TRY(ensured_roster(document, fresh));
  Json& items = *roster.items;
  if (roster.form == RosterForm::kList) {
    auto found =
        std::ranges::find_if(items, [&](const Json& item) { return has_id(item, agent.id); });
    auto index = static_cast<std::size_t>(found - items.begin());
    if (found == items.end())
      items.push_back(entry_of(agent, roster.form));
    else
      merge_changed_fields(*found, read ? *read : agent_from_config_entry(document, *found, {}),
                           agent);
    if (agent.is_default) {
      mark_default_in_list(items, index);
    } else {
      items[index].erase("default");
      keep_one_default_in_list(items);
    }
    return ok();
  }
  if (auto found = items.find(agent.id); found == items.end())
    items[agent.id] = entry_of(agent, roster.form);
  else
    merge_changed_fields(*found, read ? *read : agent_from_config_entry(document, *found, {}),
                         agent);
  auto owner = system_agent_of(document);
  if (agent.is_default && owner != agent.id)
    QM_TRY_STATUS(name_default_in_entries(document, items, agent.id));
  else if (!agent.is_default && owner == agent.id && agent.id != "main")
    QM_TRY_STATUS(name_default_in_entries(document, items, "main"));
  settle_keyed_ownership(document, items);
  return ok();
}

// Moves the route bindings to the record's channel accounts: only the accounts
// it dropped or added change; see put_agent.
void put_route_bindings(Json& document, const AgentConfig& agent) {
  std::set<std::string, std::less<>> held;
  for (const auto& binding : document_bindings(document))
    if (names_agent(binding, agent.id))
      if (auto key = account_route_key(binding)) held.insert(*key);
  std::set<std::string, std::less<>> claimed;
  for (const auto& binding : agent.bindings)
    if (auto key = binding_route_key(binding.channel, binding.account_id)) claimed.insert(*key);
  if (claimed == held) return;

  Json& bindings = document["bindings"];
  if (bindings.is_null()) bindings = Json::array();
  Json kept = Json::array();
  for (auto& binding : bindings) {
    auto key = account_route_key(binding);
    bool dropped =
        key && (names_agent(binding, agent.id) ? !claimed.contains(*key)
                                               : claimed.contains(*key) && !held.contains(*key));
    if (!dropped) kept.push_back(std::move(binding));
  }
  std::set<std::string, std::less<>> written;
  for (const auto& binding : agent.bindings) {
    auto key = binding_route_key(binding.channel, binding.account_id);
    if (!key || held.contains(*key) || !written.insert(*key).second) continue;
    Json match = {{"channel", binding.channel}};
    if (binding.account_id && !trim(*binding.account_id).empty())
      match["accountId"] = *binding.account_id;
    kept.push_back({{"agentId", agent.id}, {"match", std::move(match)}});
  }
  bindings = std::move(kept);
}

// Removes the id's entries from the roster; the default moves to "main" when
// it was theirs.
Status remove_roster_entry(Json& document, std::string_view id) {
  auto roster = QM_TRY(ensured_roster(document, RosterForm::kList));
  Json& items = *roster.items;
  if (roster.form == RosterForm::kList) {
    Json kept = Json::array();
    for (auto& item : items)
      if (!item.is_object() || !has_id(item, id)) kept.push_back(std::move(item));
    items = std::move(kept);
    keep_one_default_in_list(items);
  } else {
    items.erase(std::string(id));
    auto names = [&](std::string_view pointer) {
      const Json* owner = find_value(document, pointer);
      return owner && owner->is_string() && owner->get_ref<const std::string&>() == id;
    };
    if (names("/agents/defaults/systemAgent/agentId") ||
        names("/agents/defaults/heartbeat/agentId") || names("/talk/agentId")) {
      auto owner = system_agent_of(document);
      bool keeps_owner = owner && *owner != id && items.contains(*owner);
      QM_TRY_STATUS(name_default_in_entries(document, items, keeps_owner ? *owner : "main"));
    }
    settle_keyed_ownership(document, items);
  }
  return ok();
}

// The record of one agent of the roster: what the roster read of its entry,
// the fields only the page shows, and its account routes among `bindings`.
AgentConfig record_of(const config::RosterAgent& read, std::span<const Json> bindings) {
  const Json& entry = read.entry;
  AgentConfig agent;
  agent.id = read.id;
  agent.is_default = read.is_default;
  agent.name = read.name;
  const Json& identity = object_member(entry, "identity");
  agent.emoji = string_member(identity, "emoji").value_or("🤖");
  agent.theme = string_member(identity, "theme");
  // A "main" without an identity of its own (the entry a new agent's save
  // made of the built-in one) keeps the role the page showed for it; an
  // identity written without a theme means the theme was cleared.
  if (read.id == "main" && !find_member(entry, "identity")) agent.theme = kMainTheme;
  agent.workspace = read.workspace;
  agent.agent_dir = read.agent_dir;
  if (const Json* model = find_member(entry, "model"); model && model->is_object())
    agent.model = string_member(*model, "primary");
  else if (model && model->is_string())
    agent.model = model->get<std::string>();
  agent.sandbox_mode = string_member(object_member(entry, "sandbox"), "mode").value_or("off");
  const Json& tools = object_member(entry, "tools");
  agent.tools_profile = string_member(tools, "profile");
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

}  // namespace

AgentConfig agent_from_config_entry(const Json& document, const Json& entry,
                                    std::span<const Json> bindings) {
  return record_of(config::roster_agent_of(document, entry), bindings);
}

std::vector<AgentConfig> list_agents(const Json& document) {
  auto bindings = document_bindings(document);
  std::vector<AgentConfig> agents;
  for (const auto& read : config::read_agent_roster(document)) {
    auto agent = record_of(read, bindings);
    // What the page shows of the built-in main; making it explicit never
    // writes them (written_main_entry).
    if (!read.stored) agent.subagent_allow = {"*"};
    agents.push_back(std::move(agent));
  }
  return agents;
}

void ensure_agent_dirs(const AgentConfig& agent) {
  create_agent_folder(fs::path(config::normalize_workspace_path(agent.workspace)), "工作空间目录");
  if (!config::is_safe_agent_id(agent.id)) {
    logger().warn("[Agent 管理] 跳过 ID 无效的 Agent 目录: {}", json_string_literal(agent.id));
    return;
  }
  std::optional<fs::path> agent_folder;
  if (agent.agent_dir) agent_folder = shell::expand_user_path(*agent.agent_dir);
  if (!agent_folder) agent_folder = *config::default_agent_dir(agent.id);
  create_agent_folder(*agent_folder, "Agent 目录");
  create_agent_folder(*config::agent_sessions_dir(agent.id), "会话目录");
}

bool is_valid_agent_id(std::string_view id) {
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  if (id.empty() || id.size() > 64 || !word(id.front())) return false;
  return std::ranges::all_of(id.substr(1), [&](char c) { return word(c) || c == '-'; });
}

std::optional<std::string> binding_route_key(std::string_view channel,
                                             std::optional<std::string_view> account) {
  auto channel_part = trim(channel);
  if (channel_part.empty()) return std::nullopt;
  auto account_part = account ? trim(*account) : std::string_view();
  return fmt::format("{}::{}", ascii_lower(channel_part),
                     account_part.empty() ? std::string("__default__") : ascii_lower(account_part));
}

Status ensure_agents_list(Json& document, RosterForm fresh) {
  if (auto roster = ensured_roster(document, fresh); !roster)
    return fail(std::move(roster).error());
  return ok();
}

AgentConfig resolve_blank_workspace(const Json& document, AgentConfig agent) {
  if (trim(agent.workspace).empty())
    agent.workspace = config::agent_workspace_of(document, Json{{"id", agent.id}});
  return agent;
}

Result<bool> put_agent(Json& document, const AgentConfig& given_agent, RosterForm fresh) {
  if (!is_valid_agent_id(given_agent.id))
    return fail("Agent ID 无效: {}", json_string_literal(given_agent.id));
  const auto agent = resolve_blank_workspace(document, given_agent);
  QM_TRY_STATUS(check_agent_parts(document));
  auto listed = list_agents(document);
  auto read = std::ranges::find(listed, agent.id, &AgentConfig::id);
  bool created = read == listed.end();
  if (created)
    QM_TRY_STATUS(write_entry(document, agent, nullptr, fresh));
  else if (!same_entry_fields(*read, agent))
    QM_TRY_STATUS(write_entry(document, agent, &*read, fresh));
  put_route_bindings(document, agent);
  return created;
}

Status make_default_agent(Json& document, std::string_view id, RosterForm fresh) {
  auto roster = QM_TRY(ensured_roster(document, fresh));
  auto agents = list_agents(document);
  if (std::ranges::none_of(agents, [&](const AgentConfig& agent) { return agent.id == id; }))
    return fail("Agent {} 不存在", id);
  Json& items = *roster.items;
  if (roster.form == RosterForm::kEntries) return name_default_in_entries(document, items, id);
  for (auto& item : items) {
    if (!item.is_object()) continue;
    if (has_id(item, id))
      item["default"] = true;
    else
      item.erase("default");
  }
  return ok();
}

Status remove_agent(Json& document, std::string_view id) {
  QM_TRY_STATUS(check_agent_parts(document));
  if (has_roster(document)) QM_TRY_STATUS(remove_roster_entry(document, id));
  if (auto bindings = document.find("bindings");
      bindings != document.end() && bindings->is_array()) {
    Json kept = Json::array();
    for (auto& binding : *bindings)
      if (!binding.is_object() || !names_agent(binding, id)) kept.push_back(std::move(binding));
    *bindings = std::move(kept);
  }
  return ok();
}

}  // namespace qm::commands::agents
