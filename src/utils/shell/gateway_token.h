#pragma once

#include <optional>
#include <string>

namespace qm::shell {

// A new gateway token: 24 random bytes from the operating system's generator,
// written as 48 lower-case hexadecimal digits. Never fails.
std::string new_gateway_token();

// The token that `openclaw` children and the gateway get as
// OPENCLAW_GATEWAY_TOKEN: only when `/gateway/auth/mode` of openclaw.json is
// "token" (trimmed); then the trimmed, non-empty `/gateway/auth/token`, else
// OPENCLAW_GATEWAY_TOKEN of the env file (never of the process environment).
// openclaw.json is read directly (as JSON5), without the load's migrations; any failure
// gives none.
std::optional<std::string> gateway_token();

}  // namespace qm::shell
