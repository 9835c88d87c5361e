/*
 * Exercises the list of log files the manager offers, the description of a single file and the
 * clearing of them all. The tests build a TempHome, plant files under its state folder or under a
 * runtime folder that is passed in explicitly, and compare the answers with exact paths, times and
 * texts. The successful clearing test walks log_sources again and describes each entry, so the
 * list that names the logs also decides what is checked afterwards. File times are set by hand,
 * which keeps the choice of the newest runtime log independent of how fast the test runs.
 */
#include "commands/logs/log_sources.h"

#include <chrono>

#include <gtest/gtest.h>

#include "commands/logs/log_clear.h"
#include "support/temp_home.h"

namespace qm::commands::logs {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// last_write_time takes a file_clock time, whose epoch is up to the library, so a system time has
// to be converted first.
void set_time(const fs::path& file, std::chrono::sys_seconds time) {
  fs::last_write_time(file, std::chrono::file_clock::from_sys(time));
}

// Keeps the order of the sources, so a comparison covers their sequence as well as their presence.
std::vector<std::string> ids(const std::vector<LogSource>& sources) {
  std::vector<std::string> found;
  for (const auto& source : sources) found.push_back(source.id);
  return found;
}

TEST(LogSources, fixed_sources_follow_the_state_folder_and_the_runtime_log_only_when_there_is_one) {
  TempHome home;
  auto runtime = home.root / "runtime";
  // Nothing has been written to the runtime folder yet, so the list must end after the five fixed
  // sources.
  auto sources = log_sources("/s", runtime);
  EXPECT_EQ(ids(sources),
            (std::vector<std::string>{"operation", "gateway", "gateway_err", "stderr", "stdout"}));
  EXPECT_EQ(sources[0].label, "管理器日志");
  // The manager's own log follows the temporary home, while the gateway logs follow the "/s"
  // argument.
  EXPECT_EQ(sources[0].path, (home.state / "logs" / "manager.log").string());
  EXPECT_EQ(sources[1].path, "/s/logs/gateway.log");
  EXPECT_EQ(sources[4].path, "/s/stdout.log");

  home.write(runtime / "openclaw-2025-01-01.log", "x");
  sources = log_sources("/s", runtime);
  ASSERT_EQ(sources.size(), 6u);
  EXPECT_EQ(sources[5].label, "OpenClaw 运行日志");
  EXPECT_EQ(sources[5].path, (runtime / "openclaw-2025-01-01.log").string());
  EXPECT_EQ(find_log_source("/s", "gateway_runtime", runtime)->path, sources[5].path);
  // Ids are matched by exact case.
  EXPECT_FALSE(find_log_source("/s", "Gateway", runtime).has_value());
}

TEST(LogSources, newest_runtime_log_wins_and_look_alike_names_never_do) {
  TempHome home;
  auto runtime = home.root / "runtime";
  using namespace std::chrono;
  auto day = sys_days(2025y / 1 / 1);
  // These names miss by the part after the prefix, by case and by extension. They are dated 30
  // days after the first real log, so accepting one of them would change the answer.
  for (const auto* name : {"openclaw-gateway.log", "OPENCLAW-x.log", "openclaw-x.txt"}) {
    set_time(home.write(runtime / name, "x"), day + days(30));
  }
  // A folder with a log-like name, whose time is that of the test run, must be passed over too.
  fs::create_directories(runtime / "openclaw-folder.log");
  set_time(home.write(runtime / "openclaw-2025-01-01.log", "x"), day);
  set_time(home.write(runtime / "openclaw-2025-01-02.log", "x"), day + days(1));
  EXPECT_EQ(latest_runtime_log(runtime), (runtime / "openclaw-2025-01-02.log").string());

  // Equal times: the one the folder lists last.
  set_time(runtime / "openclaw-2025-01-01.log", day + days(1));
  // The order in which a folder is listed is unspecified, so the expected winner is found by the
  // same kind of walk instead of being written down.
  std::string last;
  for (const auto& entry : fs::directory_iterator(runtime)) {
    auto name = entry.path().filename().string();
    if (name == "openclaw-2025-01-01.log" || name == "openclaw-2025-01-02.log")
      last = entry.path().string();
  }
  EXPECT_EQ(latest_runtime_log(runtime), last);
  EXPECT_FALSE(latest_runtime_log(home.root / "absent").has_value());
}

TEST(LogSources, described_file_has_size_and_time_or_reads_as_missing) {
  TempHome home;
  auto file = home.write(home.root / "a.log", "12345");
  set_time(file, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  auto info = describe_log_file("gateway", "gateway.log", file.string());
  EXPECT_TRUE(info.exists);
  EXPECT_EQ(info.size_bytes, 5u);
  EXPECT_EQ(info.last_modified_ms, 1'700'000'000'000u);

  // One day before the epoch is negative and does not fit the unsigned millisecond field, so the
  // time is left out while the file still counts as existing.
  set_time(file, std::chrono::sys_seconds(std::chrono::seconds(-86400)));
  info = describe_log_file("gateway", "gateway.log", file.string());
  EXPECT_TRUE(info.exists);
  EXPECT_FALSE(info.last_modified_ms.has_value());

  info = describe_log_file("stdout", "stdout.log", (home.root / "none.log").string());
  EXPECT_FALSE(info.exists);
  EXPECT_EQ(info.size_bytes, 0u);
  EXPECT_FALSE(info.last_modified_ms.has_value());
  EXPECT_EQ(answer_text(info), R"({"id":"stdout","label":"stdout.log","path":")" +
                                   (home.root / "none.log").string() +
                                   R"(","exists":false,"size_bytes":0,"last_modified_ms":null})");
}

TEST(ClearAllLogs, empties_every_log_and_creates_the_missing_ones) {
  TempHome home;
  auto runtime = home.root / "runtime";
  auto state = home.state.string();
  // Only the manager log and stdout.log exist beforehand, so the existence check below proves that
  // the gateway and stderr logs were created.
  home.write(home.state / "logs" / "manager.log", "manager");
  home.write(home.state / "stdout.log", "out");
  auto runtime_log = home.write(runtime / "openclaw-2025-01-01.log", "runtime");
  EXPECT_EQ(clear_all_logs(state, runtime), "日志已清空");
  for (const auto& source : log_sources(state, runtime)) {
    auto info = describe_log_file(source.id, source.label, source.path);
    EXPECT_TRUE(info.exists) << source.path;
    EXPECT_EQ(info.size_bytes, 0u) << source.path;
  }
  EXPECT_EQ(fs::file_size(runtime_log), 0u);
}

TEST(ClearAllLogs, names_a_file_it_cannot_write_and_clears_the_others) {
  TempHome home;
  auto state = home.state.string();
  auto manager_log = home.write(home.state / "logs" / "manager.log", "manager");
  // A folder in the place of a log cannot be opened for writing whatever the user's rights, which
  // gives a dependable error 21 on Linux.
  fs::create_directories(home.state / "logs" / "gateway.log");
  auto cleared = clear_all_logs(state, home.root / "runtime");
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error(),
            "清空日志失败 (" + state + "/logs/gateway.log): Is a directory (os error 21)");
  EXPECT_EQ(fs::file_size(manager_log), 0u);
  // The logs after the refused one are still cleared.
  EXPECT_TRUE(fs::exists(home.state / "logs" / "gateway.err.log"));

  // Now the state folder passed in is itself a regular file, so the step that fails is creating
  // the log, with its own message. The gateway, gateway error, stderr and stdout logs all lie
  // below that file, yet the message names gateway.log, the first of them.
  fs::remove_all(home.state);
  home.write(home.root / "blocker", "a file where a folder should be");
  cleared = clear_all_logs((home.root / "blocker").string(), home.root / "runtime");
  ASSERT_FALSE(cleared.has_value());
  EXPECT_TRUE(cleared.error().starts_with("创建日志文件失败 (" + (home.root / "blocker").string() +
                                          "/logs/gateway.log): "))
      << cleared.error();
}

}  // namespace
}  // namespace qm::commands::logs
