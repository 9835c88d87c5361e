#include "commands/terminal/terminal_sessions.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>

#include <gtest/gtest.h>

#include "commands/terminal/terminal_commands.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace qm::commands::terminal {
namespace {

std::optional<std::string> env_value(const platform::EnvBlock& env, const std::string& name) {
  for (const auto& [key, value] : env)
    if (key == name) return value;
  return std::nullopt;
}

TEST(TerminalSessions, env_file_pairs_win_and_no_token_is_set_without_one) {
  test::TempHome home;
  home.env.unset("OPENCLAW_GATEWAY_TOKEN");
  home.write(home.state / "env", "export PATH=\"/only/this\"\nexport EXTRA=1\n");
  auto env = terminal_environment();
  EXPECT_EQ(env_value(env, "PATH"), "/only/this");
  EXPECT_EQ(env_value(env, "EXTRA"), "1");
  EXPECT_EQ(env_value(env, "TERM"), "xterm-256color");
  EXPECT_EQ(env_value(env, "COLORTERM"), "truecolor");
  EXPECT_EQ(env_value(env, "OPENCLAW_STATE_DIR"), home.state.string());
  EXPECT_EQ(env_value(env, "OPENCLAW_GATEWAY_TOKEN"), std::nullopt);
}

TEST(TerminalSessions, every_command_but_create_refuses_an_unknown_id) {
  auto error_of = [](const auto& outcome) {
    return outcome ? std::string("(ok)") : outcome.error();
  };
  std::vector<std::string> errors = {
      error_of(terminal_write("nope", "x")),     error_of(terminal_run_command("nope", "dir")),
      error_of(terminal_resize("nope", 80, 24)), error_of(terminal_get_snapshot("nope")),
      error_of(terminal_close("nope")),
  };
  for (const auto& error : errors) EXPECT_EQ(error, "找不到终端会话: nope");
}

TEST(TerminalSessions, close_then_create_with_the_same_id_keeps_the_new_session) {
  test::TempHome home;
  home.env.set("SHELL", "/bin/sh");
  test::ScopedRecordingWindow window;
  ASSERT_TRUE(terminal_create_session("again", std::nullopt, std::nullopt));
  ASSERT_TRUE(terminal_close("again"));
  ASSERT_TRUE(terminal_create_session("again", std::nullopt, std::nullopt));
  // The old session's reader ends and reports its exit ...
  auto exits = [&] {
    std::size_t count = 0;
    for (const auto& event : window->events()) count += event.name == "terminal:exit";
    return count;
  };
  auto wait_for_exits = [&](std::size_t count) {
    for (int i = 0; i < 200 && exits() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return exits() == count;
  };
  ASSERT_TRUE(wait_for_exits(1));
  // ... and leaves the new one in place.
  ASSERT_TRUE(terminal_run_command("again", "echo qnl-$((1+1))"));
  std::string snapshot;
  for (int i = 0; i < 200 && snapshot.find("qnl-2") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    snapshot = terminal_get_snapshot("again").value_or("");
  }
  EXPECT_NE(snapshot.find("qnl-2"), std::string::npos);
  EXPECT_TRUE(terminal_close("again"));
  // No event of this test may reach another test's window.
  EXPECT_TRUE(wait_for_exits(2));
}

// The pid a job of the session printed after "qnl-job:" (the typed command
// line shows the marker before "$$", never before digits); 0 while none shows.
int printed_job_pid(const std::string& session_id) {
  std::string snapshot;
  for (int i = 0; i < 400; ++i) {
    snapshot = terminal_get_snapshot(session_id).value_or("");
    for (auto at = snapshot.find("qnl-job:"); at != std::string::npos;
         at = snapshot.find("qnl-job:", at + 1)) {
      auto digits = at + 8;
      auto end = digits;
      while (end < snapshot.size() && std::isdigit(static_cast<unsigned char>(snapshot[end])))
        ++end;
      if (end > digits && end < snapshot.size())
        return std::stoi(snapshot.substr(digits, end - digits));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return 0;
}

std::size_t exit_events(const test::RecordingWindow& window) {
  std::size_t count = 0;
  for (const auto& event : window.events()) count += event.name == "terminal:exit";
  return count;
}

// Closing the terminal is closing its window: a job the shell left running
// (here under a shell that passes no hang-up on) does not outlive it.
TEST(TerminalSessions, close_ends_the_jobs_started_in_the_terminal) {
  test::TempHome home;
  home.env.set("SHELL", "/bin/sh");
  test::ScopedRecordingWindow window;
  const std::pair<const char*, const char*> jobs[] = {
      {"background", "sh -c 'echo qnl-job:$$; exec sleep 6301' &"},
      {"foreground", "sh -c 'echo qnl-job:$$; exec sleep 6302'"},
  };
  std::size_t closed = 0;
  for (const auto& [id, command] : jobs) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(terminal_create_session(id, std::nullopt, std::nullopt));
    ASSERT_TRUE(terminal_run_command(id, command));
    int pid = printed_job_pid(id);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::process_alive(pid));
    ASSERT_TRUE(terminal_close(id));
    bool gone = test::process_gone_soon(pid);
    if (!gone) ::kill(pid, SIGKILL);  // the test's own job
    EXPECT_TRUE(gone);
    ++closed;
    for (int i = 0; i < 200 && exit_events(*window) < closed; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(exit_events(*window), closed);
}

// A page that takes no events: what the manager holds of a flooding shell's
// output stays within the channel's bytes and the window's backlog, because
// the reader stops reading the terminal instead.
class StalledPage : public EventSink {
 public:
  bool is_visible() const override { return true; }
  void emit(std::string_view event, std::string payload_json) override {
    backlog_.add(payload_json.size());
    std::lock_guard lock(mutex_);
    most_held_ = std::max(most_held_, backlog_.held());
    names_.emplace_back(event);
  }
  void wait_for_room(std::size_t bytes) override {
    backlog_.wait_for_room(bytes, [this] { return taking_.load(); });
  }
  // The page starts taking events: nothing waits any more.
  void take() { taking_ = true; }
  std::size_t most_held() {
    std::lock_guard lock(mutex_);
    return most_held_;
  }
  bool exited() {
    std::lock_guard lock(mutex_);
    return std::ranges::find(names_, "terminal:exit") != names_.end();
  }

 private:
  EventBacklog backlog_;
  std::atomic<bool> taking_ = false;
  std::mutex mutex_;
  std::size_t most_held_ = 0;
  std::vector<std::string> names_;
};

TEST(TerminalSessions, a_flooding_shell_waits_while_the_page_takes_nothing) {
  test::TempHome home;
  home.env.set("SHELL", "/bin/sh");
  auto page = std::make_shared<StalledPage>();
  set_event_sink(page);
  ASSERT_TRUE(terminal_create_session("flood", std::nullopt, std::nullopt));
  auto session = find_terminal_session("flood");
  ASSERT_TRUE(session);
  auto& channel = *(*session)->channel;
  ASSERT_TRUE(terminal_run_command("flood", "yes qnl-flood"));
  // One event batches at most 12 blocks of a 4 KiB read, each at most three
  // times longer decoded, and its JSON text at most six times that.
  constexpr std::size_t kOneEvent = 12 * 4096 * 3 * 6;
  constexpr std::size_t kOneBlock = 4096 * 3;
  // Until the reader stands on a full channel, or the page's backlog has
  // outgrown its bound (which no wait would then have stopped).
  while (page->most_held() <= kEventBacklogBytes + kOneEvent &&
         channel.held() + kOneBlock <= kOutputBacklogBytes)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(page->most_held(), kEventBacklogBytes + kOneEvent);
  EXPECT_LE(channel.held(), kOutputBacklogBytes);

  page->take();
  ASSERT_TRUE(terminal_close("flood"));
  for (int i = 0; i < 400 && !page->exited(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(page->exited());
  set_event_sink(nullptr);
}

}  // namespace
}  // namespace qm::commands::terminal
