/*
 * Binds the page's configuration command names to the functions that answer them, as data for the
 * shared command table.
 */
#include "commands/config/config_command_rows.h"

#include "commands/config/file_lock/file_lock_status.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/env_commands.h"

namespace qm::commands::config {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> config_command_rows() {
  // Decoded arguments reach the body by position, so each row must list its parameters in the
  // function's own order. Both parameters of save_env_value are strings: swapping them would still
  // compile, but would pass the value as the key.
  return {
      command("get_config", get_config),
      command("get_config_issues", get_config_issues),
      command("save_config", save_config, arg<Json>("config")),
      command("get_env_value", get_env_value, arg<std::string>("key")),
      command("save_env_value", save_env_value, arg<std::string>("key"), arg<std::string>("value")),
      command("get_managed_file_lock_status", get_managed_file_lock_status),
      command("get_or_create_gateway_token", get_or_create_gateway_token),
      command("resolve_dialog_default_path", resolve_dialog_default_path,
              arg<std::string>("rawPath"), arg<bool>("directory")),
  };
}

}  // namespace qm::commands::config
