// The commands the page can call: one row each, name, body and parameters
// (camelCase keys; arg<> is required, opt<> may be absent or null).
#include "app/command_registry.h"
#include "commands/config/config_commands.h"
#include "commands/config/env_commands.h"
#include "commands/service/client_version.h"

namespace qm::app {

std::vector<CommandEntry> command_table() {
  namespace config = commands::config;
  namespace service = commands::service;
  return {
      command("get_config", config::get_config),
      command("save_config", config::save_config, arg<Json>("config")),
      command("get_env_value", config::get_env_value, arg<std::string>("key")),
      command("save_env_value", config::save_env_value, arg<std::string>("key"),
              arg<std::string>("value")),
      command("get_or_create_gateway_token", config::get_or_create_gateway_token),
      command("resolve_dialog_default_path", config::resolve_dialog_default_path,
              arg<std::string>("rawPath"), arg<bool>("directory")),
      command("get_client_version", service::get_client_version),
  };
}

}  // namespace qm::app
