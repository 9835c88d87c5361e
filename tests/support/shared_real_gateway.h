#pragma once
// One real gateway per release for the integration tests that only need one
// running: each start and stop of the real gateway costs 10 to 30 s of CPU.
// The test integration.openclaw-<release>.shared_gateway.start (the program
// quenlow-shared-gateway) starts it in a home of its own under the build
// folder and leaves a state file there; CTest names that folder in
// QUENLOW_TEST_SHARED_GATEWAY for the tests that use it, and ...shared_gateway.stop
// ends it after the last of them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/result.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "platform/process_table.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm::test {

inline constexpr const char* kSharedGatewayVariable = "QUENLOW_TEST_SHARED_GATEWAY";

// What the start step leaves for the tests and for the stop step.
struct SharedGatewayState {
  std::filesystem::path home;
  std::uint16_t port = 0;
  std::string token;
  // The gateway's listener, which the manager's owner record names too.
  platform::ProcessId pid = 0;
  std::string release;
};

inline std::filesystem::path shared_gateway_state_path(const std::filesystem::path& folder) {
  return folder / "state.json";
}

inline Json shared_gateway_state_json(const SharedGatewayState& state) {
  return {{"home", state.home.string()}, {"port", state.port},
          {"token", state.token},        {"pid", state.pid},
          {"release", state.release},    {"startedBy", "quenlow-shared-gateway"}};
}

inline Result<SharedGatewayState> read_shared_gateway(const std::filesystem::path& folder) {
  auto file = shared_gateway_state_path(folder);
  if (!std::filesystem::exists(file)) return fail("{} is missing", file.string());
  auto json = Json::parse(read_text(file), nullptr, false);
  if (!json.is_object() || !json["home"].is_string() || !json["port"].is_number_unsigned() ||
      !json["token"].is_string() || !json["pid"].is_number_unsigned())
    return fail("{} is not a shared gateway's state: {}", file.string(), read_text(file));
  return SharedGatewayState{.home = json["home"].get<std::string>(),
                            .port = json["port"].get<std::uint16_t>(),
                            .token = json["token"].get<std::string>(),
                            .pid = json["pid"].get<platform::ProcessId>(),
                            .release = json.value("release", "")};
}

// A running real gateway with a loopback port (port_) and token (token_, kept
// in the env file and named in openclaw.json as `${OPENCLAW_GATEWAY_TOKEN}`):
// the release's shared one when CTest names it, its HOME then that gateway's
// home and temp_->root a scratch folder of the test's own; else (a test run
// by hand) one of the test's own, started here and stopped after. Tests on
// the shared gateway never stop, restart or reconfigure it, give what they
// add names of their own and remove it again.
class SharedRealGateway : public RealGatewayFixture {
 protected:
  void SetUp() override {
    const char* folder = std::getenv(kSharedGatewayVariable);
    if (!folder || !*folder || !real_openclaw_present(real_openclaw_install())) {
      RealGatewayFixture::SetUp();
      if (!temp_) return;
      write_gateway_config_with_env_token(temp_->state, port_, token_);
      auto started = commands::service::start_gateway();
      ASSERT_TRUE(started.has_value()) << started.error() << "\n"
                                       << read_text(temp_->state / "logs" / "manager.log");
      return;
    }
    auto shared = read_shared_gateway(folder);
    ASSERT_TRUE(shared.has_value())
        << shared.error()
        << "; the test integration.openclaw-<release>.shared_gateway.start leaves it (unset "
        << kSharedGatewayVariable << " to start a gateway of the test's own)";
    ASSERT_EQ(shared->release, real_openclaw_version()) << folder;
    install_ = real_openclaw_install();
    temp_.emplace();
    temp_->env.unset("OPENCLAW_GATEWAY_TOKEN");
    temp_->home = shared->home;
    temp_->state = shared->home / ".openclaw";
    temp_->env.set("HOME", shared->home.string());
    port_ = shared->port;
    token_ = shared->token;
    shared_ = true;
  }

  void TearDown() override {
    if (shared_) {
      temp_.reset();
      return;
    }
    if (temp_) (void)commands::service::stop_gateway();
    RealGatewayFixture::TearDown();
  }

  bool on_shared_gateway() const { return shared_; }

 private:
  bool shared_ = false;
};

}  // namespace qm::test
