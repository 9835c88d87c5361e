/*
 * Checks the gateway and installation probes against a scripted openclaw program and real loopback
 * sockets. set_scenario decides what the program answers from then on, and the recorded calls show
 * whether a probe asked the program at all. The tests change state step by step, so the order of
 * their blocks matters.
 */
#include "commands/process/probes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/service/gateway_start.h"
#include "support/gateway_fixture.h"

namespace qm::commands::process {
namespace {

class Probes : public test::GatewayFixture {};

TEST_F(Probes, service_is_ready_only_when_the_gateway_answers_http) {
  EXPECT_EQ(probe_service_ready(), false);
  {
    // Something accepts connections on the gateway port but never answers.
    test::LoopbackListener silent(port());
    ASSERT_TRUE(silent.ok());
    silent.serve(std::nullopt, /*hold=*/true);
    EXPECT_EQ(probe_service_ready(), false);
  }
  // The silent listener went out of scope with its block, so the gateway can now bind the same
  // port.
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}}}));
  ASSERT_TRUE(service::start_gateway().has_value());
  EXPECT_EQ(probe_service_ready(), true);
}

TEST_F(Probes, port_in_use_asks_openclaw_for_the_default_port_and_tcp_for_others) {
  set_scenario(Json::array({{{"args", {"health"}}, {"exit", 0}}}));
  EXPECT_EQ(check_port_in_use(18789), true);
  EXPECT_EQ(calls_starting_with({"health", "--timeout", "2000"}), 1u);
  set_scenario(Json::array({{{"args", {"health"}}, {"stderr", "gateway closed"}, {"exit", 1}}}));
  EXPECT_EQ(check_port_in_use(18789), false);

  test::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  EXPECT_EQ(check_port_in_use(listener.port()), true);
  // The temporary ReservedPort lives until the end of the full expression, so the port is still
  // held for the test while it is probed.
  EXPECT_EQ(check_port_in_use(test::ReservedPort().port()), false);
  EXPECT_EQ(check_port_in_use(0), false);
  // The two calls come from the two checks of 18789. The listener's port, the reserved port and
  // port 0 were settled without running the program.
  EXPECT_EQ(calls_starting_with({"health"}), 2u);
}

TEST_F(Probes, openclaw_version_is_trimmed_or_null_when_the_program_fails) {
  set_scenario(Json::array({{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.5.7 (abc)\n"}}}));
  EXPECT_EQ(get_openclaw_version().value(), std::optional<std::string>("OpenClaw 2026.5.7 (abc)"));
  EXPECT_EQ(check_openclaw_installed(), true);
  // The release's files change, and it fails its version now.
  std::ofstream(home() / "openclaw" / "openclaw.mjs") << "// broken\n";
  set_scenario(Json::array({{{"args", {"--version"}}, {"exit", 1}}}));
  EXPECT_EQ(get_openclaw_version().value(), std::optional<std::string>());
  // A launcher that fails its version still counts as installed.
  EXPECT_EQ(check_openclaw_installed(), true);

  // Release folder and launcher both go, and PATH is cut to system folders, so that no openclaw
  // from the developer's machine is found instead.
  std::filesystem::remove_all(home() / "openclaw");
  std::filesystem::remove(home() / ".local" / "bin" / "openclaw");
  ::setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_EQ(get_openclaw_version().value(), std::optional<std::string>());
  EXPECT_EQ(check_openclaw_installed(), false);
}

}  // namespace
}  // namespace qm::commands::process
