#pragma once
// The agents page's list.

#include <vector>

#include "base/result.h"
#include "commands/agents/agent_records.h"

namespace qm::commands::agents {

// The agents of openclaw.json (list_agents), each with its folders created.
// Fails only when openclaw.json cannot be loaded.
Result<std::vector<AgentConfig>> get_agents_list();

// Writes the agent (put_agent) with a plain write, makes its folders and, for
// a new agent, copies another agent's credentials (by the installed release's
// key store); then refreshes the gateway ("代理配置"). Answers
// "Agent {} 已保存" with the record's name.
Result<std::string> save_agent(const AgentConfig& agent);

// Makes the agent the one default (plain write, "代理配置"); answers
// "默认 Agent 已设为 {}".
Result<std::string> set_default_agent(const std::string& agent_id);

// Removes the agent and its bindings (plain write, "代理配置"); its folders
// stay. "main" is refused with "无法删除主智能体". Answers "Agent {} 已删除".
Result<std::string> delete_agent(const std::string& agent_id);

// Installs normalize_workspace_path as the configuration save's workspace
// rule.
void install_agent_config_hooks();

}  // namespace qm::commands::agents
