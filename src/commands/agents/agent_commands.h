#pragma once
// The agents page's list.

#include <vector>

#include "base/result.h"
#include "commands/agents/agent_records.h"

namespace qm::commands::agents {

// The agents of openclaw.json (list_agents), each with its folders created.
// Fails only when openclaw.json cannot be loaded.
Result<std::vector<AgentConfig>> get_agents_list();

// Installs normalize_workspace_path as the configuration save's workspace
// rule.
void install_agent_config_hooks();

}  // namespace qm::commands::agents
