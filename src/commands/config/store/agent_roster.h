#pragma once
// Reading the agent roster out of openclaw.json, and the folders each agent
// owns: what the agents' page, the provider keys, the skills and the memory
// files all read of it. Nothing here writes the document.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// Whether an id may name a folder below <state>/agents.
bool is_safe_agent_id(std::string_view id);

// The writers' refusal of an unsafe id: "Agent ID 无效: {}" (the id as a JSON
// string, so that a NUL or a line end in it shows).
Status check_agent_id(std::string_view id);

// One agent of the roster, as every reader of it takes it.
struct RosterAgent {
  // The entry's text `id`; "main" for an entry without one.
  std::string id;
  // `identity.name`; else "主智能体" for "main" and the id for any other.
  std::string name;
  // The workspace folder OpenClaw gives the agent (agent_workspace_of).
  std::string workspace;
  // `agentDir` as stored, not expanded; none means the default folder.
  std::optional<std::string> agent_dir;
  bool is_default = false;
  // False for the built-in "main", which the roster shows while it holds no
  // "main" of its own.
  bool stored = true;
  // The entry read: of either form, given its `id` (and in the keyed form the
  // `default` of the agent the document names). The built-in "main" has its
  // id and workspace only.
  Json entry;
};

// What one entry (of either form, already given its `id`) of the document
// says of the agent; `is_default` is its own `default: true`.
RosterAgent roster_agent_of(const Json& document, const Json& entry);

// The id as OpenClaw keys an agent and names its folders: trimmed, lower case,
// each run of characters outside a-z, 0-9, "_" and "-" one "-", no "-" at
// either end, at most 64 characters; "main" when nothing is left.
std::string openclaw_agent_key(std::string_view id);

// The agent whose entry without a `workspace` works in the default workspace
// itself, as OpenClaw keys it. In a list: the first entry marked default, else
// the first entry. In a keyed roster: the one entry marked with the legacy
// `default: true` while `agents.ownership` is not "explicit", else its only
// entry, else none; the system agent plays no part (2026.9.6 gives it
// <agents.defaults.workspace>/<id> like any other, and pins the owner's
// workspace into its entry when it moves a list to the keyed form). "main"
// without a roster.
std::optional<std::string> workspace_owner(const Json& document);

// The workspace folder of the agent of `entry` (given its `id`), as OpenClaw
// resolves it: the entry's own `workspace` through normalize_workspace_path;
// else for the workspace owner `agents.defaults.workspace` through
// normalize_workspace_path, or the default workspace; else for any other agent
// <agents.defaults.workspace>/<key>, or <state>/workspace-<key>. Each agent
// thereby has a folder of its own.
std::string agent_workspace_of(const Json& document, const Json& entry);

// The id that a keyed roster names the default: the system agent when one is
// named, else the one entry marked with the legacy `default: true`, which
// 2026.9.6 still honours then. None for a document without a keyed roster.
std::optional<std::string> keyed_default_agent(const Json& document);

// The agents of a document in list order, the built-in main agent first when
// no entry is "main"; never empty; exactly the entries with safe ids. Every
// entry marked default is a default; when none is, "main" is.
std::vector<RosterAgent> read_agent_roster(const Json& document);

// The id of the first default agent of read_agent_roster.
std::string default_agent_id(const Json& document);

// The ids of read_agent_roster plus "main", sorted (byte order), without
// duplicates.
std::vector<std::string> list_agent_ids(const Json& document);

// <state>/workspace.
std::filesystem::path default_workspace_dir();

// The workspace of agent `id` of the roster; for an id it does not hold, the
// folder OpenClaw would give that agent (agent_workspace_of).
std::filesystem::path agent_workspace_dir(const Json& document, std::string_view id);

// <state>/agents/<id>/agent; refused for an unsafe id.
Result<std::filesystem::path> default_agent_dir(std::string_view id);

// <state>/agents/<id>/sessions; refused for an unsafe id.
Result<std::filesystem::path> agent_sessions_dir(std::string_view id);

// The workspace rule: blank, "workspace" and any path ending in
// "/.openclaw/workspace" give the default workspace; anything else is
// expanded as a user path (the default workspace when it gives nothing).
std::string normalize_workspace_path(std::string_view text);

// The agent's `agentDir` expanded when the roster has the agent with one, else
// default_agent_dir(id); refused for an unsafe id.
Result<std::filesystem::path> resolve_agent_dir(const Json& document, std::string_view id);

}  // namespace qm::commands::config
