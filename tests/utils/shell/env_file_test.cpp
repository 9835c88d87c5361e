// The env file: first-match reads and writes, removal, loading, refusals, and the gateway token.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/bounded_wait.h"
#include "support/temp_home.h"
#include "utils/shell/env_file.h"
#include "utils/shell/gateway_token.h"

namespace qm::shell {
namespace {

// Checks how single NAME="value" lines of an env file are read, changed and loaded, and how the
// gateway token is drawn from openclaw.json or that file. The get, set and remove calls take a
// path, while load_env_file() and gateway_token() take none and find their files in the state
// folder, so a TempHome has to be in place before they run. A refused change tests false, and the
// file itself is then compared to show that it was left alone.
TEST(EnvFile, duplicate_keys_read_first_set_first_and_remove_all) {
  test::TempHome temp;
  auto file = temp.write(temp.state / "env", "export A=\"1\"\nexport B=\"x\"\nexport A=\"2\"\n");
  EXPECT_EQ(get_env_file_value(file, "A"), "1");

  // Only the first A line is rewritten, at its own place; the later A="2" stays but is hidden,
  // because reads stop at the first match. The rewritten text ends without a line feed.
  ASSERT_TRUE(set_env_file_value(file, "A", "3"));
  EXPECT_EQ(test::read_text(file), "export A=\"3\"\nexport B=\"x\"\nexport A=\"2\"");

  // Both A lines have to go: if only the first went, the next read would find A="2".
  ASSERT_TRUE(remove_env_file_value(file, "A"));
  EXPECT_EQ(test::read_text(file), "export B=\"x\"");
}

TEST(EnvFile, an_indented_line_is_read_but_not_replaced) {
  test::TempHome temp;
  auto file = temp.write(temp.state / "env", "  export A=\"1\"");
  // The write does not match the indented line, so it appends its own. The read does accept the
  // indent and stops at the first match, which is why A still reads as 1 afterwards.
  ASSERT_TRUE(set_env_file_value(file, "A", "2"));
  EXPECT_EQ(test::read_text(file), "  export A=\"1\"\nexport A=\"2\"");
  EXPECT_EQ(get_env_file_value(file, "A"), "1");
}

TEST(EnvFile, single_reads_keep_inner_blanks_while_the_loader_trims) {
  test::TempHome temp;
  auto file = temp.write(temp.state / "env",
                         "export A= \"x\"\r\n"
                         "B=2\n"
                         "export C='single'\n"
                         "D=\"double\"\n"
                         "# E=comment\n"
                         "no equals sign\n"
                         "exportF=1\n"
                         "export B=3\n");
  // The carriage return and the closing quote are dropped, but the value starts with a blank, so
  // its opening quote is not at the edge and stays.
  EXPECT_EQ(get_env_file_value(file, "A"), " \"x");
  EXPECT_EQ(get_env_file_value(file, "missing"), std::nullopt);
  // The loader trims before it strips quotes, so A is x here. It also lets the last duplicate win
  // (B is 3, not 2), and takes exportF as a whole name because no blank follows "export".
  std::map<std::string, std::string> expected = {
      {"A", "x"}, {"B", "3"}, {"C", "single"}, {"D", "double"}, {"exportF", "1"}};
  EXPECT_EQ(load_env_file(), expected);
}

TEST(EnvFile, writes_refuse_keys_and_values_that_would_inject_lines) {
  test::TempHome temp;
  auto file = temp.state / "env";
  // Removal has to refuse these names too, rather than succeed as if the key were merely absent.
  // "A\nB=1" would otherwise put a second assignment into the file.
  for (std::string key : {"", "1A", "A-B", "A B", "A\nB=1", "A="}) {
    EXPECT_FALSE(set_env_file_value(file, key, "v")) << key;
    EXPECT_FALSE(remove_env_file_value(file, key)) << key;
  }
  // The length 3 is needed for the last value: built from the literal alone, the string would end
  // at the NUL and be a harmless "x".
  for (std::string value : {std::string("x\ny"), std::string("x\ry"), std::string("x\0y", 3)})
    EXPECT_FALSE(set_env_file_value(file, "A", value));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(set_env_file_value(file, "_Ok9", "with \"quotes\" and = signs"));
  // The mask leaves only the nine permission bits, which must be exactly 0600, since the file can
  // hold the gateway token.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(EnvFile, every_value_reads_back_as_written_and_a_shell_sourcing_the_file_runs_nothing) {
  test::TempHome temp;
  auto file = temp.state / "env";
  auto marker = temp.root / "pwned";
  // Unescaped, the first value would close its quotes and run touch. The third holds a backslash
  // followed by n, not a line feed, which would be refused.
  const std::string values[] = {
      "x\"; touch " + marker.string() + "; echo \"$(id)",
      "'x'",
      "back\\slash \\\" \\$HOME `id` \\n",
      "\"double\"",
      "",
  };
  for (const auto& value : values) {
    ASSERT_TRUE(set_env_file_value(file, "A", value));
    EXPECT_EQ(get_env_file_value(file, "A"), value);
    EXPECT_EQ(load_env_file()["A"], value);
    // printf %s adds no line feed, so the output can be compared with the value byte for byte; &&
    // keeps it from printing after a failed load.
    std::string command = ". '" + file.string() + "' && printf %s \"$A\"";
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string seen;
    char buffer[256];
    while (auto n = std::fread(buffer, 1, sizeof buffer, shell)) seen.append(buffer, n);
    pclose(shell);
    EXPECT_EQ(seen, value);
  }
  // touch prints nothing, so the output comparison could miss it; only the marker shows whether a
  // command ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(GatewayToken, comes_from_the_config_in_token_mode_else_from_the_env_file) {
  test::TempHome temp;
  temp.write(temp.state / "env", "export OPENCLAW_GATEWAY_TOKEN=\" fromenv \"");
  struct Case {
    std::string config;
    std::optional<std::string> expected;
  };
  // The env file's token stands in only when the mode is "token" and the config's own token is
  // blank. Another mode, no mode or unreadable text gives no token, although the env file holds
  // one in every case.
  const Case cases[] = {
      {R"({"gateway":{"auth":{"mode":" token ","token":" abc "}}})", "abc"},
      {R"({"gateway":{"auth":{"mode":"token","token":"  "}}})", "fromenv"},
      {R"({"gateway":{"auth":{"mode":"password","token":"abc"}}})", std::nullopt},
      {R"({"gateway":{"auth":{"token":"abc"}}})", std::nullopt},
      {R"({not json)", std::nullopt},
      // OpenClaw reads the file as JSON5, and so does the manager.
      {"{gateway: {auth: {mode: 'token', token: 'abc', /* set by hand */},},}", "abc"},
  };
  for (const auto& c : cases) {
    temp.write(temp.config_path(), c.config);
    EXPECT_EQ(gateway_token(), c.expected) << c.config;
  }
}

// Every `openclaw` run reads the token: openclaw.json and the env file are
// read no further than their bounds, and a FIFO in their place is no file.
TEST(GatewayToken, files_past_their_bounds_or_fifos_give_no_token_and_cost_nothing) {
  test::TempHome temp;
  auto config = temp.config_path();
  auto env = temp.state / "env";
  // Line feeds are blank space to both formats, so padding changes the size and not the meaning.
  auto padded = [](std::string text, std::size_t size) {
    text.resize(size, '\n');
    return text;
  };
  auto token_config = R"({"gateway":{"auth":{"mode":"token","token":"abc"}}})";
  auto env_config = R"({"gateway":{"auth":{"mode":"token"}}})";
  auto env_text = R"(export OPENCLAW_GATEWAY_TOKEN="fromenv")";
  struct Case {
    const char* what;
    std::string config;  // empty: a FIFO
    std::string env;     // empty: a FIFO
    std::optional<std::string> token;
  };
  // A file of exactly the limit is still read and one byte more is not. env_config has no token of
  // its own, which makes the last three cases depend on the env file.
  const Case cases[] = {
      {"within the bound", padded(token_config, kOpenclawConfigLimitBytes), env_text, "abc"},
      {"past the bound", padded(token_config, kOpenclawConfigLimitBytes + 1), env_text,
       std::nullopt},
      {"a FIFO", "", env_text, std::nullopt},
      {"the env file within its bound", env_config, padded(env_text, kEnvFileLimitBytes),
       "fromenv"},
      {"the env file past its bound", env_config, padded(env_text, kEnvFileLimitBytes + 1),
       std::nullopt},
      {"the env file a FIFO", env_config, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The previous case may have left a FIFO here: mkfifo fails on an existing path, and opening a
    // FIFO to write can block.
    std::filesystem::remove(config);
    std::filesystem::remove(env);
    for (const auto& [file, text] : {std::pair{config, c.config}, std::pair{env, c.env}}) {
      if (text.empty())
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      else
        temp.write(file, text);
    }
    auto token = test::without_waiting_on({config, env}, [] { return gateway_token(); });
    EXPECT_EQ(token, c.token) << c.what;
  }
}

// A change of an env file too large to read leaves it as it is rather than
// replacing it by the one line; a FIFO loads as nothing without waiting.
TEST(EnvFile, a_file_past_its_bound_is_read_as_none_and_not_replaced) {
  test::TempHome temp;
  auto env = temp.state / "env";
  // The A line lies well within the bound, so a read that merely stopped at the limit would still
  // find it. Getting none shows that the whole file is refused.
  auto text = "export A=\"1\"\n" + std::string(kEnvFileLimitBytes, '#');
  temp.write(env, text);
  EXPECT_EQ(get_env_file_value(env, "A"), std::nullopt);
  EXPECT_TRUE(load_env_file().empty());
  // The unary plus turns each lambda into a plain function pointer; without it the two have
  // different types and cannot share one list.
  for (auto change : {+[](const path& file) { return set_env_file_value(file, "B", "2"); },
                      +[](const path& file) { return remove_env_file_value(file, "A"); }}) {
    auto changed = change(env);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "env 文件超过 2097152 字节，未修改");
    EXPECT_EQ(test::read_text(env), text);
  }

  std::filesystem::remove(env);
  ASSERT_EQ(::mkfifo(env.c_str(), 0600), 0);
  EXPECT_TRUE(test::without_waiting_on({env}, [] { return load_env_file(); }).empty());
}

}  // namespace
}  // namespace qm::shell
