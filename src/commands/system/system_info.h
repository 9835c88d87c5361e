#pragma once
// The facts the dashboard shows about this machine and its OpenClaw.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::system {

struct SystemInfo {
  std::string os;
  std::string os_version;
  std::string arch;
  bool openclaw_installed = false;
  std::optional<std::string> openclaw_version;
  // The managed Node runtime's version.
  std::optional<std::string> node_version;
  std::string config_dir;
};
QM_RECORD(SystemInfo, os, os_version, arch, openclaw_installed, openclaw_version, node_version,
          config_dir)

// Never fails; blocks while the version queries run.
Result<SystemInfo> get_system_info();

}  // namespace qm::commands::system
