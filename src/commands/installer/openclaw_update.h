#pragma once
// Keeping OpenClaw in step with the version the install resource base
// publishes in its manifest.json. A newer and an older published version are
// both offered; either way the update is the same reinstall from the base,
// which keeps the state folder.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::installer {

struct OpenClawUpdateCheck {
  bool update_available = false;
  std::optional<std::string> action_kind;  // "upgrade", "rollback" or "reinstall"
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> error;
};
QM_RECORD(OpenClawUpdateCheck, update_available, action_kind, current_version, latest_version,
          error)

// The version a manifest publishes, trimmed: its `version`, else
// `meta.lastTouchedVersion`, else the first `version` of an object in
// `packages`. A blank or non-text version does not count; none when nothing
// is left (or the manifest is not an object).
std::optional<std::string> manifest_latest_version(const Json& manifest);

// Command: never fails; whatever keeps it from deciding is in `error`.
// Blocks on the version run and the manifest request.
Result<OpenClawUpdateCheck> check_openclaw_update();

// Command: stops the gateway (OpenClaw's own stop and the manager's), then
// install_openclaw_from_cdn with the installer lines forwarded. Never fails;
// a refusal while another installer operation runs is a failed record. The
// gateway is not started again.
Result<OperationResult> update_openclaw();

}  // namespace qm::commands::installer
