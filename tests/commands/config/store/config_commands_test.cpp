// The configuration commands: keep-awake switching, gateway refresh, the gateway token, picker
// paths.
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_write_lock.h"
#include "support/temp_home.h"
#include "utils/shell/gateway_token.h"

namespace qm::commands::config {
namespace {

// Runs the configuration commands against a temporary home and checks three things together: the
// answer, the files left on disk, and the side effects asked for through the hooks. The fixture
// empties the shared hooks around each test, and tests that care about side effects install
// recorders that write into its members. Saves are expected to split a document in two, with
// meta.manager going to the settings file and the rest to openclaw.json, so many tests compare
// both files. Byte comparisons show that a file was not rewritten, parsed ones only that its
// content is right.
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    // The recorders capture the fixture's address, so they must be gone before it is destroyed; a
    // later save would otherwise write into a dead object.
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }

  // Records keep-awake switches and refreshes (and whether the lock was held then).
  void record_shell_and_gateway(Status refresh_result = ok()) {
    // The result is captured by value because the hooks are called long after this function has
    // returned.
    install_config_hooks([this, refresh_result](ConfigHooks& hooks) {
      hooks.set_prevent_sleep = [this](bool on) -> Status {
        switches.push_back(on);
        return ok();
      };
      // Refreshing has two steps: this hook only prepares and hands back the function that does
      // the work. Recording happens in the inner function, so a refresh that was prepared but
      // never run leaves the list empty.
      hooks.prepare_gateway_refresh = [this, refresh_result] {
        return [this, refresh_result](std::string_view label, const SavedForGateway&) {
          refreshes.emplace_back(label);
          // Asked while the refresh runs, not while it is prepared, since the lock may be held at
          // one moment and free at the other.
          refreshed_under_lock = config_write_lock_held_here();
          return refresh_result;
        };
      };
    });
  }
  // Takes any JSON value, so a test can also store null or send a string where a boolean belongs.
  static Json with_prevent_sleep(Json value) {
    return Json{{"meta", {{"manager", {{"preventSleep", {{"enabled", value}}}}}}}};
  }

  test::TempHome temp;
  std::vector<bool> switches;
  std::vector<std::string> refreshes;
  // Starts as true so that a test expecting false passes only if a refresh really ran and found
  // the lock free.
  bool refreshed_under_lock = true;
};

TEST_F(ConfigCommands, save_config_switches_keep_awake_to_the_new_value_or_keeps_the_current_one) {
  record_shell_and_gateway();
  struct Case {
    Json current;
    Json incoming;
    bool expected;
  };
  // Only a boolean in the incoming document changes the setting. With true stored, a missing value
  // or the string "yes" leaves true, while false gives false. With null stored and nothing
  // incoming, the result is false.
  const Case cases[] = {
      {true, Json::object(), true},
      {true, "yes", true},
      {true, false, false},
      {false, true, true},
      {Json(), Json::object(), false},
  };
  for (const auto& c : cases) {
    // The settings file holds the manager section without its meta.manager wrapper, so the wrapper
    // is taken off before writing.
    temp.write(temp.settings_path(), with_prevent_sleep(c.current)["meta"]["manager"].dump());
    switches.clear();
    // An object in the table is a whole document that lacks the setting; any other value is
    // wrapped as the setting itself.
    Json incoming = c.incoming.is_object() ? c.incoming : with_prevent_sleep(c.incoming);
    ASSERT_EQ(save_config(incoming), "配置已保存");
    // Exactly one switch is expected per save, even when the value stays the same, as in the first
    // row.
    EXPECT_EQ(switches, std::vector<bool>{c.expected}) << c.current << " -> " << c.incoming;
  }
  // Keep-awake is the manager's alone: the gateway is left as it is.
  EXPECT_TRUE(refreshes.empty());
  // A save that also changes what OpenClaw reads refreshes it, after the lock.
  Json with_tools = with_prevent_sleep(false);
  // This key lies outside meta.manager, so the save now changes openclaw.json as well, which is
  // what brings on the refresh.
  with_tools["tools"] = {{"profile", "coding"}};
  ASSERT_EQ(save_config(with_tools), "配置已保存");
  EXPECT_EQ(refreshes, std::vector<std::string>{"通用配置"});
  EXPECT_FALSE(refreshed_under_lock);
}

TEST_F(ConfigCommands, a_failed_save_restores_keep_awake_and_rejects_with_the_save_error) {
  record_shell_and_gateway();
  auto blocker = temp.write(temp.root / "blocker", "");
  // A regular file stands where a folder is needed, so the write fails with "Not a directory"
  // whatever the user's permissions are.
  temp.env.set("OPENCLAW_CONFIG_PATH", (blocker / "openclaw.json").string());
  auto saved = save_config(with_prevent_sleep(true));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "写入配置文件失败: Not a directory (os error 20)");
  // Keep-awake is switched on before the write and put back after it fails. No settings are stored
  // here, so the value to return to is false.
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));
  EXPECT_TRUE(refreshes.empty());
  auto guard = lock_config_write();  // released on the failure path
}

TEST_F(ConfigCommands, a_failed_refresh_rejects_although_both_files_are_saved) {
  record_shell_and_gateway(fail("网关重启失败"));
  auto saved = save_config(Json::parse(R"({"gateway":{"port":1},"meta":{"manager":{"x":1}}})"));
  EXPECT_EQ(saved, fail("网关重启失败"));
  // The refresh comes after both writes, so its error becomes the answer but nothing is rolled
  // back.
  EXPECT_EQ(test::read_json(temp.config_path())["gateway"]["port"], 1);
  EXPECT_EQ(test::read_json(temp.settings_path()), Json::parse(R"({"x":1})"));
}

TEST_F(ConfigCommands, a_document_or_manager_section_that_is_not_an_object_is_refused_unwritten) {
  record_shell_and_gateway();
  const std::string config_before = R"({"gateway":{"auth":{"mode":"token","token":"t"}}})";
  const std::string settings_before = R"({"x":1})";
  temp.write(temp.config_path(), config_before);
  temp.write(temp.settings_path(), settings_before);
  for (const char* text : {"null", "1", "\"x\"", "[]", "true"}) {
    EXPECT_EQ(save_config(Json::parse(text)), fail("配置格式无效: 顶层必须是对象")) << text;
  }
  // A manager section that is present but null is refused, whereas a document without the section
  // is accepted, as the keep-awake cases show.
  for (const char* text : {R"({"meta":{"manager":null}})", R"({"meta":{"manager":[1]}})"}) {
    EXPECT_EQ(save_config(Json::parse(text)), fail("配置格式无效: meta.manager 必须是对象"))
        << text;
  }
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(config_before));
  EXPECT_EQ(test::read_json(temp.settings_path()), Json::parse(settings_before));
  EXPECT_TRUE(refreshes.empty());
}

TEST_F(ConfigCommands, get_config_shows_manager_settings_and_cleans_the_document) {
  temp.write(
      temp.config_path(),
      R"({"meta":{"manager":{"preventSleep":{"enabled":true}}},"agents":{"list":[{"id":"a","models":{}}]}})");
  auto shown = get_config();
  ASSERT_TRUE(shown) << shown.error();
  // The manager section is still shown although it was written in openclaw.json, and the agent's
  // empty models object is dropped.
  EXPECT_EQ(*shown, Json::parse(R"({"agents":{"list":[{"id":"a"}]},
                                    "meta":{"manager":{"preventSleep":{"enabled":true}}}})"));
  // Loading is not read-only here: after it the section is gone from openclaw.json.
  EXPECT_FALSE(test::read_json(temp.config_path()).contains("meta"));
}

// The page saves back what get_config showed it; a file as a user writes it
// must come through that untouched, byte for byte, and nothing is refreshed.
TEST_F(ConfigCommands, saving_what_get_config_showed_leaves_a_users_file_as_it_was) {
  record_shell_and_gateway();
  // Comments, unquoted keys, single quotes and ${...} references would not survive parsing and
  // writing out again, so equal bytes mean the file was left alone.
  const std::string files[] = {
      "// by hand\n{gateway: {port: 19001, mode: 'local', auth: {token: '${GW_TOKEN}'}}}\n",
      "{\n  agents: {list: [{id: 'ops', default: true}]}, // no defaults\n"
      "  models: {providers: {p: {baseUrl: 'https://p.invalid/v1', apiKey: '${P_KEY}'}}},\n}\n",
      "{agents: {}, tools: {allow: ['read']}}",
      "{agents: {defaults: {workspace: '${CLAW_ROOT}/ws'}}}",
  };
  for (const auto& text : files) {
    temp.write(temp.config_path(), text);
    auto shown = get_config();
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(save_config(*shown)) << text;
    EXPECT_EQ(test::read_text(temp.config_path()), text);
  }
  EXPECT_TRUE(refreshes.empty());
}

// Keep-awake and the file locks live in the manager's own settings: their
// switches leave openclaw.json as the user wrote it, comments and all.
TEST_F(ConfigCommands, a_switch_of_the_managers_own_settings_leaves_openclaw_json_byte_for_byte) {
  record_shell_and_gateway();
  const std::string text =
      "// by hand\n{\n  gateway: {port: 19001, mode: 'local'}, // mine\n"
      "  agents: {list: [{id: 'ops', default: true}]},\n}\n";
  temp.write(temp.config_path(), text);
  const Json settings[] = {
      Json::parse(R"({"preventSleep":{"enabled":true}})"),
      Json::parse(R"({"preventSleep":{"enabled":true},
                      "fileLocks":{"enabled":true,"protectedPaths":["~/notes.md"]}})"),
  };
  for (const auto& manager : settings) {
    auto shown = get_config();
    ASSERT_TRUE(shown) << shown.error();
    (*shown)["meta"]["manager"] = manager;
    ASSERT_TRUE(save_config(*shown)) << manager;
    EXPECT_EQ(test::read_text(temp.config_path()), text) << manager;
    EXPECT_EQ(test::read_json(temp.settings_path()), manager);
  }
  // Both settings carry enabled as true, so each save switches once, the second without any change
  // of value.
  EXPECT_EQ(switches, std::vector<bool>({true, true}));
  EXPECT_TRUE(refreshes.empty());
}

// Only the manager writes manager-settings.json, and never a link at its
// name: the settings and multimodal pages still load openclaw.json, and a save
// that needs the stored settings names the file and what to do.
TEST_F(ConfigCommands, a_link_at_the_settings_file_leaves_the_pages_loading_and_names_it) {
  record_shell_and_gateway();
  const std::string text = "// by hand\n{ gateway: { port: 19001 } }\n";
  temp.write(temp.config_path(), text);
  // The link's target holds a valid setting, so following the link would show up as a meta section
  // in the loaded document.
  auto elsewhere = temp.write(temp.home / "settings.json", R"({"preventSleep":{"enabled":true}})");
  std::filesystem::create_symlink(elsewhere, temp.settings_path());
  auto shown = get_config();
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, Json::parse(R"({"gateway":{"port":19001}})"));

  (*shown)["gateway"]["port"] = 19002;
  EXPECT_EQ(save_config(*shown),
            fail("manager-settings.json 是一个链接 ({})，管理器不经链接读写自己的设置：请删除它"
                 "（设置将从空白开始），或换成它所指的文件",
                 temp.settings_path().string()));
  // The refusal must come before openclaw.json is written, or the new port would be saved without
  // the settings.
  EXPECT_EQ(test::read_text(temp.config_path()), text);
  EXPECT_TRUE(std::filesystem::is_symlink(temp.settings_path()));
}

TEST_F(ConfigCommands, gateway_token_uses_an_existing_token_whatever_the_mode) {
  auto file =
      temp.write(temp.config_path(), R"({"gateway":{"auth":{"mode":"password","token":" abc "}}})");
  // The answer is trimmed, but the stored token keeps its spaces and the mode stays password.
  EXPECT_EQ(get_or_create_gateway_token(), "abc");
  EXPECT_EQ(test::read_text(file), R"({"gateway":{"auth":{"mode":"password","token":" abc "}}})");
}

// The memory page connects with this token: a `${NAME}` is answered as its
// value, and the file, as the user wrote it, is neither given the value nor
// a new token, also where the variable is not set.
TEST_F(ConfigCommands, gateway_token_written_as_a_reference_is_answered_resolved_and_kept) {
  const std::string written =
      "// secrets live in the env file\n"
      "{gateway: {auth: {mode: 'token', token: '${OPENCLAW_GATEWAY_TOKEN}'},},}\n";
  auto file = temp.write(temp.config_path(), written);
  temp.write(temp.state / "env", "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"");
  EXPECT_EQ(get_or_create_gateway_token(), "real-secret");
  EXPECT_EQ(test::read_text(file), written);
  // Emptying the env file unsets the variable between two calls, so the second must read it afresh
  // and fail, not answer an old value or create a token.
  temp.write(temp.state / "env", "");
  auto missing = get_or_create_gateway_token();
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(R"(Missing env var "OPENCLAW_GATEWAY_TOKEN")"), std::string::npos);
  EXPECT_EQ(test::read_text(file), written);
}

TEST_F(ConfigCommands, gateway_token_is_created_with_token_mode_and_a_local_gateway_by_default) {
  // Blank text counts as absent: the token "  " is replaced and the mode " " becomes local, while
  // remote is kept.
  const std::pair<std::string, std::string> cases[] = {
      {R"({})", "local"},
      {R"({"gateway":{"mode":"remote","auth":{"token":"  "}}})", "remote"},
      {R"({"gateway":{"mode":" "}})", "local"},
  };
  for (const auto& [before, mode] : cases) {
    temp.write(temp.config_path(), before);
    auto token = get_or_create_gateway_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->size(), 48u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    auto saved = test::read_json(temp.config_path());
    // The whole section is compared, so the mode must be set along with the token and nothing else
    // added.
    EXPECT_EQ(saved["gateway"]["auth"], Json({{"mode", "token"}, {"token", *token}})) << before;
    EXPECT_EQ(saved["gateway"]["mode"], mode) << before;
  }
}

TEST_F(ConfigCommands, gateway_token_refuses_a_gateway_section_that_is_not_an_object) {
  temp.write(temp.config_path(), R"({"gateway":{"auth":"secret"}})");
  auto token = get_or_create_gateway_token();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "配置项 gateway.auth 不是对象，无法写入 Gateway Token");
  auto guard = lock_config_write();  // not left held
}

// The gateway, every `openclaw` child and the dashboard get the token OpenClaw
// runs with, also where the `gateway` section is kept in a file of its own.
TEST_F(ConfigCommands, the_gateway_token_is_read_from_an_included_gateway_section) {
  temp.write(temp.config_path().parent_path() / "gateway.json5",
             R"({auth: {mode: "token", token: "included"}})");
  temp.write(temp.config_path(), R"({gateway: {$include: "./gateway.json5"}})");
  install_gateway_section_reader();
  EXPECT_EQ(shell::gateway_token(), "included");
  // A reference there is handed on as its value, as one in openclaw.json.
  temp.write(temp.config_path().parent_path() / "gateway.json5",
             R"({auth: {mode: "token", token: "${OPENCLAW_GATEWAY_TOKEN}"}})");
  temp.write(temp.state / "env", "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"");
  EXPECT_EQ(shell::gateway_token(), "real-secret");
  // TearDown resets only the configuration hooks, so this reader has to be removed here or it
  // would stay for later tests.
  shell::set_gateway_section_reader(nullptr);
}

TEST_F(ConfigCommands, resolve_dialog_default_path_walks_up_to_what_exists) {
  auto file = temp.write(temp.home / "docs" / "a.txt", "");
  struct Case {
    std::string raw;
    bool directory;
    std::optional<std::string> expected;
  };
  // The flag asks for a folder: an existing file then gives its parent, otherwise the file itself.
  // For ~/docs/new/deeper two missing levels are climbed to reach docs. Blank text and a web
  // address succeed with no path.
  const Case cases[] = {
      {"  ", false, std::nullopt},
      {"https://example.com/x", false, std::nullopt},
      {"~", true, temp.home.string()},
      {"~/docs/a.txt", true, (temp.home / "docs").string()},
      {"~/docs/a.txt", false, file.string()},
      {"~/docs/new/deeper", true, (temp.home / "docs").string()},
      {"notes/x.md", false, temp.home.string()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_dialog_default_path(c.raw, c.directory).value(), c.expected) << c.raw;
}

TEST_F(ConfigCommands, resolve_dialog_default_path_answers_a_path_of_a_megabyte) {
  // Each round adds two characters, so the path has over half a million missing levels; a walk
  // that recursed or copied the path at each level could exhaust the stack or take very long.
  std::string deep = "~/docs";
  while (deep.size() < (1u << 20)) deep += "/a";
  // Writing the file makes docs exist, which is where the climb has to stop.
  temp.write(temp.home / "docs" / "a.txt", "");
  EXPECT_EQ(resolve_dialog_default_path(deep, true).value(), (temp.home / "docs").string());
}

}  // namespace
}  // namespace qm::commands::config
