/*
 * Builds the table that ties each agent command's name to the function that runs it and to the
 * parameters it takes. The table is made anew at each call and no state is kept.
 */
#include "commands/agents/agent_command_rows.h"

#include "commands/agents/agent_commands.h"
#include "commands/agents/bootstrap_files.h"

namespace qm::commands::agents {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> agent_command_rows() {
  // Names and keys are plain texts the compiler cannot match with their callers, so a renamed one
  // must change there too. Every parameter here is required.
  return {
      command("get_agents_list", get_agents_list),
      command("save_agent", save_agent, arg<AgentConfig>("agent")),
      command("delete_agent", delete_agent, arg<std::string>("agentId")),
      command("set_default_agent", set_default_agent, arg<std::string>("agentId")),
      command("list_agent_bootstrap_files", list_agent_bootstrap_files,
              arg<std::string>("agentId")),
      command("read_agent_bootstrap_file", read_agent_bootstrap_file, arg<std::string>("agentId"),
              arg<std::string>("fileName")),
      command("write_agent_bootstrap_file", write_agent_bootstrap_file, arg<std::string>("agentId"),
              arg<std::string>("fileName"), arg<std::string>("content")),
  };
}

}  // namespace qm::commands::agents
