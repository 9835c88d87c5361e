/*
 * Binds the command names of the provider and model features to the functions that run them, and
 * describes the arguments each one takes from the page. The functions themselves are declared in
 * the included headers; this table only connects them.
 */
#include "commands/providers/provider_command_rows.h"

#include "commands/providers/ai_config_commands.h"
#include "commands/providers/auth_profiles.h"
#include "commands/providers/connection_check.h"
#include "commands/providers/provider_catalogue.h"
#include "commands/providers/provider_commands.h"

namespace qm::commands::providers {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> provider_command_rows() {
  // Descriptors follow the order of the function's own parameters: set_primary_model takes the
  // model id first, then the optional agent id. That function ignores the agent id, but its
  // signature still has the parameter, so the row lists it. save_provider takes one whole
  // SaveProviderArgs record instead of separately named values.
  return {
      command("get_official_providers", get_official_providers),
      command("get_ai_providers", get_ai_providers),
      command("get_ai_config", get_ai_config, opt<Json>("agentId")),
      command("save_provider", save_provider, args<SaveProviderArgs>()),
      command("delete_provider", delete_provider, arg<std::string>("providerName")),
      command("set_primary_model", set_primary_model, arg<std::string>("modelId"),
              opt<Json>("agentId")),
      command("add_available_model", add_available_model, arg<std::string>("modelId")),
      command("remove_available_model", remove_available_model, arg<std::string>("modelId")),
      command("test_ai_model", test_ai_model, arg<std::string>("provider"),
              arg<std::string>("model"), opt<Json>("agentId")),
      command("test_ai_connection", test_ai_connection, opt<Json>("agentId")),
      command("sync_provider_api_key_to_all_agents", sync_provider_api_key_to_all_agents,
              arg<std::string>("providerName"), arg<std::string>("apiKey"),
              opt<std::string>("baseUrl")),
  };
}

}  // namespace qm::commands::providers
