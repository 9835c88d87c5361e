#pragma once
// Reading agents out of openclaw.json, and the folders each agent owns. Nothing
// here writes the document.
//
// Agent ids become folder names below <state>/agents, so an id that could
// leave that folder is never used: an id that is empty, "." or "..", or holds
// "/", "\" or NUL is refused by writers (check_agent_id) and skipped, with a
// warning, by the readers here.
//
// Releases keep agents in two forms: `agents.list` (an array of entries with
// `id` and `default`), and from 2026.9.6 on, after a gateway start or a doctor
// run, `agents.entries` (an object keyed by id, entries without `id` and
// `default`, the default agent named by `agents.defaults.systemAgent.agentId`).
// The readers take `agents.entries` when it is an object, `agents.list`
// otherwise.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/agents/agent_records.h"

namespace qm::commands::agents {

// Whether an id may name a folder below <state>/agents.
bool is_safe_agent_id(std::string_view id);

// The writers' refusal of an unsafe id: "Agent ID 无效: {}" (the id as a JSON
// string, so that a NUL or a line end in it shows).
Status check_agent_id(std::string_view id);

// One entry (of either form, already given its `id`) as a record, with the
// bindings of the document that belong to its id, in their order.
AgentConfig agent_from_config_entry(const Json& entry, std::span<const Json> bindings);

// The agents of a document in list order, the built-in main agent first when
// no entry is "main"; never empty; exactly the records with safe ids.
std::vector<AgentConfig> list_agents(const Json& document);

// The ids of list_agents plus "main", sorted (byte order), without duplicates.
std::vector<std::string> list_agent_ids(const Json& document);

// <state>/workspace.
std::filesystem::path default_workspace_dir();

// <state>/agents/<id>/agent; refused for an unsafe id.
Result<std::filesystem::path> default_agent_dir(std::string_view id);

// <state>/agents/<id>/sessions; refused for an unsafe id.
Result<std::filesystem::path> agent_sessions_dir(std::string_view id);

// The workspace rule: blank, "workspace" and any path ending in
// "/.openclaw/workspace" give the default workspace; anything else is
// expanded as a user path (the default workspace when it gives nothing).
std::string normalize_workspace_path(std::string_view text);

// The agent's `agentDir` expanded when the list has the agent with one, else
// default_agent_dir(id); refused for an unsafe id.
Result<std::filesystem::path> resolve_agent_dir(const Json& document, std::string_view id);

// Creates the agent's workspace, agent and sessions folders; a failure is one
// warning line, never an error.
void ensure_agent_dirs(const AgentConfig& agent);

}  // namespace qm::commands::agents
