#pragma once
// `openclaw config set`: OpenClaw reads, changes and writes openclaw.json
// itself. It runs under CONFIG_WRITE_LOCK, like every other writer, so that a
// save of the manager at the same moment can neither write over the
// program's change nor be written over by it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// How long one `config set` may run. It holds the write lock, so a program
// that hangs would otherwise keep every save of the manager waiting; a
// release that starts slowly still sets a value in a few seconds.
inline constexpr std::chrono::seconds kConfigSetLimit{120};

// The `openclaw` arguments that set one value: the JSON text with
// --strict-json (plain `config set` would turn the text "12345" into a
// number), after "--" so that neither a path nor a value is read as an option.
std::vector<std::string> config_set_args(std::string_view path, const Json& value);

// Sets one value as JSON (config_set_args). The error is the runner's text.
Status set_openclaw_config_value(std::string_view path, const Json& value);

// Sets one value as the text itself (`config set -- <path> <text>`), for a
// key that OpenClaw takes as written. The error is the runner's text.
Status set_openclaw_config_text(std::string_view path, std::string_view text);

}  // namespace qm::commands::config
