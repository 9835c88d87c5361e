#include "commands/installer/installer_log.h"

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "support/recording_window.h"

namespace qm::commands::installer {
namespace {

using InstallerLog = InstallerTest;

std::vector<std::size_t> batch_sizes(const std::vector<test::RecordingWindow::Event>& events) {
  std::vector<std::size_t> sizes;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "installer:log");
    sizes.push_back(event.payload["lines"].is_array() ? event.payload["lines"].size() : 1);
  }
  return sizes;
}

TEST_F(InstallerLog, forty_lines_reach_the_window_as_batches_of_sixteen_sixteen_and_eight) {
  test::ScopedRecordingWindow window;
  start_installer_log_forwarder();
  for (int i = 0; i < 40; ++i) installer_log("[安装] line {}", i);
  auto forwarder = stop_installer_log_forwarder();
  ASSERT_TRUE(forwarder.has_value());
  forwarder->wait();
  auto events = window->events();
  EXPECT_EQ(batch_sizes(events), (std::vector<std::size_t>{16, 16, 8}));
  for (const auto& event : events) EXPECT_TRUE(event.payload["line"].is_null());
  EXPECT_TRUE(events.front().payload["lines"][0].get<std::string>().ends_with("] [安装] line 0"));
  EXPECT_TRUE(events.back().payload["lines"][7].get<std::string>().ends_with("] [安装] line 39"));
  EXPECT_EQ(logged().size(), 40u);
}

TEST_F(InstallerLog, a_single_line_goes_alone_in_line_with_its_local_time) {
  test::ScopedRecordingWindow window;
  start_installer_log_forwarder();
  installer_progress("openclaw-write", 100, "写入 OpenClaw 目录");
  auto events = window->wait_for(1);
  stop_installer_log_forwarder();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].payload["lines"].is_null());
  auto line = events[0].payload["line"].get<std::string>();
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[进度\] openclaw-write\|100\|写入 OpenClaw 目录)")))
      << line;
  EXPECT_EQ(answer_text(InstallerLogPayload{.line = "x"}), R"({"line":"x","lines":null})");
}

TEST_F(InstallerLog, lines_without_a_forwarder_or_for_a_hidden_window_reach_only_the_logs) {
  test::ScopedRecordingWindow window;
  installer_log("[安装] before any forwarder");
  window->set_visible(false);
  start_installer_log_forwarder();
  installer_log("[安装] while hidden");
  auto forwarder = stop_installer_log_forwarder();
  ASSERT_TRUE(forwarder.has_value());
  forwarder->wait();
  window->set_visible(true);
  installer_log("[安装] after the stop");
  EXPECT_TRUE(window->events().empty());
  EXPECT_EQ(logged(), (std::vector<std::string>{"[安装] before any forwarder",
                                                "[安装] while hidden", "[安装] after the stop"}));
}

TEST_F(InstallerLog, a_second_forwarder_takes_over_and_the_first_still_delivers) {
  test::ScopedRecordingWindow window;
  start_installer_log_forwarder();
  installer_log("[安装] first");
  start_installer_log_forwarder();
  installer_log("[安装] second");
  stop_installer_log_forwarder()->wait();
  auto events = window->wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> lines{events[0].payload["line"], events[1].payload["line"]};
  std::ranges::sort(lines);
  EXPECT_TRUE(lines[0].ends_with("first"));
  EXPECT_TRUE(lines[1].ends_with("second"));
}

TEST(MaskLinks, hides_each_word_that_begins_with_a_link_and_joins_words_with_one_blank) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases{
      {"下载 https://cdn.example/a?sig=1  失败", "下载 [已隐藏链接] 失败"},
      {"\t at http://x/y, and\u3000more\n", "at [已隐藏链接] and more"},
      {"(https://x) :http://y", "(https://x) :http://y"},
      {"HTTPS://x http://", "HTTPS://x [已隐藏链接]"},
      {"\u00a0 \u2003", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_links(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace qm::commands::installer
