#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::shell {

// A new gateway token: 24 random bytes from the operating system's generator,
// written as 48 lower-case hexadecimal digits. Never fails.
std::string new_gateway_token();

// The value of the gateway token: only when `/gateway/auth/mode` of
// openclaw.json is "token" (trimmed); then the trimmed, non-empty
// `/gateway/auth/token`, else OPENCLAW_GATEWAY_TOKEN of the env file (never of
// the process environment). A token written with `${NAME}` is resolved as
// OpenClaw resolves it (resolve_config_text): the text as written is never the
// value, and one that does not resolve fails with OpenClaw's reason.
// openclaw.json is read through the installed gateway reader, else directly
// (as JSON5), without the load's migrations; a file that cannot be read gives
// none.
Result<std::optional<std::string>> resolved_gateway_token();

// The token that `openclaw` children and the gateway get as
// OPENCLAW_GATEWAY_TOKEN: resolved_gateway_token, where a token that does not
// resolve gives none, so that the variable is left to what OpenClaw's
// processes find themselves.
std::optional<std::string> gateway_token();

// Reads openclaw.json reduced to its `gateway` section as OpenClaw runs it
// (a section kept in an included file is OpenClaw's all the same); none when
// it cannot be read. The configuration store installs it at start-up; until
// then the file is read as written.
using GatewaySectionReader = std::function<std::optional<Json>()>;
void set_gateway_section_reader(GatewaySectionReader reader);

}  // namespace qm::shell
