// The owner record's file and the identity of the current installation.
#include <system_error>

#include "commands/service/gateway_owner.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::service {

std::filesystem::path gateway_owner_path() {
  return shell::openclaw_state_dir() / "gateway-owner.json";
}

std::optional<GatewayOwnerRecord> read_gateway_owner() {
  auto text = platform::read_whole_file(gateway_owner_path());
  if (!text) return std::nullopt;
  return parse_owner_record(*text);
}

Status write_gateway_owner(std::uint16_t port, std::optional<platform::ProcessId> pid) {
  auto file = gateway_owner_path();
  if (auto created = platform::create_parent_folders(file, platform::FileSecrecy::kSecret);
      !created)
    return fail("创建 gateway owner 目录失败: {}", created.error());
  auto identity = current_gateway_identity();
  GatewayOwnerRecord record{.pid = pid,
                            .port = port,
                            .install_dir = std::move(identity.install_dir),
                            .config_dir = std::move(identity.config_dir),
                            .cli_path = std::move(identity.cli_path),
                            .started_at = rfc3339_local_now(),
                            .started_by = std::string(kStartedByManager)};
  auto written = platform::write_file_atomically(file, owner_record_text(record),
                                                 platform::FileSecrecy::kPlain);
  if (!written) return fail("写入 gateway owner 失败: {}", written.error());
  return ok();
}

void remove_gateway_owner() {
  std::error_code ignored;
  std::filesystem::remove(gateway_owner_path(), ignored);
}

GatewayIdentity current_gateway_identity() {
  GatewayIdentity identity{.install_dir = normalize_path_string(shell::openclaw_home()),
                           .config_dir = normalize_path_string(shell::openclaw_state_dir()),
                           .cli_path = std::nullopt};
  if (auto launcher = shell::find_openclaw()) identity.cli_path = normalize_path_string(*launcher);
  return identity;
}

bool is_owned_gateway(const GatewayOwnerRecord& record, std::uint16_t port,
                      std::optional<platform::ProcessId> listening_pid) {
  // The cheap tests first: the identity looks for the launcher on the disk.
  if (record.started_by != kStartedByManager || record.port != port) return false;
  return owner_record_matches(record, port, listening_pid, current_gateway_identity());
}

}  // namespace qm::commands::service
