// Reading `openclaw` output the same way for 2026.5 and later releases.
#include <gtest/gtest.h>

#include "commands/openclaw_output.h"

namespace qm::commands {
namespace {

TEST(OpenclawOutput, both_releases_phrases_are_recognised) {
  EXPECT_TRUE(says_gateway_unreachable("Error: gateway closed (1006): no close reason"));
  EXPECT_TRUE(says_gateway_unreachable("Gateway not reachable at ws://127.0.0.1:18789"));
  EXPECT_FALSE(says_gateway_unreachable("Gateway reachable"));

  EXPECT_TRUE(says_unknown_command("error: unknown command 'memory'", "memory"));
  EXPECT_TRUE(says_unknown_command("OpenClaw does not know the command \"memory\".", "memory"));
  EXPECT_FALSE(says_unknown_command("error: unknown command 'cron'", "memory"));
  EXPECT_FALSE(says_unknown_command("OpenClaw does not know the command \"memoryx\".", "memory"));
}

TEST(OpenclawOutput, terminal_sequences_are_removed_and_other_characters_kept) {
  EXPECT_EQ(strip_ansi("\x1b[1;33mwarn\x1b[0m: 配置\r\a"), "warn: 配置\r\a");
  // An escape before anything else loses only itself; two escapes before a
  // "[" lose the whole sequence; an unfinished one runs to the end.
  EXPECT_EQ(strip_ansi("a\x1b]b\x1b\x1b[2Kc\x1b[12"), "a]bc");
}

TEST(OpenclawOutput, the_failure_object_gives_its_message_and_is_never_an_answer) {
  const std::string object =
      R"({"ok":false,"error":{"type":"cli_error","message":"OpenClaw config is invalid"},"valid":false})";
  struct Case {
    std::string output;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {object, "OpenClaw config is invalid"},
      // Warnings before it, the error output after it (the runner's error text).
      {"Config warnings:\n- x\n" + object + "\nstack {1}", "OpenClaw config is invalid"},
      {R"({"ok":true,"result":{"message":"fine"}})", std::nullopt},
      {R"({"ok":false,"error":"text"})", std::nullopt},
      {R"({"valid":true})", std::nullopt},
      {R"(note {"a":"}"} {"ok":false,"error":{"message":"x"}})", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_object_message(c.output), c.message) << c.output;

  auto answered = judge_openclaw_result(Result<std::string>(object));
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), "OpenClaw config is invalid");
  auto failed = judge_openclaw_result(Result<std::string>(fail(object + "\nError output")));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "OpenClaw config is invalid");
  EXPECT_EQ(judge_openclaw_result(Result<std::string>("ok\n")).value_or(""), "ok\n");
  EXPECT_EQ(judge_openclaw_result(Result<std::string>(fail("boom"))).error(), "boom");
}

}  // namespace
}  // namespace qm::commands
