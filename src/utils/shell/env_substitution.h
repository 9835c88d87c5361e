#pragma once
// `${NAME}` in a text of openclaw.json, resolved as OpenClaw resolves it when
// it loads the file: only names of [A-Z_][A-Z0-9_]* are references, `$${NAME}`
// is the text `${NAME}`, anything else stays as written, and each text is
// resolved once (a value holding `${…}` is not resolved again). A variable
// that is missing or empty leaves the value unavailable: OpenClaw warns and
// the feature that needs it goes without. The manager needs the values where
// it hands them on itself (the gateway token in the gateway's environment and
// the dashboard link, a key in a connection test); the text as written is
// never such a value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::shell {

// The value of one variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Whether `text` holds a reference OpenClaw replaces (an escaped one is none).
bool holds_env_reference(std::string_view text);

// `text` with its references replaced by what `lookup` gives. A variable that
// is missing or empty fails with OpenClaw's words for it, `Missing env var
// "<NAME>" referenced at config path: <config_path>`, after "OpenClaw 无法取得
// <config_path> 的值: " (the first such variable named).
Result<std::string> substitute_env_references(std::string_view text, std::string_view config_path,
                                              const EnvLookup& lookup);

// The variables OpenClaw's processes that the manager starts see: the env
// file's pairs (read once, when it is made), then the manager's own
// environment.
EnvLookup openclaw_env_lookup();

// substitute_env_references with openclaw_env_lookup.
Result<std::string> resolve_config_text(std::string_view text, std::string_view config_path);

}  // namespace qm::shell
