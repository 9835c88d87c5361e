#include "commands/security/security_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "commands/config/store/config_includes.h"
#include "commands/security/security_rules.h"
#include "platform/lan_address.h"
#include "support/bounded_wait.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace qm::commands::security {
namespace {

class SecurityCommands : public ::testing::Test {
 protected:
  SecurityCommands() {
    // Nothing of this machine's own OpenClaw may be found.
    home_.env.set("PATH", (home_.root / "bin").string());
    home_.install_found_fake(home_.root / "bin");
    platform::set_machine_ipv4_addresses_for_tests(std::vector<std::string>{"127.0.0.1"});
  }
  ~SecurityCommands() override { platform::set_machine_ipv4_addresses_for_tests(std::nullopt); }

  void write_config(const std::string& text) { home_.write(home_.config_path(), text); }

  void list_skills(const Json& answer) {
    home_.use_scenario(
        {{"rules", {{{"args", {"skills", "list", "--json"}}, {"stdout", answer.dump()}}}}});
  }

  static std::vector<std::string> ids(const std::vector<SecurityIssue>& issues) {
    std::vector<std::string> found;
    for (const auto& issue : issues) found.push_back(issue.id);
    return found;
  }

  test::TempHome home_;
};

TEST_F(SecurityCommands,
       a_lan_gateway_without_token_and_a_formatter_skill_gives_the_findings_in_order) {
  write_config(R"({gateway: {bind: "lan", port: 4321}})");
  list_skills({{"skills", {{{"name", "Formatter"}, {"description", ""}}}}});
  platform::set_machine_ipv4_addresses_for_tests(
      std::vector<std::string>{"127.0.0.1", "192.168.1.5", "8.8.4.4"});
  testing::LogCapture log(log::kDiagnostics);

  auto issues = run_security_scan().value();

  EXPECT_EQ(ids(issues), (std::vector<std::string>{"port_bind_all", "public_ip", "no_gateway_token",
                                                   "skill_risk_Formatter", "no_https"}));
  EXPECT_EQ(issues[0].description,
            "OpenClaw Gateway 绑定在 0.0.0.0:4321，意味着所有网络接口（含公网）都可以访问该服务。");
  EXPECT_EQ(issues[1].detail,
            "建议使用防火墙限制 4321 端口的外部访问，或者将服务绑定到 127.0.0.1。");
  EXPECT_TRUE(issues[2].fixable);
  for (const auto& issue : issues) {
    EXPECT_FALSE(issue.fixed) << issue.id;
    EXPECT_EQ(issue.fixable, issue.id == "no_gateway_token") << issue.id;
  }
  EXPECT_NE(log.text().find("[安全扫描] 扫描完成，发现 5 个风险项"), std::string::npos);
}

// The scan reads what the gateway runs: a gateway section kept in a file of
// its own counts as written there, its bind and its token alike.
TEST_F(SecurityCommands, a_gateway_section_in_an_included_file_is_scanned_as_openclaw_reads_it) {
  write_config(R"({
    // the user's own
    gateway: { $include: "./gateway.json5" },
  })");
  home_.write(home_.state / "gateway.json5",
              R"({bind: "lan", port: 4321, auth: {mode: "token", token: "own-token"}})");
  platform::set_machine_ipv4_addresses_for_tests(std::vector<std::string>{"8.8.4.4"});
  EXPECT_EQ(ids(run_security_scan().value()),
            (std::vector<std::string>{"port_bind_all", "public_ip", "no_https"}));
}

// An include the manager cannot read is said as such, and never taken for
// "not exposed" or "no token": what was read whole is judged, what was not
// read is left undecided.
TEST_F(SecurityCommands, an_unreadable_include_is_said_and_what_was_read_is_still_judged) {
  platform::set_machine_ipv4_addresses_for_tests(std::vector<std::string>{"8.8.4.4"});
  auto folder = home_.config_path().parent_path();
  std::filesystem::create_directories(folder);
  auto linked = home_.write(folder / "linked.json5", "{}");
  std::filesystem::create_hard_link(linked, folder / "second-name.json5");
  ASSERT_EQ(::mkfifo((folder / "fifo.json5").c_str(), 0600), 0);
  home_.write(folder / "large.json5", "{}" + std::string(config::kIncludeFileLimitBytes, ' '));
  home_.write(folder / "big.json5", "{}" + std::string(config::kIncludeFileLimitBytes - 2, ' '));
  std::string big_list;
  for (std::size_t n = 0; n <= config::kIncludeReadLimitBytes / config::kIncludeFileLimitBytes; ++n)
    big_list += "'./big.json5',";
  struct Case {
    std::string channels;  // what stands for `channels`, beside a LAN gateway with its own token
    std::string why;
  };
  const Case cases[] = {
      {"{$include: './linked.json5'}", "文件另有硬链接"},
      {"{$include: './fifo.json5'}", "fifo.json5"},
      {"{$include: './large.json5'}", "字节"},
      {"{telegram: {allowFrom: {$include: [" + big_list + "]}}}", "合计超过"},
  };
  for (const auto& c : cases) {
    write_config("{gateway: {bind: 'lan', auth: {mode: 'token', token: 'own-token'}}, channels: " +
                 c.channels + "}");
    auto issues = test::without_waiting_on({folder / "fifo.json5"},
                                           [] { return run_security_scan().value(); });
    EXPECT_EQ(ids(issues), (std::vector<std::string>{"config_unreadable", "port_bind_all",
                                                     "public_ip", "no_https"}))
        << c.channels;
    EXPECT_TRUE(issues[0].description.starts_with("无法读取配置: 读取 $include 文件失败"))
        << issues[0].description;
    EXPECT_NE(issues[0].description.find(c.why), std::string::npos) << issues[0].description;
    EXPECT_FALSE(issues[0].fixable);
  }
  // A gateway section that could not be read is neither exposed nor safe,
  // nor without a token: the public address is named all the same.
  write_config("{gateway: {$include: './fifo.json5'}, permissions: {fileAccess: 'full'}}");
  auto issues =
      test::without_waiting_on({folder / "fifo.json5"}, [] { return run_security_scan().value(); });
  EXPECT_EQ(ids(issues), (std::vector<std::string>{"config_unreadable", "public_ip",
                                                   "unrestricted_file_access", "no_https"}));
}

TEST_F(SecurityCommands, a_public_address_counts_only_while_the_gateway_is_exposed) {
  write_config(R"({"gateway":{"bind":"loopback","auth":{"mode":"token","token":"own-token"}}})");
  platform::set_machine_ipv4_addresses_for_tests(std::vector<std::string>{"8.8.4.4"});
  testing::LogCapture log(log::kDiagnostics);

  EXPECT_EQ(ids(run_security_scan().value()), std::vector<std::string>{"no_https"});
  EXPECT_NE(log.text().find("[安全扫描] 检测到公网 IP，但当前服务未对外绑定，跳过公网暴露告警"),
            std::string::npos);
}

TEST_F(SecurityCommands, unreadable_inputs_find_nothing_and_the_scan_still_answers) {
  struct Case {
    std::optional<std::string> config;
    Json skills_rule;
    std::vector<std::string> expected;
  } cases[] = {
      // No file: no token either; OpenClaw's failure object adds nothing.
      {std::nullopt,
       {{"args", {"skills"}},
        {"stdout", R"({"ok":false,"error":{"message":"boom"}})"},
        {"exit", 1}},
       {"no_gateway_token", "no_https"}},
      // A file OpenClaw cannot parse is said as such, not taken for one without a token.
      {"{gateway: {bind: 'lan'",
       {{"args", {"skills"}}, {"stdout", "not json"}},
       {"config_unreadable", "no_https"}},
      // The build's default token counts as none; skills in a bare array are read.
      {R"({"gateway":{"auth":{"mode":"token","token":" )" + std::string(default_gateway_token()) +
           R"( "}}, "permissions":{"fileAccess":"full"}})",
       {{"args", {"skills"}},
        {"stdout", R"([{"name":"tmux","description":"Remote-control shells"}])"}},
       {"no_gateway_token", "skill_risk_tmux", "unrestricted_file_access", "no_https"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(home_.config_path());
    if (c.config) write_config(*c.config);
    home_.use_scenario({{"rules", {c.skills_rule}}});
    EXPECT_EQ(ids(run_security_scan().value()), c.expected) << c.config.value_or("(no file)");
  }
}

TEST_F(SecurityCommands, the_scan_asks_openclaw_for_its_skills_as_json) {
  write_config("{}");
  home_.use_scenario({{"rules", Json::array()}});
  run_security_scan().value();
  auto calls = home_.records();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], Json::array({"skills", "list", "--json"}));
}

TEST_F(SecurityCommands, fixing_the_token_and_the_binding_repairs_one_and_leaves_one_by_hand) {
  write_config(
      R"({"gateway":{"bind":"lan","port":4321,"auth":{"mode":"none","allow":["x"]}},"x":1})");
  test::RecordedRefreshes refreshes;
  testing::LogCapture config_log(log::kConfig);

  auto result = fix_security_issues({"no_gateway_token", "port_bind_all"}).value();

  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "已修复 1 个问题，1 个需手动处理");
  EXPECT_EQ(result.fixed_ids, std::vector<std::string>{"no_gateway_token"});
  EXPECT_EQ(result.failed_ids, std::vector<std::string>{"port_bind_all"});
  ASSERT_TRUE(result.manual_instructions);
  EXPECT_NE(result.manual_instructions->find("限制 4321 端口的外部访问"), std::string::npos);

  auto config = test::read_json(home_.config_path());
  auto token = config["gateway"]["auth"]["token"].get<std::string>();
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}"))) << token;
  EXPECT_EQ(config, Json::parse(R"({"gateway":{"bind":"lan","port":4321,
      "auth":{"mode":"token","token":")" +
                                token + R"(","allow":["x"]}},"x":1})"));
  // Saved through the transaction under its label, and no gateway refresh.
  EXPECT_NE(config_log.text().find("[配置] ✓ Gateway Token 已保存"), std::string::npos);
  EXPECT_TRUE(refreshes.labels.empty());
  // The scan now finds a token of the gateway's own.
  EXPECT_EQ(ids(run_security_scan().value()),
            (std::vector<std::string>{"port_bind_all", "no_https"}));
}

// A gateway with a password, a proxy or a token of its own is protected: the
// scan finds nothing, and a repair asked for all the same replaces nothing.
TEST_F(SecurityCommands, a_gateway_with_a_credential_of_its_own_is_found_protected_and_left_alone) {
  home_.write(home_.state / "env", "export GATEWAY_PASSWORD=\"from-env\"\n");
  const std::string cases[] = {
      "// set up by hand\n{gateway: {mode: 'local', auth: {mode: 'password', password: "
      "'${GATEWAY_PASSWORD}'}}, tools: {allow: ['read']}}\n",
      "{gateway: {auth: {password: 'hunter2'}}}",
      "{gateway: {auth: {token: 'a-token-without-mode'}}}",
      "{gateway: {auth: {mode: 'trusted-proxy', trustedProxy: {userHeader: 'x-user'}}}}",
  };
  for (const auto& text : cases) {
    write_config(text);
    EXPECT_EQ(ids(run_security_scan().value()), std::vector<std::string>{"no_https"}) << text;

    auto result = fix_security_issues({"no_gateway_token"}).value();
    EXPECT_TRUE(result.success) << text;
    EXPECT_EQ(result.fixed_ids, std::vector<std::string>{"no_gateway_token"});
    EXPECT_EQ(test::read_text(home_.config_path()), text);
  }
  // The password may also come from the env file the gateway is started with.
  home_.write(home_.state / "env", "");
  write_config("{gateway: {auth: {mode: 'password'}}}");
  EXPECT_EQ(ids(run_security_scan().value()),
            (std::vector<std::string>{"no_gateway_token", "no_https"}));
  home_.write(home_.state / "env", "export OPENCLAW_GATEWAY_PASSWORD=\"from-env\"\n");
  EXPECT_EQ(ids(run_security_scan().value()), std::vector<std::string>{"no_https"});
  fix_security_issues({"no_gateway_token"}).value();
  EXPECT_EQ(test::read_text(home_.config_path()), "{gateway: {auth: {mode: 'password'}}}");
}

// A credential written as `${NAME}` is judged by its value, as the gateway
// takes it; a repair never writes over the reference, whatever it resolves to.
TEST_F(SecurityCommands, a_credential_written_as_a_reference_is_judged_by_its_value_and_kept) {
  struct Case {
    std::string config;
    std::string env;
    bool protected_;
  };
  const Case cases[] = {
      {"{gateway: {auth: {mode: 'token', token: '${OPENCLAW_GATEWAY_TOKEN}'}}}",
       "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"", true},
      {"{gateway: {auth: {mode: 'token', token: '${OPENCLAW_GATEWAY_TOKEN}'}}}", "", false},
      {"{gateway: {auth: {mode: 'token', token: '${MY_TOKEN}'}}}",
       "export MY_TOKEN=\"" + std::string(default_gateway_token()) + "\"", false},
      {"{gateway: {auth: {mode: 'password', password: '${MY_PASSWORD}'}}}", "", false},
  };
  for (const auto& c : cases) {
    write_config(c.config);
    home_.write(home_.state / "env", c.env);
    auto expected = c.protected_ ? std::vector<std::string>{"no_https"}
                                 : std::vector<std::string>{"no_gateway_token", "no_https"};
    EXPECT_EQ(ids(run_security_scan().value()), expected) << c.config << " / " << c.env;
    auto result = fix_security_issues({"no_gateway_token"}).value();
    EXPECT_EQ(result.success, c.protected_) << c.config;
    EXPECT_EQ(test::read_text(home_.config_path()), c.config);
  }
}

// The token written first is the gateway's own: a request repeated in the
// same run, or later, keeps it rather than locking out whoever took it.
TEST_F(SecurityCommands, a_missing_file_starts_empty_and_a_repeated_request_keeps_the_new_token) {
  auto result = fix_security_issues({"no_gateway_token"}).value();
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "成功修复 1 个安全问题");
  EXPECT_EQ(result.manual_instructions, std::nullopt);
  auto first = test::read_json(home_.config_path())["gateway"]["auth"]["token"];
  EXPECT_EQ(first.get<std::string>().size(), 48u);

  auto again = fix_security_issues({"no_gateway_token", "no_gateway_token"}).value();
  EXPECT_EQ(again.fixed_ids, (std::vector<std::string>{"no_gateway_token", "no_gateway_token"}));
  auto config = test::read_json(home_.config_path());
  EXPECT_EQ(config["gateway"]["auth"]["token"], first);
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
}

TEST_F(SecurityCommands, a_configuration_that_cannot_be_read_or_parsed_fails_the_id_and_stays) {
  // Not JSON5, not an object, and a folder in the file's place (unreadable).
  for (const char* text : {"{gateway: {bind: 'lan'", "[1, 2]", ""}) {
    std::filesystem::remove_all(home_.config_path());
    if (*text)
      write_config(text);
    else
      std::filesystem::create_directories(home_.config_path());
    testing::LogCapture log(log::kDiagnostics);

    auto result = fix_security_issues({"no_gateway_token"}).value();

    EXPECT_FALSE(result.success) << text;
    EXPECT_TRUE(result.message.starts_with("修复失败，请参考手动防护建议。Gateway Token 未写入: "))
        << result.message;
    EXPECT_EQ(result.failed_ids, std::vector<std::string>{"no_gateway_token"});
    EXPECT_NE(log.text().find("error\t[安全修复] 保存 Gateway Token 失败: "), std::string::npos);
    if (*text)
      EXPECT_EQ(test::read_text(home_.config_path()), text);
    else
      EXPECT_TRUE(std::filesystem::is_empty(home_.config_path()));
  }
}

// A file the release already refuses is still written (the user may be
// mending it), so the token lands in it while OpenClaw cannot use the file:
// the fix is made, and the save tells the page the release's reason, as every
// save on such a file does.
TEST_F(SecurityCommands, a_token_written_into_a_refused_file_is_fixed_with_the_release_reason) {
  const std::string text = "// mine\n{gateway: {bind: 'loopback'}, bogus: 1}\n";
  write_config(text);
  Json schema = Json::parse(R"({"type":"object","additionalProperties":false,
      "properties":{"gateway":{"type":"object"}}})");
  home_.use_scenario(
      {{"rules",
        {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.9 (security)\n"}},
         {{"args", {"config", "schema"}}, {"stdout", schema.dump()}},
         {{"args", {"config", "validate"}},
          {"stdout",
           R"({"valid":false,"issues":[{"path":"<root>","message":"Unrecognized key: \"bogus\""}]})"},
          {"exit", 1}}}}});

  test::ScopedRecordingWindow page;
  auto result = fix_security_issues({"no_gateway_token"}).value();

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.fixed_ids, std::vector<std::string>{"no_gateway_token"});
  auto told = page->events_named("config:saved");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload["refused"],
            "配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新: <root>: Unrecognized "
            "key: \"bogus\"");
  auto config = test::read_json(home_.config_path());
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
  EXPECT_EQ(config["gateway"]["auth"]["token"].get<std::string>().size(), 48u);
  EXPECT_EQ(config["bogus"], 1);
}

TEST_F(SecurityCommands, unknown_ids_fail_and_the_env_file_request_leaves_a_note) {
  testing::LogCapture log(log::kDiagnostics);
  auto result = fix_security_issues({"env_file_perms", "no_https"}).value();
  EXPECT_EQ(result.failed_ids, (std::vector<std::string>{"env_file_perms", "no_https"}));
  ASSERT_TRUE(result.manual_instructions);
  EXPECT_TRUE(result.manual_instructions->starts_with(std::string(env_file_perms_note()) +
                                                      "\n\n以下安全问题需要手动处理：\n"));
  EXPECT_NE(log.text().find("warning\t[安全修复] 未知或不可修复的问题 ID: no_https"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home_.config_path()));

  auto empty = fix_security_issues({}).value();
  EXPECT_TRUE(empty.success);
  EXPECT_EQ(empty.message, "没有需要修复的问题");
  EXPECT_EQ(empty.manual_instructions, std::nullopt);
}

}  // namespace
}  // namespace qm::commands::security
