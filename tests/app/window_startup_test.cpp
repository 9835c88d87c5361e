/*
 * Checks the steps taken when the window starts and when the program exits, above all that a
 * failed step is logged and does not stop the rest. The first test replaces the steps with
 * recorded fakes, while the one on leftover copies runs the real clean-up in a temporary home.
 */
#include "app/window_startup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::app {
namespace {

struct Recorded {
  std::vector<bool> keep_awake_calls;
  int leftover_removals = 0;
};

// Results are captured by value, but recorded by reference, so it must outlive the returned
// settings.
StartupSettings settings_with(Status registry, Result<bool> wanted, Status switched,
                              Recorded& recorded) {
  return {
      .remove_leftover_check_copies = [&recorded] { ++recorded.leftover_removals; },
      .fill_protected_file_registry = [registry] { return registry; },
      .wanted_prevent_sleep = [wanted] { return wanted; },
      .set_prevent_sleep =
          [switched, &recorded](bool on) {
            // Noted before the result is returned, so a switch that fails still counts as a call.
            recorded.keep_awake_calls.push_back(on);
            return switched;
          },
  };
}

TEST(WindowStartup, each_failed_step_is_a_warning_and_the_other_step_still_runs) {
  struct Case {
    Status registry;
    Result<bool> wanted;
    Status switched;
    // Empty when the wanted state cannot be read: the switch is then not called at all, not even
    // with false.
    std::vector<bool> calls;
    std::string warnings;
  };
  const Case cases[] = {
      {ok(), true, ok(), {true}, ""},
      {ok(), false, ok(), {false}, ""},
      {fail("读取配置文件失败: bad"),
       true,
       ok(),
       {true},
       "初始化统一文件锁失败: 读取配置文件失败: bad"},
      // An unreadable configuration: both warnings, and nothing switched on.
      {fail("读取配置文件失败: bad"),
       fail("读取配置文件失败: bad"),
       ok(),
       {},
       "初始化统一文件锁失败: 读取配置文件失败: bad|初始化防睡眠状态失败: 读取配置文件失败: bad"},
      {ok(),
       true,
       fail("调用 SetThreadExecutionState 失败"),
       {true},
       "初始化防睡眠状态失败: 调用 SetThreadExecutionState 失败"},
  };
  for (const auto& c : cases) {
    testing::LogCapture log(qm::log::kApp);
    Recorded recorded;
    apply_startup_settings(settings_with(c.registry, c.wanted, c.switched, recorded));
    EXPECT_EQ(recorded.keep_awake_calls, c.calls);
    EXPECT_EQ(recorded.leftover_removals, 1);
    std::string warnings;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);) {
      // "warning" and the tab take 8 characters, so substr(8) leaves the message. Several messages
      // are joined with "|" in log order.
      if (line.starts_with("warning\t")) warnings += (warnings.empty() ? "" : "|") + line.substr(8);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A save killed while the release checked its copy left the copy, with every
// token of the configuration, beside openclaw.json; the next start removes it
// and nothing else.
TEST(WindowStartup, start_up_removes_the_copies_killed_checks_left_beside_the_configuration) {
  test::TempHome temp;
  // Yields the id of a process that has ended: the child leaves at once through _exit, which skips
  // the exit handlers inherited from the test, and waitpid reaps it.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  auto ended = std::to_string(child);
  const std::string token = R"({"gateway":{"auth":{"token":"secret"}}})";
  auto left =
      temp.write(temp.state / (".openclaw.check-" + ended + "-0123456789abcdef.json"), token);
  auto older = temp.write(temp.state / (".openclaw.check-" + ended + "-3.json"), token);
  // Shares the prefix of the copies but has no process id after it, so it must stay.
  auto notes = temp.write(temp.state / ".openclaw.check-notes.json", "mine");
  auto config = temp.write(temp.config_path(), token);

  default_startup_settings().remove_leftover_check_copies();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(older));
  EXPECT_EQ(test::read_text(notes), "mine");
  EXPECT_EQ(test::read_text(config), token);
}

TEST(WindowStartup, exit_switches_keep_awake_off_and_only_logs_a_failure) {
  testing::LogCapture log(qm::log::kPreventSleep);
  std::vector<bool> calls;
  // The setter always fails here; the failure ends as one log line, and the switch is not tried
  // again.
  release_prevent_sleep_at_exit([&](bool on) {
    calls.push_back(on);
    return fail("等待防睡眠线程退出失败");
  });
  EXPECT_EQ(calls, std::vector<bool>{false});
  EXPECT_EQ(log.count("关闭防睡眠状态失败: 等待防睡眠线程退出失败"), 1);
}

}  // namespace
}  // namespace qm::app
