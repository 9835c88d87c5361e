#include "commands/agents/agent_commands.h"

#include <fmt/format.h>

#include "base/log.h"
#include "commands/agents/agent_rules.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"
#include "commands/providers/auth_profiles.h"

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

Result<std::string> save_agent(const AgentConfig& agent) {
  auto& logger = log::get(log::kConfig);
  logger.info("[Agent 管理] 保存 Agent: {} ({})", agent.id, agent.name);
  // Asked before the lock: it may run `openclaw --version`.
  auto store = providers::installed_key_store();
  bool created = false;
  bool copied = false;
  config::ConfigChange change{.label = "代理配置",
                              .load = config::ConfigLoad::kFileOnly,
                              .write = config::ConfigWrite::kPlain};
  QM_TRY_STATUS(config::run_config_transaction(change, [&](config::ConfigEdit& edit) -> Status {
    created = QM_TRY(put_agent(edit.document(), agent));
    edit.after_save([&, document = &edit.document()]() -> Status {
      ensure_agent_dirs(agent);
      if (created)
        copied = QM_TRY(providers::copy_auth_profiles_to_new_agent(*document, store, agent.id));
      logger.info("[Agent 管理] ✓ Agent {} 已保存 (created={}, copied_auth_profiles={})", agent.id,
                  created, copied);
      return ok();
    });
    return ok();
  }));
  return fmt::format("Agent {} 已保存", agent.name);
}

Result<std::string> set_default_agent(const std::string& agent_id) {
  auto& logger = log::get(log::kConfig);
  logger.info("[Agent 管理] 设置默认 Agent: {}", agent_id);
  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "代理配置"}, [&](config::ConfigEdit& edit) -> Status {
        QM_TRY_STATUS(make_default_agent(edit.document(), agent_id));
        edit.after_save([&]() -> Status {
          logger.info("[Agent 管理] ✓ 默认 Agent 已设为 {}", agent_id);
          return ok();
        });
        return ok();
      }));
  return fmt::format("默认 Agent 已设为 {}", agent_id);
}

Result<std::string> delete_agent(const std::string& agent_id) {
  auto& logger = log::get(log::kConfig);
  logger.info("[Agent 管理] 删除 Agent: {}", agent_id);
  if (agent_id == "main") return fail("无法删除主智能体");
  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "代理配置"}, [&](config::ConfigEdit& edit) -> Status {
        QM_TRY_STATUS(remove_agent(edit.document(), agent_id));
        edit.after_save([&]() -> Status {
          logger.info("[Agent 管理] ✓ Agent {} 已删除", agent_id);
          return ok();
        });
        return ok();
      }));
  return fmt::format("Agent {} 已删除", agent_id);
}

void install_agent_config_hooks() {
  config::install_config_hooks([](config::ConfigHooks& hooks) {
    hooks.normalize_workspace_path = [](std::string_view workspace) {
      return normalize_workspace_path(workspace);
    };
  });
}

}  // namespace qm::commands::agents
