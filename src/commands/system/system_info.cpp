#include "commands/system/system_info.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/installer/environment_check.h"
#include "platform/machine.h"
#include "utils/shell/locations.h"

namespace qm::commands::system {

Result<SystemInfo> get_system_info() {
  auto& logger = log::get(log::kDiagnostics);
  logger.info("[系统信息] 获取系统信息...");
  SystemInfo info;
  info.os = std::string(shell::platform_name());
  info.os_version = platform::distribution_name();
  info.arch = platform::machine_architecture();
  logger.info("[系统信息] OS: {} {}, Arch: {}", info.os, info.os_version, info.arch);
  auto status = installer::check_environment_status();
  info.openclaw_installed = status.openclaw_installed;
  info.openclaw_version = status.openclaw_version;
  info.node_version = status.node_version;
  info.config_dir = path_text(shell::openclaw_state_dir());
  return info;
}

}  // namespace qm::commands::system
