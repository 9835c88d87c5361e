#include "commands/agents/agent_commands.h"

#include <fmt/format.h>

#include "base/log.h"
#include "commands/agents/agent_rules.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/agent_credentials.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"

namespace qm::commands::agents {
namespace {

// The roster a file without one gets: the keyed form where the installed
// release has only that one (2026.9.6 still reads a list, but moves it and
// warns); the list where it has the list or no release answers.
RosterForm new_roster_form() {
  bool keyed = config::openclaw_schema_has_key({"agents", "entries"}) == true &&
               config::openclaw_schema_has_key({"agents", "list"}) == false;
  return keyed ? RosterForm::kEntries : RosterForm::kList;
}

// The agent commands change OpenClaw's own keys only (the roster, the
// bindings and their owners), so they write the file alone: the full save's
// cleaning would rewrite keys the user did not touch (an unexpanded
// `agents.defaults.workspace`).
config::ConfigChange agent_change() {
  return {.label = "代理配置",
          .load = config::ConfigLoad::kFileOnly,
          .write = config::ConfigWrite::kPlain};
}

}  // namespace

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
  // Asked before the lock: they may run `openclaw --version`.
  auto store = config::installed_key_store();
  auto fresh = new_roster_form();
  bool created = false;
  bool copied = false;
  QM_TRY_STATUS(
      config::run_config_transaction(agent_change(), [&](config::ConfigEdit& edit) -> Status {
        auto resolved = resolve_blank_workspace(edit.document(), agent);
        created = QM_TRY(put_agent(edit.document(), resolved, fresh));
        edit.after_save([&, resolved, document = &edit.document(),
                         &held = edit.held()]() -> Status {
          ensure_agent_dirs(resolved);
          if (created)
            copied =
                QM_TRY(config::copy_auth_profiles_to_new_agent(held, *document, store, agent.id));
          logger.info("[Agent 管理] ✓ Agent {} 已保存 (created={}, copied_auth_profiles={})",
                      agent.id, created, copied);
          return ok();
        });
        return ok();
      }));
  return fmt::format("Agent {} 已保存", agent.name);
}

Result<std::string> set_default_agent(const std::string& agent_id) {
  auto& logger = log::get(log::kConfig);
  logger.info("[Agent 管理] 设置默认 Agent: {}", agent_id);
  auto fresh = new_roster_form();
  QM_TRY_STATUS(
      config::run_config_transaction(agent_change(), [&](config::ConfigEdit& edit) -> Status {
        QM_TRY_STATUS(make_default_agent(edit.document(), agent_id, fresh));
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
  QM_TRY_STATUS(
      config::run_config_transaction(agent_change(), [&](config::ConfigEdit& edit) -> Status {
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
      return config::normalize_workspace_path(workspace);
    };
  });
}

}  // namespace qm::commands::agents
