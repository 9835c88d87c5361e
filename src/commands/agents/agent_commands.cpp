#include "commands/agents/agent_commands.h"

#include "base/log.h"
#include "commands/agents/agent_rules.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"

namespace qm::commands::agents {

Result<std::vector<AgentConfig>> get_agents_list() {
  auto& logger = log::get(log::kConfig);
  logger.info("[Agent 管理] 获取 Agent 列表...");
  auto document = QM_TRY(config::load_openclaw_config());
  auto agents = list_agents(document);
  for (const auto& agent : agents) ensure_agent_dirs(agent);
  logger.info("[Agent 管理] ✓ 返回 {} 个 Agent", agents.size());
  return agents;
}

void install_agent_config_hooks() {
  config::install_config_hooks([](config::ConfigHooks& hooks) {
    hooks.normalize_workspace_path = [](std::string_view workspace) {
      return normalize_workspace_path(workspace);
    };
  });
}

}  // namespace qm::commands::agents
