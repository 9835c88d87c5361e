// The commands the page can call: one row each, name, body and parameters
// (camelCase keys; arg<> is required, opt<> may be absent or null).
#include "app/command_registry.h"
#include "commands/service/client_version.h"

namespace qm::app {

std::vector<CommandEntry> command_table() {
  namespace service = commands::service;
  return {
      command("get_client_version", service::get_client_version),
  };
}

}  // namespace qm::app
