#include "commands/service/unrecorded_gateway.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <fmt/format.h>

#include "base/locked_value.h"
#include "commands/service/gateway_process.h"
#include "platform/user_temp_folder.h"
#include "utils/crypto.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

namespace fs = std::filesystem;

struct SeenGateway {
  platform::ProcessId pid{};
  platform::ProcessIdentity identity;
};

LockedValue<std::optional<SeenGateway>>& seen_gateway() {
  static LockedValue<std::optional<SeenGateway>> seen;
  return seen;
}

// Where the releases keep the gateway lock of this installation: 2026.9 in
// <state>/tmp/openclaw-<uid> (one for the state folder), 2026.5 in
// <temporary folder>/openclaw-<uid>, named after the configuration path's
// SHA-256 as the gateway resolved it.
std::array<fs::path, 2> lock_paths() {
  auto folder = fmt::format("openclaw-{}", platform::current_user_id());
  auto config = shell::openclaw_config_path().string();
  auto digest =
      utils::sha256(std::span(reinterpret_cast<const std::uint8_t*>(config.data()), config.size()));
  auto hash = utils::hex_lower(digest).substr(0, 8);
  return {shell::openclaw_state_dir() / "tmp" / folder / "gateway.state.lock",
          platform::node_temp_dir() / folder / fmt::format("gateway.{}.lock", hash)};
}

bool silent(platform::ProcessId pid) {
  return platform::listening_ports_of(pid).empty();
}

// The gateway the status saw serving, while it is that process and still
// OpenClaw: during its restart 2026.5's gateway holds no lock that would
// tell it from another of its commands.
std::optional<platform::ProcessId> seen_and_silent() {
  auto seen = seen_gateway().get();
  if (!seen) return std::nullopt;
  auto command = platform::process_command(seen->pid);
  if (platform::process_identity(seen->pid) != seen->identity || !command || is_ending(*command) ||
      openclaw_run_of(*command) == OpenclawRun::kNone) {
    seen_gateway().set(std::nullopt);
    return std::nullopt;
  }
  if (!silent(seen->pid)) return std::nullopt;
  return seen->pid;
}

}  // namespace

void note_unrecorded_gateway(platform::ProcessId pid) {
  auto identity = platform::process_identity(pid);
  seen_gateway().set(identity ? std::optional(SeenGateway{pid, *identity}) : std::nullopt);
}

std::optional<platform::ProcessId> silent_unrecorded_gateway() {
  if (auto seen = seen_and_silent()) return seen;
  for (const auto& path : lock_paths()) {
    auto lock = read_gateway_lock(path);
    if (!lock || !lock->pid) continue;
    auto look = look_at_gateway_process(*lock->pid);
    if (look && look->kind == GatewayProcessKind::kGateway && silent(*lock->pid)) return lock->pid;
  }
  return std::nullopt;
}

}  // namespace qm::commands::service
