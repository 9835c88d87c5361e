#pragma once
// The gateway fixture with what the supervision and refresh tests share: the
// fake as a listening gateway, OpenClaw's own service, and gateways started
// beside the manager's (a recorded one between two sockets, a foreign one).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "platform/detached_process.h"
#include "platform/environment.h"
#include "support/gateway_fixture.h"

namespace qm::test {

class GatewaySupervision : public GatewayFixture {
 protected:
  // The fake as a gateway that listens (and answers HTTP) after `ms`.
  static Json listening_gateway(int ms) {
    return {{"args", {"gateway", "--port"}}, {"listen_after_ms", ms}};
  }
  inline static const Json kStopWithoutService = {{"args", {"gateway", "stop"}},
                                                  {"stdout", "Gateway service disabled.\n"}};

  // Polls `condition` for up to 20 s; the bound only keeps a broken case from hanging.
  template <class Condition>
  static bool eventually(Condition condition) {
    for (int i = 0; i < 400 && !condition(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return condition();
  }

  // The environment of `openclaw` run by hand through the launcher the
  // installer writes, which names the state folder and the configuration.
  platform::EnvBlock launcher_environment() const {
    auto environment = platform::current_environment();
    platform::set_in_env_block(environment, "OPENCLAW_STATE_DIR", temp_->state.string());
    platform::set_in_env_block(environment, "OPENCLAW_CONFIG_PATH", temp_->config_path().string());
    return environment;
  }

  // Starts `program` with `args` as the launcher does and waits until
  // something listens on `port`.
  platform::ProcessId start_listener(const std::filesystem::path& program,
                                     std::vector<std::string> args, std::uint16_t port) {
    auto pid = platform::launch_detached(
        {.program = program, .args = std::move(args), .environment = launcher_environment()});
    EXPECT_TRUE(pid.has_value());
    if (!pid) return 0;
    adopt(*pid);
    for (int i = 0; i < 100 && commands::service::listening_pids(port).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return *pid;
  }

  // OpenClaw's own service installed, as `openclaw gateway install` leaves
  // it: the stop asks `openclaw gateway stop` first also for the manager's
  // own gateway.
  void install_openclaw_service() {
    auto unit = home() / ".config" / "systemd" / "user" / "openclaw-gateway.service";
    std::filesystem::create_directories(unit.parent_path());
    std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
  }

  // The scenario's gateway started as the manager's own and recorded, alive
  // and listening nowhere yet, as between the two sockets of a restart in
  // place (`listening` false: as at its launch); none when it could not be
  // set up (the failure is reported).
  std::optional<platform::ProcessId> start_silent_recorded_gateway(bool listening = true) {
    auto pid = platform::launch_detached({.program = home() / ".local" / "bin" / "openclaw",
                                          .args = {"gateway", "--port", std::to_string(port())},
                                          .environment = launcher_environment()});
    EXPECT_TRUE(pid.has_value()) << pid.error();
    if (!pid) return std::nullopt;
    adopt(*pid);
    EXPECT_TRUE(commands::service::write_gateway_owner(port(), *pid, listening).has_value());
    EXPECT_TRUE(commands::service::listening_pids(port()).empty());
    return *pid;
  }

  // A shell script that is an OpenClaw gateway by its command line (`sh
  // ~/bin/openclaw gateway --port <port>`), running `body`; none when it
  // could not be started (the failure is reported).
  std::optional<platform::ProcessId> start_gateway_script(const std::string& body) {
    auto script = temp_->write(home() / "bin" / "openclaw", "#!/bin/sh\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto pid = platform::launch_detached({.program = script,
                                          .args = {"gateway", "--port", std::to_string(port())},
                                          .environment = launcher_environment()});
    EXPECT_TRUE(pid.has_value()) << pid.error();
    if (!pid) return std::nullopt;
    adopt(*pid);
    return *pid;
  }

  // The owner record of this installation naming `pid`, written as anyone
  // who can write the state folder may write it: `started` and `boot` as
  // given (none: a record of an older version).
  void plant_owner_record(platform::ProcessId pid, std::optional<std::string> started,
                          std::optional<std::string> boot, std::optional<bool> listening) {
    auto installation = commands::service::current_gateway_identity();
    commands::service::GatewayOwnerRecord record{
        .pid = pid,
        .port = port(),
        .install_dir = installation.install_dir,
        .config_dir = installation.config_dir,
        .cli_path = installation.cli_path,
        .started_at = commands::service::rfc3339_local_now(),
        .started_by = std::string(commands::service::kStartedByManager),
        .process_started = std::move(started),
        .boot_id = std::move(boot),
        .listening = listening};
    std::ofstream(owner_file()) << commands::service::owner_record_text(record);
  }

  // The same in the current form, with the start and boot `pid` has: true of
  // the process it names, and proof of nothing more.
  void plant_owner_record(platform::ProcessId pid, bool listening = true) {
    auto identity = platform::process_identity(pid);
    ASSERT_TRUE(identity.has_value()) << pid;
    plant_owner_record(pid, identity->started, identity->boot, listening);
  }

  // An OpenClaw gateway that this manager did not start (`openclaw gateway`
  // run by hand), listening on `port`.
  platform::ProcessId start_foreign_listener(std::uint16_t port) {
    return start_listener(home() / ".local" / "bin" / "openclaw",
                          {"gateway", "--port", std::to_string(port), "--foreign"}, port);
  }
};

}  // namespace qm::test
