#pragma once
// The record through which the page shows and edits an agent, and its route
// bindings to channel accounts. Declared once for both directions: the list
// answer writes every key (an empty optional as null), `save_agent` reads it
// back with the same keys.

#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::agents {

// One channel account routed to an agent; no account id means the channel's
// default account.
struct AgentBinding {
  std::string channel;
  std::optional<std::string> account_id;
};
QM_RECORD_ARGS(AgentBinding, kCamel, channel, account_id)

struct AgentConfig {
  std::string id;
  std::string name;
  std::string emoji;
  std::optional<std::string> theme;
  std::string workspace;
  // As stored in the document, not expanded; none means the default folder.
  std::optional<std::string> agent_dir;
  // "provider/model"; none means the default model.
  std::optional<std::string> model;
  bool is_default = false;
  std::string sandbox_mode = "off";
  std::optional<std::string> tools_profile;
  std::vector<std::string> tools_allow;
  std::vector<std::string> tools_deny;
  std::vector<AgentBinding> bindings;
  std::vector<std::string> mention_patterns;
  std::vector<std::string> subagent_allow;
};
QM_RECORD_ARGS(AgentConfig, kCamel, id, name, emoji, theme, workspace, agent_dir, model, is_default,
               sandbox_mode, tools_profile, tools_allow, tools_deny, bindings, mention_patterns,
               subagent_allow)

// One bootstrap file of an agent's workspace, as the file list shows it:
// whether anything is at its path (a file or a folder) and where.
struct BootstrapFileInfo {
  std::string name;
  bool exists = false;
  std::string path;
};
QM_RECORD(BootstrapFileInfo, name, exists, path)

// One bootstrap file opened: its text, empty when the file does not exist.
struct BootstrapFileContent {
  std::string name;
  bool exists = false;
  std::string path;
  std::string content;
};
QM_RECORD(BootstrapFileContent, name, exists, path, content)

}  // namespace qm::commands::agents
