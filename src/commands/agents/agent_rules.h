#pragma once
// The agents of openclaw.json as the page shows and edits them: the records
// read from the roster (commands/config/store/agent_roster.h, which says how
// the two roster forms are read and which ids are safe), the folders each
// agent gets, and the writers of the roster and its route bindings.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/agents/agent_records.h"

namespace qm::commands::agents {

// One entry (of either form, already given its `id`) of the document as a
// record, its workspace the one OpenClaw gives it, with the
// route bindings of the document that belong to its id, in their order. Only
// account-wide route bindings are the record's: a binding of another type, or
// a route narrowed to a peer, guild, team or roles, is not shown as one (a
// save would widen it to the whole account) and no save touches it.
AgentConfig agent_from_config_entry(const Json& document, const Json& entry,
                                    std::span<const Json> bindings);

// The agents of config::read_agent_roster as records, in its order; the
// built-in main agent shows the theme and sub-agent rights the page gives it
// (never written).
std::vector<AgentConfig> list_agents(const Json& document);

// Creates the agent's workspace, agent and sessions folders; a failure is one
// warning line, never an error.
void ensure_agent_dirs(const AgentConfig& agent);

// ---- writing agents ----------------------------------------------------------
//
// The writers keep the form they find: the keyed `agents.entries` when it is
// an object (its entries without `id` and `default`; the default agent named
// in `agents.defaults.systemAgent.agentId`, the heartbeat owner and
// `talk.agentId`, and a roster of two or more marked `ownership` "explicit",
// as 2026.9.6's own agent commands write it), else `agents.list`. Adding a list
// beside the keyed form would make 2026.9.6 refuse the file and drop the list
// at its next start. A file without either gets the form the caller names
// (the installed release's). Whenever they write the roster, exactly one agent
// is the default.
// A document part of the wrong type ("agents", "agents.list",
// "agents.entries", "bindings") is refused with "<key> 配置格式无效" before
// anything changes.

enum class RosterForm { kList, kEntries };

// Ids that a save may write: `^[a-z0-9_][a-z0-9_-]{0,63}$`; 2026.9.6 refuses
// the whole file for any other id.
bool is_valid_agent_id(std::string_view id);

// "<channel>::<account>", both trimmed and ASCII-lower-cased, "__default__"
// for a missing or blank account; none for a blank channel. Two bindings with
// the same key route the same channel account.
std::optional<std::string> binding_route_key(std::string_view channel,
                                             std::optional<std::string_view> account);

// Makes the roster writable: an `agents` object, the roster of the form found
// (`fresh` when there is none), an entry "main" when none has that id, and
// one default agent ("main" unless another one is already the default). The
// "main" entry written carries only the workspace the agent already had (a
// roster would otherwise move it); the name, theme and sub-agent rights that
// the list shows for an implicit "main" are not written.
Status ensure_agents_list(Json& document, RosterForm fresh = RosterForm::kList);

// The record with a blank workspace replaced by the folder OpenClaw's own
// `agents add` gives the agent: <agents.defaults.workspace>/<id>, else
// <state>/workspace-<id>; for the default agent <agents.defaults.workspace>
// itself, else the default workspace.
// A new agent thereby never shares another's folder, wherever the user keeps
// them.
AgentConfig resolve_blank_workspace(const Json& document, AgentConfig agent);

// Saves the record over what list_agents reads from the document: a field
// equal to the one read leaves the stored entry as it is, a changed one is
// written into the stored entry key by key (inside `identity`, `sandbox`,
// `tools`, `groupChat`, `subagents` and a `model` object), a cleared one is
// removed; every key the record does not model stays. A new agent's entry is
// built from the record. The roster is touched only when the entry changes
// (then ensure_agents_list with `fresh`).
// Route bindings change as the record's channel accounts did: a dropped
// account loses the agent's route, an added one is appended once and taken
// from any other agent's account-wide route; accounts it kept, and every
// binding that is not an account-wide route, stay as found, in place. Answers
// whether the agent is new. A record marked default becomes the only default;
// the default agent saved unmarked hands the default to "main". Refuses an id
// outside is_valid_agent_id ("Agent ID 无效: {}").
Result<bool> put_agent(Json& document, const AgentConfig& agent,
                       RosterForm fresh = RosterForm::kList);

// Makes the agent the one default; "Agent {} 不存在" when list_agents has no
// such id.
Status make_default_agent(Json& document, std::string_view id,
                          RosterForm fresh = RosterForm::kList);

// Removes every entry with the id and every binding naming it (of any type:
// 2026.9.6 refuses a binding of an unknown agent); other bindings stay in
// place. When it was the default, "main" becomes the default. A file without
// a roster gets none.
Status remove_agent(Json& document, std::string_view id);

}  // namespace qm::commands::agents
