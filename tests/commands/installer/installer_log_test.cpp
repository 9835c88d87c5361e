/*
 * Checks the way of the installer's lines from the logging calls to the manager log and, while an
 * operation holds the claim, to the window as installer:log events. A recording window stands in
 * for the page. Most tests log inside while_claimed, whose return means that delivery is finished,
 * and then compare the recorded events with the log file. The last test covers the masking of
 * links by itself.
 */
#include "commands/packages/installer_log.h"

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_fixture.h"
#include "support/recording_window.h"

namespace qm::commands::installer {
namespace {

using InstallerLog = InstallerTest;

// An event carries either a batch in "lines" or one text in "line". A null "lines" therefore
// counts as a single line.
std::vector<std::size_t> batch_sizes(const std::vector<test::RecordingWindow::Event>& events) {
  std::vector<std::size_t> sizes;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "installer:log");
    sizes.push_back(event.payload["lines"].is_array() ? event.payload["lines"].size() : 1);
  }
  return sizes;
}

// Runs `during` while an installer operation holds the forwarder; its lines
// have all been delivered when this returns.
void while_claimed(const std::function<void()>& during,
                   InstallerLines lines = InstallerLines::kToPage) {
  // The claim is held by this local and released when the function ends, which is why callers can
  // read the events afterwards without waiting.
  auto operation = claim_installer_operation(lines);
  ASSERT_TRUE(operation.has_value()) << operation.error();
  during();
}

TEST_F(InstallerLog, forty_lines_reach_the_window_as_batches_of_sixteen_sixteen_and_eight) {
  test::ScopedRecordingWindow window;
  while_claimed([] {
    for (int i = 0; i < 40; ++i) packages::installer_log("[安装] line {}", i);
  });
  auto events = window->events();
  EXPECT_EQ(batch_sizes(events), (std::vector<std::size_t>{16, 16, 8}));
  for (const auto& event : events) EXPECT_TRUE(event.payload["line"].is_null());
  EXPECT_TRUE(events.front().payload["lines"][0].get<std::string>().ends_with("] [安装] line 0"));
  EXPECT_TRUE(events.back().payload["lines"][7].get<std::string>().ends_with("] [安装] line 39"));
  EXPECT_EQ(logged().size(), 40u);
}

TEST_F(InstallerLog, a_single_line_goes_alone_in_line_with_its_local_time) {
  test::ScopedRecordingWindow window;
  std::vector<test::RecordingWindow::Event> events;
  while_claimed([&] {
    packages::installer_progress("openclaw-write", 100, "写入 OpenClaw 目录");
    // Waiting while the claim is still held shows that a lone line goes out during the operation
    // and does not depend on its end.
    events = window->wait_for(1);
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].payload["lines"].is_null());
  auto line = events[0].payload["line"].get<std::string>();
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[进度\] openclaw-write\|100\|写入 OpenClaw 目录)")))
      << line;
  EXPECT_EQ(answer_text(packages::InstallerLogPayload{.line = "x"}),
            R"({"line":"x","lines":null})");
}

TEST_F(InstallerLog, lines_without_a_forwarder_or_for_a_hidden_window_reach_only_the_logs) {
  test::ScopedRecordingWindow window;
  packages::installer_log("[安装] before any forwarder");
  window->set_visible(false);
  while_claimed([] { packages::installer_log("[安装] while hidden"); });
  // The window is visible again before the next line, so only the ended claim can keep that one
  // from the page.
  window->set_visible(true);
  packages::installer_log("[安装] after the stop");
  // The uninstall's claim keeps its lines in the logs.
  while_claimed([] { packages::installer_log("[卸载] logs only"); }, InstallerLines::kLogsOnly);
  EXPECT_TRUE(window->events().empty());
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"[安装] before any forwarder", "[安装] while hidden",
                                      "[安装] after the stop", "[卸载] logs only"}));
}

TEST_F(InstallerLog, a_refused_claim_leaves_the_running_operations_forwarding_alone) {
  test::ScopedRecordingWindow window;
  // Both kinds of refused claim are tried, because a logs-only one could otherwise switch off the
  // forwarding of the running operation.
  for (auto lines : {InstallerLines::kToPage, InstallerLines::kLogsOnly}) {
    while_claimed([&] {
      packages::installer_log("[安装] first");
      auto refused = claim_installer_operation(lines);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), kInstallerBusyText);
      packages::installer_log("[安装] second");
    });
  }
  std::vector<std::string> delivered;
  for (const auto& event : window->events()) {
    // Timing decides whether the two lines arrive singly or as one batch, so both fields are
    // collected. Looping over a null "lines" adds nothing.
    if (event.payload["line"].is_string()) delivered.push_back(event.payload["line"]);
    for (const auto& line : event.payload["lines"]) delivered.push_back(line);
  }
  ASSERT_EQ(delivered.size(), 4u);
  for (std::size_t i = 0; i < delivered.size(); ++i)
    EXPECT_TRUE(delivered[i].ends_with(i % 2 == 0 ? "] [安装] first" : "] [安装] second"))
        << delivered[i];
}

TEST(MaskLinks,
     hides_each_word_that_begins_with_an_address_of_any_scheme_and_joins_words_with_one_blank) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases{
      {"下载 https://cdn.example/a?sig=1  失败", "下载 [已隐藏链接] 失败"},
      {"\t at http://x/y, and\u3000more\n", "at [已隐藏链接] and more"},
      {"(https://x) :http://y", "(https://x) :http://y"},
      {"HTTPS://x http://", "[已隐藏链接] [已隐藏链接]"},
      {"读取 file:///home/u/.openclaw/x 失败; ftp://h/p sftp://h git+ssh://h/r x-y.z://q",
       "读取 [已隐藏链接] 失败; [已隐藏链接] [已隐藏链接] [已隐藏链接] [已隐藏链接]"},
      {"1ftp://x +a://x ://x c:\\x mailto:u@h a:/b", "1ftp://x +a://x ://x c:\\x mailto:u@h a:/b"},
      {"\u00a0 \u2003", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(packages::mask_links(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace qm::commands::installer
