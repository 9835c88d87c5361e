#include "commands/terminal/terminal_sessions.h"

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

}  // namespace
}  // namespace qm::commands::terminal
