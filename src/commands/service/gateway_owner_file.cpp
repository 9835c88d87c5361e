// The owner record's file and the identity of the current installation.
#include <system_error>

#include "commands/service/gateway_owner.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::service {

std::filesystem::path gateway_owner_path() {
  return shell::openclaw_state_dir() / "gateway-owner.json";
}

namespace {

// A record is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kOwnerRecordLimit = 64 * 1024;

}  // namespace

std::optional<GatewayOwnerRecord> read_gateway_owner() {
  // Read on every status poll: a FIFO or a link to a device put at the name
  // must neither block the poll nor be read without end.
  auto text = platform::read_file_within(gateway_owner_path(), kOwnerRecordLimit,
                                         platform::LinkAtName::kRefuse);
  if (!text || !*text) return std::nullopt;
  return parse_owner_record(**text);
}

Status write_gateway_owner(std::uint16_t port, std::optional<platform::ProcessId> pid,
                           bool listening) {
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
                            .started_by = std::string(kStartedByManager),
                            .process_started = std::nullopt,
                            .boot_id = std::nullopt,
                            .listening = listening};
  if (auto process = pid ? platform::process_identity(*pid) : std::nullopt) {
    record.process_started = std::move(process->started);
    record.boot_id = std::move(process->boot);
  }
  // Only the manager writes this name: a link found there is replaced, never
  // written through.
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

bool is_own_record(const GatewayOwnerRecord& record) {
  // The cheap test first: the identity looks for the launcher on the disk.
  if (record.started_by != kStartedByManager) return false;
  return owner_record_matches(record, current_gateway_identity());
}

}  // namespace qm::commands::service
