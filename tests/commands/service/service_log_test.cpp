/*
 * Follows log lines from service_log through the background forwarder to a recording window. The
 * tests cover batching, the two payload shapes and which lines are dropped, and what happens when
 * one forwarder follows another. Stopping a forwarder hands back something to wait on, and events
 * are read only after that wait or after wait_for.
 */
#include "commands/service/service_log.h"

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/recording_window.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;

TEST(ServiceLog, burst_of_twenty_lines_reaches_the_window_as_batches_of_sixteen_and_four) {
  test::ScopedRecordingWindow window;
  start_service_log_forwarder();
  for (int i = 0; i < 20; ++i) service_log("[服务] line {}", i);
  auto forwarder = stop_service_log_forwarder();
  ASSERT_TRUE(forwarder.has_value());
  // Lines still queued at the stop are delivered by the end of this wait; reading the events
  // earlier could miss the second batch.
  forwarder->wait();
  auto events = window->events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "service:log");
    // A batch fills "lines" and leaves "line" null; a single line does the reverse.
    EXPECT_TRUE(event.payload["line"].is_null());
  }
  ASSERT_EQ(events[0].payload["lines"].size(), 16u);
  ASSERT_EQ(events[1].payload["lines"].size(), 4u);
  // Only the end is compared, because the line starts with the time of writing.
  EXPECT_TRUE(events[0].payload["lines"][0].get<std::string>().ends_with("] [服务] line 0"));
  EXPECT_TRUE(events[1].payload["lines"][3].get<std::string>().ends_with("] [服务] line 19"));
}

TEST(ServiceLog, single_line_goes_alone_in_line_with_its_local_time) {
  test::ScopedRecordingWindow window;
  start_service_log_forwarder();
  service_log("[服务] 服务已停止");
  // Waits for delivery before the stop, so the line arrives from a forwarder that is still
  // running.
  auto events = window->wait_for(1);
  stop_service_log_forwarder();
  ASSERT_EQ(events.size(), 1u);
  const auto& payload = events[0].payload;
  EXPECT_TRUE(payload["lines"].is_null());
  EXPECT_TRUE(
      std::regex_match(payload["line"].get<std::string>(),
                       std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[服务\] 服务已停止)")))
      << payload["line"];
  // Keys in the order the page expects.
  EXPECT_EQ(answer_text(ServiceLogPayload{.line = "x"}), R"({"line":"x","lines":null})");
}

TEST(ServiceLog, lines_written_while_no_forwarder_runs_never_reach_the_window) {
  test::ScopedRecordingWindow window;
  service_log("[服务] before any forwarder");
  start_service_log_forwarder();
  auto forwarder = stop_service_log_forwarder();
  service_log("[服务] after the stop");
  ASSERT_TRUE(forwarder.has_value());
  forwarder->wait();
  EXPECT_TRUE(window->events().empty());
}

TEST(ServiceLog, lines_for_a_hidden_window_are_dropped_not_kept) {
  test::ScopedRecordingWindow window;
  window->set_visible(false);
  start_service_log_forwarder();
  service_log("[服务] while hidden");
  auto forwarder = stop_service_log_forwarder();
  ASSERT_TRUE(forwarder.has_value());
  forwarder->wait();
  EXPECT_TRUE(window->events().empty());
}

TEST(ServiceLog, a_new_forwarder_takes_over_and_the_old_one_still_delivers_its_lines) {
  test::ScopedRecordingWindow window;
  start_service_log_forwarder();
  service_log("[服务] first");
  // Started without a stop in between: the first forwarder is replaced while its line may still be
  // under way.
  start_service_log_forwarder();
  service_log("[服务] second");
  stop_service_log_forwarder();
  auto events = window->wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> lines{events[0].payload["line"], events[1].payload["line"]};
  // Either forwarder may deliver first, so arrival order is not fixed. Sorting from the first "]"
  // on skips the time and compares the texts, which puts "first" before "second".
  std::ranges::sort(lines, {}, [](const std::string& line) { return line.substr(line.find(']')); });
  EXPECT_TRUE(lines[0].ends_with("first"));
  EXPECT_TRUE(lines[1].ends_with("second"));
}

}  // namespace
}  // namespace qm::commands::service
