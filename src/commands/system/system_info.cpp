#include "commands/system/system_info.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/installer/environment_check.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::system {

Result<SystemInfo> get_system_info() {
  auto& logger = log::get(log::kDiagnostics);
  logger.info("[系统信息] 获取系统信息...");
  SystemInfo info;
  info.os = std::string(shell::platform_name());
  info.os_version = platform::distribution_name();
  info.arch = platform::machine_architecture();
  logger.info("[系统信息] OS: {} {}, Arch: {}", info.os, info.os_version, info.arch);
  // The settings page waits for this answer: the versions are the ones the
  // unchanged programs printed before, not a start of Node for each visit.
  if (auto node = shell::managed_node_exe(); platform::path_exists(node))
    info.node_version = config::kept_program_version("node", config::file_stamp(node),
                                                     installer::managed_node_version);
  info.openclaw_version = config::installed_openclaw_version();
  info.openclaw_installed = info.openclaw_version.has_value() || shell::find_openclaw().has_value();
  info.config_dir = path_text(shell::openclaw_state_dir());
  return info;
}

}  // namespace qm::commands::system
