// quenlow-shared-gateway start|stop <folder>
// The real gateway that the integration tests of one release share (see
// tests/support/shared_real_gateway.h), in QUENLOW_TEST_OPENCLAW_VERSION.
//
//   start  wipes <folder> (first ending a gateway an interrupted run left
//          there), makes <folder>/home a home on the real OpenClaw with a
//          loopback gateway on a reserved port block and a random token, starts
//          the gateway as the manager does (a detached process that outlives
//          this one) and writes <folder>/state.json. The block stays reserved
//          while the gateway lives. Exit 77 (skipped) without the release.
//   stop   stops that gateway through the manager, ends what of it is still
//          there a while later (only processes started for that home: the
//          recorded gateway, listeners on its block), frees the block and
//          removes <folder>. Exit 1 when the manager's stop failed.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "platform/process_table.h"
#include "support/real_openclaw.h"
#include "support/reserved_port.h"
#include "support/shared_real_gateway.h"

namespace {

namespace fs = std::filesystem;
namespace service = qm::commands::service;
namespace platform = qm::platform;
using qm::test::ReservedPort;
using qm::test::SharedGatewayState;

constexpr int kSkipped = 77;

// The state folder a process was started for, as the manager's launch sets it.
std::optional<std::string> state_dir_of(platform::ProcessId pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  constexpr std::string_view prefix = "OPENCLAW_STATE_DIR=";
  for (std::string entry; std::getline(file, entry, '\0');)
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  return std::nullopt;
}

// The process runs for this home: a listener on the block that is not, or a
// pid reused since, is someone else's and stays.
bool runs_for(platform::ProcessId pid, const fs::path& home) {
  return state_dir_of(pid) == (home / ".openclaw").string();
}

void use_home(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"OPENCLAW_STATE_DIR", "OPENCLAW_CONFIG_PATH", "OPENCLAW_GATEWAY_TOKEN",
                           "FAKE_OPENCLAW_SCENARIO", "FAKE_OPENCLAW_RECORD"})
    ::unsetenv(name);
}

// What of the gateway still runs for `state`'s home: the recorded listener and
// the listeners on its block.
std::vector<platform::ProcessId> leftovers(const SharedGatewayState& state) {
  std::vector<platform::ProcessId> found;
  if (platform::is_process_alive(state.pid) && runs_for(state.pid, state.home))
    found.push_back(state.pid);
  for (int offset = 0; offset < ReservedPort::kBlockSize; ++offset)
    for (auto pid : platform::listeners_on_port(static_cast<std::uint16_t>(state.port + offset)))
      if (runs_for(pid, state.home)) found.push_back(pid);
  return found;
}

int stop(const fs::path& folder) {
  auto state = qm::test::read_shared_gateway(folder);
  if (!state) {
    std::cout << "no shared gateway: " << state.error() << "\n";
    fs::remove_all(folder);
    return 0;
  }
  use_home(state->home);
  auto stopped = service::stop_gateway();
  std::cout << "stop: " << (stopped ? *stopped : stopped.error()) << "\n";
  // The stop returns once the port is free; the gateway may take a moment
  // more to end.
  auto left = leftovers(*state);
  for (int look = 0; look < 60 && !left.empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    left = leftovers(*state);
  }
  for (auto pid : left) {
    std::cout << "still running after the stop, ended: " << pid << "\n";
    platform::end_process_tree(pid, true);
  }
  ReservedPort::release_held(state->port);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return stopped ? 0 : 1;
}

int start(const fs::path& folder) {
  // Resolved before HOME moves.
  auto install = qm::test::real_openclaw_install();
  if (!qm::test::real_openclaw_present(install)) {
    std::cout << "SKIP no OpenClaw at " << install << "; run tests/integration/setup-openclaw.sh "
              << qm::test::real_openclaw_version() << "\n";
    return kSkipped;
  }
  if (fs::exists(qm::test::shared_gateway_state_path(folder))) {
    std::cout << "a gateway of an earlier run is left in " << folder << "\n";
    (void)stop(folder);
  }
  fs::remove_all(folder);
  // What an earlier build learned is learned again below.
  std::error_code ignored;
  fs::remove(qm::test::shared_learned_schema(install), ignored);
  SharedGatewayState state{.home = folder / "home", .release = qm::test::real_openclaw_version()};
  fs::create_directories(state.home / ".openclaw");
  use_home(state.home);
  qm::test::use_real_openclaw(state.home, install);

  ReservedPort reservation;
  state.port = reservation.port();
  state.token = qm::test::random_gateway_token();
  qm::test::write_gateway_config_with_env_token(state.home / ".openclaw", state.port, state.token);

  service::set_gateway_timings(qm::test::real_release_gateway_timings());
  auto started = service::start_gateway();
  auto record = service::read_gateway_owner();
  if (record && record->pid)
    state.pid = *record->pid;
  else if (auto listener = service::first_listening_pid(state.port))
    state.pid = *listener;
  if (!started || state.pid == 0) {
    std::cout << "the gateway did not start: " << (started ? *started : started.error()) << "\n"
              << qm::test::read_text(state.home / ".openclaw" / "logs" / "manager.log");
    (void)service::stop_gateway();
    for (auto pid : leftovers(state)) platform::end_process_tree(pid, true);
    return 1;
  }
  reservation.hold_while_alive(state.pid);
  // The start's save learned the release's schema: the tests that start
  // after this one take it instead of asking the release again.
  qm::test::share_learned_schema(state.home, install);
  std::ofstream(qm::test::shared_gateway_state_path(folder))
      << qm::test::shared_gateway_state_json(state).dump(2);
  std::cout << *started << " on port " << state.port << " in " << state.home << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "start" && std::string_view(argv[1]) != "stop")) {
    std::cerr << "usage: quenlow-shared-gateway start|stop <folder>\n";
    return 2;
  }
  fs::path folder = fs::absolute(argv[2]);
  return std::string_view(argv[1]) == "start" ? start(folder) : stop(folder);
}
