/*
 * Checks the first openclaw.json that the installer writes, and what it does with one already
 * there. Most tests place a config file or a package file in a temporary home, run
 * write_initial_openclaw_config, and read the result back from disk. Defaults fill only what is
 * missing, so several tests run the writer again over its own output or over user values. The
 * failure cases check both the answer and that the user's file or folder survived.
 */
#include "commands/installer/initial_config.h"

#include <regex>

#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

class InitialConfig : public InstallerTest {
 protected:
  Json written() const { return test::read_json(state() / "openclaw.json"); }
  // Tells a generated token from one the user supplied: the whole text must be 48 lowercase hex
  // digits, so a kept value such as "abc" does not match.
  static bool is_new_token(const Json& value) {
    return value.is_string() &&
           std::regex_match(value.get<std::string>(), std::regex("[0-9a-f]{48}"));
  }
};

TEST_F(InitialConfig, fresh_machine_gets_the_folders_and_a_token_gateway) {
  auto result = write_initial_openclaw_config();
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "配置初始化成功！");
  // Each nested path is checked, so parent folders such as agents/main have to be created on the
  // way.
  for (const char* folder : {"agents/main/sessions", "agents/main/agent", "credentials",
                             "workspace", "skills", "extensions", "logs"})
    EXPECT_TRUE(fs::is_directory(state() / folder)) << folder;
  auto config = written();
  EXPECT_EQ(config["gateway"]["mode"], "local");
  EXPECT_EQ(config["gateway"]["bind"], "loopback");
  EXPECT_EQ(config["gateway"]["port"], 18789);
  // The whole object is compared, so this step may add nothing beside the enabled flag, not even a
  // list of allowed origins.
  EXPECT_EQ(config["gateway"]["controlUi"], Json({{"enabled", true}}));
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
  EXPECT_TRUE(is_new_token(config["gateway"]["auth"]["token"]));
  EXPECT_EQ(config["tools"]["allow"].size(), 8u);
  EXPECT_EQ(config["tools"]["exec"]["applyPatch"]["workspaceOnly"], true);
  EXPECT_EQ(config["tools"]["web"]["search"]["provider"], "duckduckgo");
}

// The fresh machine above has no package at all and still gets the provider's name. Here the
// package is present, first without the bundled extension and then with it, and the name depends
// on that.
TEST_F(InitialConfig, search_provider_is_named_only_where_the_package_bundles_it) {
  temp_home().write(home() / "openclaw" / "openclaw.mjs", "// entry\n");
  ASSERT_TRUE(write_initial_openclaw_config().success);
  EXPECT_FALSE(written()["tools"]["web"]["search"].contains("provider"));
  temp_home().write(home() / "openclaw" / "dist" / "extensions" / "duckduckgo" / "package.json",
                    "{}");
  // The second run starts from the config that the first one wrote. The provider is still missing
  // there, so it can be filled in as a default.
  ASSERT_TRUE(write_initial_openclaw_config().success);
  EXPECT_EQ(written()["tools"]["web"]["search"]["provider"], "duckduckgo");
}

TEST_F(InitialConfig, user_values_stay_and_wrong_kinds_on_the_way_are_replaced) {
  // The null mode counts as missing and becomes "local". The value true under web cannot hold the
  // nested defaults, so an object replaces it. The user's one-element allow list is kept as it is
  // and not merged with the eight default entries.
  temp_home().write(temp_home().config_path(),
                    R"({"gateway":{"port":20000,"bind":"lan","mode":null},
                        "tools":{"web":true,"allow":["group:fs"]}})");
  ASSERT_TRUE(write_initial_openclaw_config().success);
  auto config = written();
  EXPECT_EQ(config["gateway"]["port"], 20000);
  EXPECT_EQ(config["gateway"]["bind"], "lan");
  EXPECT_EQ(config["gateway"]["mode"], "local");
  EXPECT_EQ(config["tools"]["allow"], Json::array({"group:fs"}));
  EXPECT_EQ(config["tools"]["web"]["fetch"]["enabled"], true);
}

TEST_F(InitialConfig, authentication_rule_and_blank_values_as_missing) {
  struct Case {
    Json auth;
    Json mode;          // expected
    std::string token;  // "new", "none", or the value expected
  };
  // The mode is trimmed for the comparison but stored as written: " token " keeps its blanks and
  // still gets a new token. Case counts, so "Token" is left as some other mode and gets none. With
  // no usable mode, a password selects "password", and otherwise the mode becomes "token".
  const std::vector<Case> cases{
      {Json::object(), "token", "new"},
      {{{"token", "abc"}}, "token", "abc"},
      {{{"password", "pw"}}, "password", "none"},
      {{{"mode", " token "}}, " token ", "new"},
      {{{"mode", "Token"}}, "Token", "none"},
      {{{"mode", "password"}}, "password", "none"},
      // Blank texts count as missing: a token gateway never keeps an empty token.
      {{{"mode", "token"}, {"token", "  "}}, "token", "new"},
      {{{"mode", ""}, {"token", ""}}, "token", "new"},
      {{{"mode", " "}, {"password", "pw"}}, "password", "none"},
  };
  for (const auto& c : cases) {
    // Every round overwrites the file, so no token or mode carries over from the case before.
    temp_home().write(temp_home().config_path(), Json{{"gateway", {{"auth", c.auth}}}}.dump());
    ASSERT_TRUE(write_initial_openclaw_config().success);
    auto auth = written()["gateway"]["auth"];
    EXPECT_EQ(auth["mode"], c.mode) << c.auth.dump();
    if (c.token == "new") {
      EXPECT_TRUE(is_new_token(auth["token"])) << c.auth.dump();
    } else if (c.token == "none") {
      EXPECT_FALSE(auth.contains("token")) << c.auth.dump();
    } else {
      EXPECT_EQ(auth["token"], c.token) << c.auth.dump();
    }
  }
}

TEST_F(InitialConfig, unreadable_file_is_copied_aside_before_the_defaults_replace_it) {
  // The text breaks off inside an object, so neither a JSON nor a JSON5 reader can take it.
  const std::string broken = "{\"gateway\": {\"port\": 1";
  temp_home().write(temp_home().config_path(), broken);
  ASSERT_TRUE(write_initial_openclaw_config().success);
  // The default port shows that nothing was salvaged from the broken text, where the port read 1.
  EXPECT_EQ(written()["gateway"]["port"], 18789);
  // The copy's name has a suffix that the test cannot predict, so it is found by its prefix.
  std::vector<fs::path> asides;
  for (const auto& entry : fs::directory_iterator(state()))
    if (entry.path().filename().string().starts_with("openclaw.json.unreadable-"))
      asides.push_back(entry.path());
  ASSERT_EQ(asides.size(), 1u);
  EXPECT_EQ(test::read_text(asides[0]), broken);
}

TEST_F(InitialConfig, a_file_openclaw_reads_keeps_its_values_and_is_never_replaced) {
  auto copies_aside = [&] {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(state()))
      found += entry.path().filename().string().starts_with("openclaw.json.unreadable-");
    return found;
  };
  // The comment, bare keys, single quotes and trailing commas are valid JSON5 but not JSON. A
  // strict parser would take this file for an unreadable one and replace it with the defaults.
  temp_home().write(temp_home().config_path(),
                    "// written by hand\n{\n  channels: {telegram: {botToken: '123:abc'}},\n"
                    "  gateway: {port: 18999, auth: {mode: 'token', token: 'mine',},},\n}\n");
  ASSERT_TRUE(write_initial_openclaw_config().success);
  auto config = written();
  EXPECT_EQ(config["channels"]["telegram"]["botToken"], "123:abc");
  EXPECT_EQ(config["gateway"]["port"], 18999);
  EXPECT_EQ(config["gateway"]["auth"]["token"], "mine");
  EXPECT_EQ(config["gateway"]["bind"], "loopback");
  EXPECT_EQ(copies_aside(), 0);

  // JSON5 the manager cannot write back as JSON stays as the user wrote it.
  const std::string infinite = "{gateway: {port: 18999}, models: {x: Infinity}}";
  // Infinity is a number in JSON5 and has no form in JSON, so writing this document back would
  // lose the value. The call has to fail before it touches the file.
  temp_home().write(temp_home().config_path(), infinite);
  auto refused = write_initial_openclaw_config();
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "配置初始化失败");
  EXPECT_TRUE(refused.error.value_or("").starts_with("解析配置文件失败: ")) << *refused.error;
  EXPECT_EQ(test::read_text(temp_home().config_path()), infinite);
  EXPECT_EQ(copies_aside(), 0);
}

TEST_F(InitialConfig, file_that_cannot_be_copied_aside_is_not_replaced) {
  // A folder in the file's place can be neither read nor copied.
  fs::create_directories(temp_home().config_path() / "inside");
  // Without a copy there must be no replacement, so the run fails. The inner folder shows that the
  // directory was not cleared away.
  auto result = write_initial_openclaw_config();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "配置初始化失败");
  EXPECT_TRUE(fs::is_directory(temp_home().config_path() / "inside"));
}

TEST_F(InitialConfig, command_answers_the_first_folder_that_cannot_be_created) {
  // A plain file named agents blocks agents/main/sessions, the first folder to be made.
  temp_home().write(state() / "agents", "a file in the way");
  auto result = init_openclaw_config();
  // The command itself succeeds and carries the failure inside its answer, so both levels are
  // checked. The missing credentials folder shows that the work stops at the first error.
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->message, "创建目录失败: agents\\main\\sessions");
  EXPECT_TRUE(result->error.has_value());
  EXPECT_FALSE(fs::exists(state() / "credentials"));
}

TEST_F(InitialConfig, default_at_path_sets_only_missing_or_null) {
  // Even the root is replaced when it is not an object. After that the value 1 withstands the
  // default 2, and only once it is set to null does the default 3 take its place.
  Json document = "not an object";
  ensure_default_at_path(document, {"a", "b"}, 1);
  EXPECT_EQ(document, Json({{"a", {{"b", 1}}}}));
  ensure_default_at_path(document, {"a", "b"}, 2);
  EXPECT_EQ(document["a"]["b"], 1);
  document["a"]["b"] = nullptr;
  ensure_default_at_path(document, {"a", "b"}, 3);
  EXPECT_EQ(document["a"]["b"], 3);
}

}  // namespace
}  // namespace qm::commands::installer
