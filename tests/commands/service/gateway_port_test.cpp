/*
 * Covers how the gateway's port is found in the configuration and how a port on this machine is
 * examined. The first tests read documents, from a single parsed value up to files that include
 * each other in a temporary home. The later ones open real loopback listeners inside the test
 * process, so the process found behind such a port has to be the test itself. Reserved ports serve
 * as the counterpart where nothing answers.
 */
#include "commands/service/gateway_port.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "commands/service/gateway_status.h"
#include "support/loopback_server.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;

TEST(GatewayPort, configured_port_counts_only_whole_numbers_in_range) {
  struct Case {
    const char* document;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {R"({"gateway":{"port":18790}})", 18790},
      {R"({"gateway":{"port":65535}})", 65535},
      {R"({"gateway":{"port":"18790"}})", std::nullopt},
      {R"({"gateway":{"port":0}})", std::nullopt},
      {R"({"gateway":{"port":70000}})", std::nullopt},
      {R"({"gateway":{"port":-1}})", std::nullopt},
      {R"({"gateway":{"port":18790.5}})", std::nullopt},
      {R"({"gateway":{"port":18789.0}})", std::nullopt},
      {R"({"gateway":{}})", std::nullopt},
      {R"({"gateway":"x"})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(configured_gateway_port(Json::parse(c.document)), c.port) << c.document;
}

// Every status poll reads the port: it follows the includes that make the
// gateway section, and none of the rest, which may be broken or costly.
TEST(GatewayPort, the_port_is_read_without_the_rest_of_the_document) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    std::uint16_t port;
  };
  // No row writes gone.json5, so following that include would fail. The first row still gets
  // 18795, because only channels needs the file; in the last row the gateway section itself needs
  // it, and the default port is the answer.
  const Case cases[] = {
      {"beside a missing channels file",
       {{"openclaw.json",
         "{\n  // mine\n  gateway: { port: 18795 },\n  channels: { $include: './gone.json5' "
         "},\n}"}},
       18795},
      {"in a file of its own",
       {{"openclaw.json", "{ gateway: { $include: './gw.json5' }, agents: { $include: 7 } }"},
        {"gw.json5", "{ port: 18796 }"}},
       18796},
      {"in a file that holds the whole document",
       {{"openclaw.json", "{ $include: './base.json5' }"},
        {"base.json5", "{ gateway: { port: 18797 }, channels: { $include: './gone.json5' } }"}},
       18797},
      {"beside a broken gateway file",
       {{"openclaw.json", "{ gateway: { $include: './gone.json5' } }"}},
       kDefaultGatewayPort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row keeps the files of one row from being found by the next.
    test::TempHome temp;
    for (const auto& [name, text] : c.files) temp.write(temp.state / name, text);
    EXPECT_EQ(gateway_port(), c.port);
  }
}

TEST(GatewayPort, pid_lists_are_written_in_brackets) {
  EXPECT_EQ(format_pid_list({1234, 5678}), "[1234, 5678]");
  EXPECT_EQ(format_pid_list({}), "[]");
}

TEST(GatewayPort, http_probe_wants_an_http1_status_line_whatever_the_status) {
  struct Case {
    std::optional<std::string> reply;
    // Keeps the connection open without a reply, so the probe has to give up by itself or the test
    // would never end.
    bool hold;
    bool answered;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", false, true},
      {"HTTP/1.0 500 Internal\r\n\r\n", false, true},
      {"HTTP/2 200\r\n\r\n", false, false},
      {"HTTP/1.1", false, false},    // the version without its blank
      {std::nullopt, false, false},  // closes without a byte
      {std::nullopt, true, false},   // accepts and never answers
  };
  for (const auto& c : cases) {
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    listener.serve(c.reply, c.hold);
    EXPECT_EQ(http_probe(listener.port(), "/health"), c.answered) << c.reply.value_or("(none)");
  }
  // The temporary lives until the end of the full expression, so the port stays reserved while it
  // is probed.
  EXPECT_FALSE(http_probe(test::ReservedPort().port(), "/"));
}

TEST(GatewayPort, a_port_is_free_only_once_its_listener_is_gone) {
  // Held by pointer so that the listener can be closed in the middle of the test.
  auto listener = std::make_unique<test::LoopbackListener>();
  ASSERT_TRUE(listener->ok());
  auto port = listener->port();
  EXPECT_TRUE(is_port_reachable(port));
  EXPECT_EQ(first_listening_pid(port), static_cast<ProcessId>(::getpid()));
  // With no time to wait, a port still in use must be reported as such at once. The 2000ms below
  // is an upper limit for the release.
  EXPECT_FALSE(wait_port_free(port, 0ms));
  listener.reset();
  EXPECT_TRUE(wait_port_free(port, 2000ms));
  EXPECT_FALSE(first_listening_pid(port).has_value());
}

TEST(GatewayStatusMeasure, a_listener_is_measured_and_an_empty_port_is_not_running) {
  test::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  auto status = measure_gateway(listener.port());
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, static_cast<ProcessId>(::getpid()));
  EXPECT_EQ(status.port, listener.port());
  // Stops the test before the value is dereferenced.
  ASSERT_TRUE(status.memory_mb.has_value());
  EXPECT_GT(*status.memory_mb, 1.0);
  EXPECT_TRUE(status.uptime_seconds.has_value());
  EXPECT_FALSE(status.cpu_percent.has_value());

  // Named, unlike the temporary above, so that the reservation lasts through the measurement and
  // the comparison.
  test::ReservedPort reserved;
  auto port = reserved.port();
  auto idle = measure_gateway(port);
  // An idle answer still carries every field, with null for what is unknown, and the port that was
  // asked about. Doubled braces are how fmt writes a literal one.
  EXPECT_EQ(answer_text(idle),
            fmt::format(R"({{"running":false,"pid":null,"port":{},"uptime_seconds":null,)"
                        R"("memory_mb":null,"cpu_percent":null,"activity":null,"failure":null,)"
                        R"("failure_cause":null,"configured_port":null,"launched":null}})",
                        port));
}

}  // namespace
}  // namespace qm::commands::service
