#pragma once
// The gateway's own web dashboard: the address this machine's browser opens,
// and the one to share with other devices on the local network.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::gateway {

// The token a dashboard URL carries: in token mode the trimmed
// `/gateway/auth/token` with its `${NAME}` resolved (shell::resolve_config_text,
// failing as it fails), else what shell::resolved_gateway_token() finds (the
// env file); none in any other mode.
Result<std::optional<std::string>> gateway_token_from_config(const Json& document);

// The IPv4 address this machine has on the local network, "127.0.0.1" when
// it has none. Never fails.
std::string lan_ip_address();

// "http://host:port", then "?token=" and the percent-encoded token when
// there is one. Only a configuration that cannot be loaded, or a token whose
// `${NAME}` does not resolve, fails them.
Result<std::string> get_dashboard_url();
Result<std::string> get_dashboard_share_url();

}  // namespace qm::commands::gateway
