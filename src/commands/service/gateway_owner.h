#pragma once
// gateway-owner.json: which gateway this manager started, so that a later run
// (window or log-on autostart) tells its own gateway from a foreign listener.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/process_table.h"

namespace qm::commands::service {

inline constexpr std::string_view kStartedByManager = "quenlow-manager";

struct GatewayOwnerRecord {
  // The gateway process: the one launched, then the listener. None only in
  // records of older versions, when a TCP connection alone proved it up.
  std::optional<platform::ProcessId> pid;
  // Where it listens, or was launched to listen.
  std::uint16_t port = 0;
  std::string install_dir;
  std::string config_dir;
  std::optional<std::string> cli_path;
  std::string started_at;
  std::string started_by;
  // Which process `pid` was: its start and the boot it ran in, as the system
  // tells them. A process id is given again after the process ended (and
  // after a reboot), often to another OpenClaw command. Older versions wrote
  // neither.
  std::optional<std::string> process_started;
  std::optional<std::string> boot_id;
  // False from the launch until the gateway first listened: a manager
  // process that did not launch it tells a start under way from a restart.
  std::optional<bool> listening;
};
QM_RECORD_ARGS(GatewayOwnerRecord, kVerbatim, pid, port, install_dir, config_dir, cli_path,
               started_at, started_by, process_started, boot_id, listening)

// The file's text: pretty-printed, keys in record order, no final line feed.
std::string owner_record_text(const GatewayOwnerRecord& record);

// None for anything but one JSON object with the five required keys of the
// right types (a key given twice, or text after the object, included).
std::optional<GatewayOwnerRecord> parse_owner_record(std::string_view text);

// What identifies this installation, each path normalised.
struct GatewayIdentity {
  std::string install_dir;
  std::string config_dir;
  std::optional<std::string> cli_path;
};

// The path resolved to its final absolute form, or as passed when that fails.
std::string normalize_path_string(const std::filesystem::path& path);

// Whether `record` was written by this manager for the installation
// `identity`. The launcher is compared only when both sides know it.
bool owner_record_matches(const GatewayOwnerRecord& record, const GatewayIdentity& identity);

// <state folder>/gateway-owner.json
std::filesystem::path gateway_owner_path();

// None when the file is missing or not a valid record.
std::optional<GatewayOwnerRecord> read_gateway_owner();

// Writes a fresh record for this installation, with which process `pid` is
// (left out when it cannot be read). `listening` false: launched, not yet
// listening. The start writes it at the launch and once the gateway listens;
// afterwards own_gateway (own_gateway.h) alone keeps it in step. Errors:
// "创建 gateway owner 目录失败: {}", "写入 gateway owner 失败: {}".
Status write_gateway_owner(std::uint16_t port, std::optional<platform::ProcessId> pid,
                           bool listening = true);

// Deletes the file; every error (a missing file included) is ignored.
void remove_gateway_owner();

// This installation as it resolves now.
GatewayIdentity current_gateway_identity();

// Whether `record` was written by this manager for this installation.
bool is_own_record(const GatewayOwnerRecord& record);

// The local time in RFC 3339 with a +HH:MM offset and as many fraction digits
// (0, 3, 6 or 9) as the time needs.
std::string rfc3339_local_now();

}  // namespace qm::commands::service
