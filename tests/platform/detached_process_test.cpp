#include "platform/detached_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

class DetachedLaunchTest : public ::testing::Test {
 protected:
  // Runs a shell script detached and waits for it to end.
  ProcessId run(const std::string& script,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    auto out = AppendFile::open(folder_ / "out.log");
    auto err = AppendFile::open(folder_ / "err.log");
    EXPECT_TRUE(out && err);
    if (!out || !err) return 0;
    auto pid = launch_detached({.program = "/bin/sh",
                                .args = {"-c", script},
                                .environment = std::move(env),
                                .working_dir = folder_,
                                .stdout_file = &*out,
                                .stderr_file = &*err});
    EXPECT_TRUE(pid.has_value()) << (pid ? "" : pid.error());
    if (!pid) return 0;
    for (int i = 0; i < 200 && is_process_alive(*pid); ++i) std::this_thread::sleep_for(25ms);
    return *pid;
  }

  test::TempHome temp_;
  const std::filesystem::path& folder_ = temp_.root;
};

TEST_F(DetachedLaunchTest, output_is_appended_to_the_log_files) {
  std::ofstream(folder_ / "out.log") << "earlier\n";
  run("echo to-out; echo to-err >&2");
  EXPECT_EQ(test::read_text(folder_ / "out.log"), "earlier\nto-out\n");
  EXPECT_EQ(test::read_text(folder_ / "err.log"), "to-err\n");
}

TEST_F(DetachedLaunchTest, child_runs_in_its_own_session_with_only_its_three_streams) {
  // Open a descriptor without close-on-exec that the child must not inherit.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto pid =
      // A plain command: while a pipeline or a redirection starts, the shell
      // itself holds more descriptors for a moment.
      run("ls -x /proc/$$/fd; "
          "cut -d' ' -f6 /proc/$$/stat; pwd; "
          "if read line; then echo input; else echo no-input; fi; echo \"$ONLY\"-\"$HOME\"",
          {{"ONLY", "value"}});
  ::close(leaked);
  std::istringstream lines(test::read_text(folder_ / "out.log"));
  std::string fds, session, cwd, input, env;
  std::getline(lines, fds);
  std::getline(lines, session);
  std::getline(lines, cwd);
  std::getline(lines, input);
  std::getline(lines, env);
  std::istringstream listed(fds);
  std::vector<std::string> open(std::istream_iterator<std::string>(listed), {});
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}))
      << test::read_text(folder_ / "err.log");
  EXPECT_EQ(session, std::to_string(pid));
  EXPECT_EQ(cwd, folder_.string());
  EXPECT_EQ(input, "no-input");
  EXPECT_EQ(env, "value-");  // only the given environment
}

TEST(DetachedLaunch, program_that_cannot_start_is_an_error_with_the_system_text) {
  auto pid = launch_detached({.program = "/nonexistent/quenlow-program"});
  ASSERT_FALSE(pid.has_value());
  EXPECT_NE(pid.error().find("(os error 2)"), std::string::npos) << pid.error();
}

TEST_F(DetachedLaunchTest, a_running_process_output_is_read_from_the_file_it_holds) {
  auto out = AppendFile::open(folder_ / "out.log");
  ASSERT_TRUE(out.has_value()) << out.error();
  auto pid = launch_detached(
      {.program = "/bin/sh", .args = {"-c", "echo said; exec sleep 30"}, .stdout_file = &*out});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  struct Ender {
    ProcessId pid;
    ~Ender() { end_process_tree(pid, true); }
  } ender{*pid};
  for (int i = 0; i < 200 && test::read_text(folder_ / "out.log").empty(); ++i)
    std::this_thread::sleep_for(25ms);

  // Another file put at its name since: the process's own is read.
  std::filesystem::rename(folder_ / "out.log", folder_ / "moved.log");
  std::ofstream(folder_ / "out.log") << "planted\n";
  auto output = ReadableFile::open_output_of(*pid, ReadableFile::Output::kStandard);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->read_at(0, 64), "said\n");
  // So is the file the launch was given, also once the process is gone.
  auto given = out->read_back();
  ASSERT_TRUE(given.has_value()) << given.error();
  EXPECT_EQ(given->read_at(0, 64), "said\n");

  // Output to no file, and a file others may write to, are refused.
  EXPECT_FALSE(ReadableFile::open_output_of(*pid, ReadableFile::Output::kErrors).has_value());
  std::filesystem::permissions(folder_ / "moved.log", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(ReadableFile::open_output_of(*pid, ReadableFile::Output::kStandard).has_value());
}

}  // namespace
}  // namespace qm::platform
