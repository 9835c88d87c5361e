#pragma once
// The `openclaw skills ...` commands. From 2026.9 on, a configuration with two
// or more agents makes each of them fail with "... Pass --agent <id>." unless
// it names the agent whose workspace it means; 2026.5 takes the default agent
// by itself. The release's answer decides: a refusal that names --agent is
// run once more for the default agent of openclaw.json, and the release that
// asked (by its version text) is named the agent at once from then on.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::skills {

// `openclaw skills <options...> [--agent=<id>] [-- <operand>]`, its answer
// judged and its JSON read (cli::json_answer); each run ends at `limit`.
Result<Json> run_skills_json(const std::vector<std::string>& options,
                             const std::optional<std::string>& operand, std::chrono::seconds limit);

// The default agent of the document: the one list_agents marks default.
std::string default_agent_id(const Json& document);

// Forgets the release that asked for an agent (tests).
void forget_agent_asking_release_for_tests();

}  // namespace qm::commands::skills
