#pragma once
// The first configuration of a fresh install: the state folder with its
// standard sub-folders, and openclaw.json filled with the defaults of a local
// gateway (loopback, port 18789, control UI, token authentication with a new
// token) and a tool policy. Only what is missing or null is filled in, so
// running it again keeps the user's own values. The DuckDuckGo search
// provider is named only where the deployed package bundles it.

#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::installer {

// The pointer names a string that is not blank after trimming.
bool is_nonblank_string_at(const Json& document, std::string_view pointer);

// Sets the value at the key path (two or more keys) unless a non-null value
// is there. A non-object on the way (the root included) becomes an empty
// object, and so does whatever it held.
void ensure_default_at_path(Json& document, const std::vector<std::string_view>& keys, Json value);

// Always a record: success, or the step that failed with its error. The file
// is read as JSON5 and written as plain JSON. An openclaw.json that OpenClaw
// cannot read either (not JSON5) is copied aside as
// openclaw.json.unreadable-<stamp> before the defaults replace it; when that
// copy fails, nothing is written. JSON5 that the manager cannot hold as JSON
// (Infinity, NaN) fails with the load's text and stays as it is.
OperationResult write_initial_openclaw_config();

// Command: the same, never rejected.
Result<OperationResult> init_openclaw_config();

}  // namespace qm::commands::installer
