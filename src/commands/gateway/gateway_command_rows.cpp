#include "commands/gateway/gateway_command_rows.h"

#include "commands/gateway/connect_params.h"
#include "commands/gateway/dashboard_urls.h"
#include "commands/gateway/operator_access.h"

namespace qm::commands::gateway {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> gateway_command_rows() {
  return {
      command("ensure_gateway_operator_access", ensure_gateway_operator_access),
      command("build_gateway_connect_params", build_gateway_connect_params,
              arg<std::string>("gatewayToken"), arg<std::string>("connectNonce")),
      command("get_dashboard_url", get_dashboard_url),
      command("get_dashboard_share_url", get_dashboard_share_url),
  };
}

}  // namespace qm::commands::gateway
