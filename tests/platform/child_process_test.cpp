// Child processes: arguments, environment, folders, output and time limits.
#include <sstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

// The script is one argument after -c, so the shell parses it as a whole and nothing has to be
// quoted for the launch itself.
ChildSpec shell(std::string script) {
  return ChildSpec{.program = "/bin/sh", .args = {"-c", script}};
}

TEST(ChildProcess, collects_both_streams_and_the_exit_code) {
  auto run = run_to_end(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->stdout_bytes, "out");
  EXPECT_EQ(run->stderr_bytes, "err");
}

TEST(ChildProcess, passes_arguments_literally_without_a_shell) {
  // Each argument would change under a shell: $HOME and the backquotes would expand, and the
  // semicolon would end the command. Echo joins what it received with single spaces.
  auto run = run_to_end(ChildSpec{.program = "/bin/echo", .args = {"$HOME", "a b", ";", "`x`"}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_bytes, "$HOME a b ; `x`\n");
}

TEST(ChildProcess, uses_the_given_environment_folder_and_a_closed_input) {
  test::TempHome temp;
  // The empty field between the bars shows that HOME was not inherited. With no input to read, cat
  // ends at once with status 0, hence rc=0; an inherited terminal would leave it waiting.
  auto launch = shell("printf '%s|%s|' \"$ONLY\" \"$HOME\"; pwd; cat; echo rc=$?");
  launch.environment = EnvBlock{{"ONLY", "1"}, {"PATH", "/usr/bin:/bin"}};
  launch.working_dir = temp.root;
  auto run = run_to_end(launch);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_bytes, "1||" + temp.root.string() + "\nrc=0\n");
}

TEST(ChildProcess, finds_a_bare_name_in_the_childs_search_path) {
  test::TempHome temp;
  temp.install_found_fake(temp.root / "bin");
  ChildSpec launch{.program = "openclaw", .args = {"x"}};
  // Only the child's block names this folder, so the launch succeeds only if the lookup uses that
  // PATH and not the parent's.
  launch.environment = EnvBlock{{"PATH", (temp.root / "bin").string()}};
  EXPECT_TRUE(run_to_end(launch));
  launch.environment = EnvBlock{{"PATH", "/nonexistent"}};
  auto missing = run_to_end(launch);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, a_child_has_no_controlling_terminal_to_prompt_on) {
  // Leads its own session: its session id is its pid, and /dev/tty cannot open.
  auto run = run_to_end(
      shell("echo $$ $(cut -d' ' -f6 /proc/$$/stat); (: </dev/tty) 2>/dev/null; echo $?"));
  ASSERT_TRUE(run) << run.error();
  std::istringstream fields(run->stdout_bytes);
  int pid = 0, session = 0, tty_status = 0;
  // The first line of output holds the pid and field 6 of the stat file, the session id; the
  // second holds the status of the subshell that tried to open the terminal.
  fields >> pid >> session >> tty_status;
  EXPECT_EQ(pid, session) << run->stdout_bytes;
  EXPECT_NE(tty_status, 0) << run->stdout_bytes;
}

TEST(ChildProcess, output_larger_than_a_pipe_does_not_hold_the_child) {
  // Both amounts exceed the usual 64 KiB of a Linux pipe, and all of stdout is written before
  // stderr starts. A parent that waited for the exit first, or drained stderr first, would leave
  // the child stuck in its write.
  auto run = run_to_end(shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_bytes.size(), 1000000u);
  EXPECT_EQ(run->stderr_bytes.size(), 300000u);
}

TEST(ChildProcess, a_child_ended_by_a_signal_reports_128_plus_the_signal) {
  auto run = run_to_end(shell("kill -9 $$"));
  ASSERT_TRUE(run) << run.error();
  // The shell kills itself with signal 9, so the code is 137, the same number a shell would report
  // for such a child.
  EXPECT_EQ(run->exit_code, 128 + 9);
}

TEST(RunWithLimit, a_child_within_the_limit_is_not_ended) {
  auto run = run_with_limit(shell("sleep 0.3; printf done"), std::chrono::seconds(5),
                            std::chrono::milliseconds(50));
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->output.stdout_bytes, "done");
}

TEST(RunWithLimit, ends_the_whole_group_at_the_limit_and_keeps_the_output) {
  test::TempHome temp;
  auto pid_file = temp.root / "grandchild.pid";
  // The final wait keeps the shell alive past the one-second limit. A script shell runs without
  // job control, so the background sleep stays in its process group, and ending only the shell
  // would leave that sleep running with the pipes open.
  auto run =
      run_with_limit(shell("sleep 30 & echo $! > " + pid_file.string() + "; printf partial; wait"),
                     std::chrono::seconds(1), std::chrono::milliseconds(200));
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->output.stdout_bytes, "partial");
  int grandchild = std::stoi(test::read_text(pid_file));
  EXPECT_TRUE(test::process_gone_soon(grandchild));
}

TEST(RunWithLimit, a_grandchild_outside_the_group_holding_the_pipes_cannot_block_the_caller) {
  test::TempHome temp;
  auto pid_file = temp.root / "escaped.pid";
  // setsid puts the sleeper in a session (and group) of its own, with our pipes.
  auto launch = shell("setsid sleep 30 & echo $! > " + pid_file.string() + "; sleep 30");
  // The escaped sleeper keeps the write ends open, so end of file would not come for 30 seconds.
  // The result must arrive without it, once this grace is over.
  launch.reader_grace = std::chrono::milliseconds(300);
  auto run = run_with_limit(launch, std::chrono::seconds(1), std::chrono::milliseconds(200));
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  // Ending the group does not reach this process, so the test kills it itself. The recorded pid is
  // the sleeper's own: setsid is no group leader here, so it runs sleep in place without forking.
  int escaped = std::stoi(test::read_text(pid_file));
  ::kill(escaped, SIGKILL);
}

// A stream longer than the launch keeps: its first half and its last half of
// the cap stay, the rest is counted where it stood; a stream within the cap
// stays whole, whatever the sizes of the reads.
TEST(ChildProcess, a_long_stream_keeps_its_start_and_its_end_and_counts_the_rest) {
  struct Case {
    std::size_t printed;
    std::size_t kept;
  };
  // With 1001 bytes and a cap of 1000, bytes 0 to 499 and 501 to 1000 stay, and one byte is
  // counted as dropped at offset 500. An odd cap gives its extra byte to the end, so a cap of 1
  // keeps only the last byte.
  const Case cases[] = {{1000, 1000}, {1001, 1000}, {1001, 1001}, {300000, 1000},
                        {300000, 1},  {5, 0},       {0, 10}};
  for (const auto& c : cases) {
    // Numbered bytes show which end each kept byte came from.
    auto script = fmt::format("seq -f %09g 1 {} | tr -d '\\n' | head -c {}", c.printed, c.printed);
    // Through tee both streams carry the same bytes, so one expected value serves for the two.
    auto launch = shell(script + " | tee /dev/stderr");
    launch.kept_output = c.kept;
    auto run = run_to_end(launch);
    ASSERT_TRUE(run) << run.error();
    // Builds the same text as the script: nine digits for each number, cut to the printed length.
    // For 1000 bytes that takes 112 numbers, 1008 digits before the cut.
    auto printed = [&] {
      std::string all;
      for (std::size_t i = 1; all.size() < c.printed; ++i) all += fmt::format("{:09}", i);
      return all.substr(0, c.printed);
    }();
    auto start = std::min(c.printed, c.kept / 2);
    // Limiting the end to what the start left over keeps the halves from overlapping when the
    // stream is shorter than the cap.
    auto end = std::min(c.printed - start, c.kept - c.kept / 2);
    auto expected = printed.substr(0, start) + printed.substr(c.printed - end);
    for (auto [bytes, dropped] : {std::pair{run->stdout_bytes, run->stdout_dropped},
                                  std::pair{run->stderr_bytes, run->stderr_dropped}}) {
      EXPECT_EQ(bytes, expected) << c.printed << " " << c.kept;
      // The position is compared even when nothing was dropped: 1000 bytes under a cap of 1000
      // give position 500 and count 0.
      EXPECT_EQ(dropped.at, start) << c.printed << " " << c.kept;
      EXPECT_EQ(dropped.count, c.printed - start - end) << c.printed << " " << c.kept;
    }
  }
}

}  // namespace
}  // namespace qm::platform
