#pragma once
// The full save of a configuration as the page and the editors see it:
// openclaw.json with the manager settings inside at `meta.manager`.

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {

// Splits `meta.manager` off into manager-settings.json, cleans the document,
// refreshes the built-in media scripts and points the command-line entries of
// `tools.media` at them (moving the sections' route lists into the shared
// list, `messages.tts` to `tts` and the generation models into
// `agents.defaults.mediaModels` where the installed release refuses the older
// places), brings the protected-file locks in line, and writes both files. The first failing step
// ends it with that step's error text; earlier steps are not undone. A
// document that differs from the stored configuration only in the manager's
// own settings leaves openclaw.json untouched.
enum class OpenClawFile { kWritten, kUnchanged };
Result<OpenClawFile> save_openclaw_config(const ConfigWriteGuard& held, const Json& document);

}  // namespace qm::commands::config
