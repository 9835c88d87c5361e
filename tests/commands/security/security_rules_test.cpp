/*
 * Runs the security rules on values built in the tests: parsed configuration, address listings,
 * skill lists and the outcome of a repair. The earlier tests want a yes or no, such as whether the
 * gateway can be reached from outside or has a credential of its own. The later ones also cover
 * what is made of such findings: issues with the texts shown to the user, the token written into
 * the configuration, and the summary of a fix. The rules take JSON of any shape, so many rows hold
 * a wrong type and expect an ordinary answer.
 */
#include "commands/security/security_rules.h"

#include <gtest/gtest.h>

namespace qm::commands::security {
namespace {

// Keeps order and duplicates, so one comparison shows which skills were flagged, in what order,
// and that none was flagged twice.
std::vector<std::string> ids(const std::vector<SecurityIssue>& issues) {
  std::vector<std::string> found;
  for (const auto& issue : issues) found.push_back(issue.id);
  return found;
}

TEST(SecurityRules, the_gateway_is_exposed_by_host_bind_or_a_custom_host_beyond_loopback) {
  struct Case {
    const char* config;
    bool exposed;
  } cases[] = {
      {R"({})", false},
      {R"([])", false},
      {R"({"gateway":"lan"})", false},
      {R"({"gateway":{}})", false},
      {R"({"gateway":{"bind":"loopback"}})", false},
      {R"({"gateway":{"bind":"  localhost "}})", false},
      {R"({"gateway":{"bind":"127.0.0.1"}})", false},
      {R"({"gateway":{"bind":""}})", false},
      {R"({"gateway":{"bind":7}})", false},
      {R"({"gateway":{"bind":"lan"}})", true},
      {R"({"gateway":{"bind":"Loopback"}})", true},
      {R"({"gateway":{"bind":"tailnet"}})", true},
      {R"({"gateway":{"bind":"custom","customBindHost":"192.168.1.5"}})", true},
      {R"({"gateway":{"bind":"custom","customBindHost":" 127.0.0.1 "}})", false},
      {R"({"gateway":{"bind":"custom","customBindHost":""}})", false},
      {R"({"gateway":{"bind":"custom"}})", false},
      {R"({"gateway":{"bind":"loopback","host":" 0.0.0.0"}})", true},
      {R"({"gateway":{"host":"192.168.1.5"}})", false},
  };
  for (const auto& [config, exposed] : cases)
    EXPECT_EQ(gateway_exposed(Json::parse(config)), exposed) << config;
}

// The answer has three states, because having no host to judge differs from having one that stays
// on the machine. Names match in lower case only, so LOCALHOST counts as exposed.
TEST(SecurityRules, exposed_bind_host_is_none_without_a_host_and_false_only_for_loopback_names) {
  EXPECT_EQ(is_exposed_bind_host(std::nullopt), std::nullopt);
  // Comparing with false also proves that a value is present: an empty optional does not equal
  // false, whereas EXPECT_FALSE on the optional itself would only show that it is empty.
  EXPECT_EQ(is_exposed_bind_host("loopback"), false);
  EXPECT_EQ(is_exposed_bind_host("127.0.0.1"), false);
  EXPECT_EQ(is_exposed_bind_host("localhost"), false);
  EXPECT_EQ(is_exposed_bind_host("LOCALHOST"), true);
  EXPECT_EQ(is_exposed_bind_host("0.0.0.0"), true);
}

TEST(SecurityRules, only_an_address_of_the_machine_outside_private_ranges_is_public) {
  struct Case {
    const char* listing;
    bool is_public;
  } cases[] = {
      // The address, its mask and the default gateway, as ipconfig words them.
      {"IPv4 Address. . . : 192.168.1.5\n Subnet Mask . . : 255.255.255.0\n"
       " Default Gateway . : 192.168.1.1\n",
       false},
      {"   IPv4 Address. . . : 8.8.4.4\r\n", true},
      {"inet addr:8.8.4.4  Bcast:8.8.4.255  Mask:255.255.255.0", true},
      {"addr:addr:8.8.8.8", true},
      {"127.0.0.1\n10.1.2.3\n172.16.0.1\n172.31.255.255\n169.254.3.3\n0.0.0.0", false},
      {"172.32.0.1", true},
      {"172.15.255.255", true},
      {"192.169.0.1", true},
      {"192.0.2.2", true},
      {"255.0.0.0", false},
      {"8.8.8.256\n8.8.8\n8.8.8.8.8\n08.8.8.8\n8.8.8.8x\n-8.8.8.8", false},
      {"", false},
  };
  for (const auto& [listing, is_public] : cases)
    EXPECT_EQ(lists_public_ipv4(listing), is_public) << listing;
}

TEST(SecurityRules, no_token_a_blank_one_or_the_builds_default_is_no_token_of_its_own) {
  auto builtin = std::string(default_gateway_token());
  // Checked first because a blank default would still pass the checks on it below, a blank token
  // being no token either.
  EXPECT_EQ(builtin.size(), 23u);
  EXPECT_TRUE(lacks_own_gateway_token(std::nullopt));
  EXPECT_TRUE(lacks_own_gateway_token(" \t"));
  EXPECT_TRUE(lacks_own_gateway_token(builtin));
  // Blanks around a token are trimmed before the comparison, which then takes the whole text: one
  // added character makes a token of its own.
  EXPECT_TRUE(lacks_own_gateway_token(" " + builtin + " "));
  EXPECT_FALSE(lacks_own_gateway_token(builtin + "x"));
  EXPECT_FALSE(lacks_own_gateway_token("a1b2"));
}

// Auth as OpenClaw resolves it: the configured mode, else password when one
// is set, else token; a password or a proxy keeps strangers out as well as a token.
TEST(SecurityRules, a_password_a_proxy_or_a_token_of_its_own_protects_the_gateway) {
  auto builtin = std::string(default_gateway_token());
  // An explicit mode decides which credential counts: under "token" a password from the
  // environment does not help, and under "none" neither a password nor a token does. References
  // such as "${GW_PASSWORD}" or a source object count as set even though the row's environment is
  // empty, so they are not resolved here. The environment fills in what the configuration leaves
  // out, but the built-in token is refused from either place.
  struct Case {
    std::string config;
    GatewayEnvCredentials env;
    bool is_protected;
  } cases[] = {
      {R"({"gateway":{"auth":{"mode":"password","password":"hunter2"}}})", {}, true},
      {R"({"gateway":{"auth":{"mode":"password","password":"${GW_PASSWORD}"}}})", {}, true},
      {R"({"gateway":{"auth":{"mode":"password","password":{"source":"env","id":"P"}}}})",
       {},
       true},
      {R"({"gateway":{"auth":{"mode":" password "}}})", {.password = "from-env"}, true},
      {R"({"gateway":{"auth":{"password":"p"}}})", {}, true},
      {R"({"gateway":{"auth":{"mode":"password","password":" "}}})", {}, false},
      {R"({"gateway":{"auth":{"mode":"trusted-proxy","trustedProxy":{"userHeader":"x"}}}})",
       {},
       true},
      {R"({"gateway":{"auth":{"mode":"token","token":"own"}}})", {}, true},
      {R"({"gateway":{"auth":{"token":"own"}}})", {}, true},
      {R"({"gateway":{"auth":{"token":{"source":"file","id":"/t"}}}})", {}, true},
      {R"({"gateway":{"auth":{"mode":"token"}}})", {.token = "from-env"}, true},
      {R"({"gateway":{"auth":{"mode":"token","token":" )" + builtin + R"( "}}})", {}, false},
      {R"({"gateway":{"auth":{"mode":"token"}}})", {.token = builtin}, false},
      {R"({"gateway":{"auth":{"mode":"token"}}})", {.password = "p"}, false},
      {R"({"gateway":{"auth":{"mode":"none","password":"p","token":"t"}}})", {}, false},
      {R"({"gateway":{"bind":"loopback"}})", {}, false},
      {R"({"gateway":"lan"})", {}, false},
      {"[]", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gateway_has_own_credential(Json::parse(c.config), c.env), c.is_protected)
        << c.config << " env token " << c.env.token.value_or("-") << " password "
        << c.env.password.value_or("-");
}

// A risky word may sit inside a longer one, as in Formatter, and case does not matter, as SUDO
// shows. An issue id takes the name with other characters turned into underscores, so "my
// skill@1/x" ends as my_skill_1_x. Without a usable name the entry's id is taken, and failing that
// "unknown". Entries that are not objects, like "exec-string", are skipped.
TEST(SecurityRules, a_skill_is_flagged_once_by_the_first_risky_word_of_its_name_and_description) {
  auto listed = Json::parse(R"({"skills":[
    {"name":"Formatter","description":""},
    {"name":"my skill@1/x","description":"Runs SHELL commands, may delete files"},
    {"id":"abc","description":"root access"},
    {"name":5,"description":"eval"},
    {"name":"weather","description":"Forecasts"},
    "exec-string",
    {"name":"SUDO Tool","description":null}
  ]})");
  auto issues = risky_skill_issues(listed);
  // Must stop the test on a mismatch, since the lines below index into the list.
  ASSERT_EQ(ids(issues), (std::vector<std::string>{"skill_risk_Formatter",
                                                   "skill_risk_my_skill_1_x", "skill_risk_abc",
                                                   "skill_risk_unknown", "skill_risk_SUDO_Tool"}));
  // The title quotes the name as written; only the issue id is rewritten.
  EXPECT_EQ(issues[0].title, "技能 \"Formatter\" 可能存在安全风险");
  // An empty description adds nothing to the fixed sentence, while the second skill's is appended
  // in its original case.
  EXPECT_EQ(issues[0].description, "该技能包含敏感关键词，可能拥有系统命令执行或文件删除权限。");
  EXPECT_EQ(issues[0].severity, "medium");
  EXPECT_EQ(issues[0].category, "skills");
  EXPECT_FALSE(issues[0].fixable);
  EXPECT_EQ(issues[0].detail,
            "请审查技能 \"Formatter\" 的源代码和权限声明，确认其安全性。如不再需要，可将其卸载。");
  EXPECT_EQ(issues[1].title, "技能 \"my skill@1/x\" 可能存在安全风险");
  EXPECT_EQ(issues[1].description,
            "该技能包含敏感关键词，可能拥有系统命令执行或文件删除权限。 描述: Runs SHELL commands, "
            "may delete files");
}

// A bare array works as well as one under "skills" or "installed". A single object under "skills"
// is not taken for a list of one: it yields no issues, even with a risky name.
TEST(SecurityRules, the_skill_list_is_the_array_or_its_skills_or_installed_member) {
  auto one = R"([{"name":"rm-helper"}])";
  EXPECT_EQ(risky_skill_issues(Json::parse(one)).size(), 1u);
  EXPECT_EQ(risky_skill_issues(Json::parse(R"({"installed":[{"name":"sudo"}]})")).size(), 1u);
  EXPECT_EQ(risky_skill_issues(Json::parse(R"({"skills":{"name":"sudo"}})")).size(), 0u);
  EXPECT_EQ(risky_skill_issues(Json::parse(R"("sudo")")).size(), 0u);
}

// Unlike the bind value, this one is not trimmed, so " full" is not a match.
TEST(SecurityRules, file_access_is_unrestricted_only_for_the_exact_words) {
  struct Case {
    const char* config;
    bool unrestricted;
  } cases[] = {
      {R"({"permissions":{"fileAccess":"full"}})", true},
      {R"({"permissions":{"fileAccess":"unrestricted"}})", true},
      {R"({"permissions":{"fileAccess":"Full"}})", false},
      {R"({"permissions":{"fileAccess":" full"}})", false},
      {R"({"permissions":{"fileAccess":true}})", false},
      {R"({"permissions":"full"})", false},
      {R"({})", false},
  };
  for (const auto& [config, unrestricted] : cases)
    EXPECT_EQ(grants_unrestricted_file_access(Json::parse(config)), unrestricted) << config;
}

// The mode is forced to "token", since a token beside mode "password" would not be the credential
// in use. An old password stays in place. A gateway or auth that is not an object is replaced by
// one, because members cannot be added to "lan" or [1].
TEST(SecurityRules, the_token_goes_into_gateway_auth_and_other_members_stay) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({})", R"({"gateway":{"auth":{"mode":"token","token":"T"}}})"},
      {R"({"gateway":{"port":1,"auth":{"mode":"password","password":"p"}},"x":1})",
       R"({"gateway":{"port":1,"auth":{"mode":"token","token":"T","password":"p"}},"x":1})"},
      {R"({"gateway":"lan"})", R"({"gateway":{"auth":{"mode":"token","token":"T"}}})"},
      {R"({"gateway":{"bind":"lan","auth":[1]}})",
       R"({"gateway":{"bind":"lan","auth":{"mode":"token","token":"T"}}})"},
  };
  for (const auto& [before, after] : cases) {
    auto config = Json::parse(before);
    ASSERT_TRUE(put_gateway_token(config, "T")) << before;
    EXPECT_EQ(config, Json::parse(after)) << before;
  }
  // A document that is not an object is refused and must come back unchanged, so a failed repair
  // cannot damage it.
  auto list = Json::parse("[1]");
  EXPECT_EQ(put_gateway_token(list, "T").error(), "openclaw.json 配置格式无效");
  EXPECT_EQ(list, Json::parse("[1]"));
}

// Success means that nothing failed, so an empty run succeeds too. Counts are of entries, not of
// distinct ids: the same id fixed twice is reported as 2.
TEST(SecurityRules, the_fix_summary_follows_the_counts_and_failures_bring_the_manual_block) {
  const std::string block =
      "以下安全问题需要手动处理：\n"
      "• 端口绑定：将 ~/.openclaw/openclaw.json 中的 gateway.bind 设为 \"loopback\"，或把 "
      "gateway.customBindHost 改成 \"127.0.0.1\"\n"
      "• 公网 IP：配置防火墙规则，限制 4321 端口的外部访问\n"
      "• 技能库审查：检查可疑技能的源代码和权限，卸载不需要的技能\n"
      "• HTTPS：使用 Nginx 反向代理并配置 SSL 证书\n"
      "• 文件权限：在设置 > 安全设置中限制 AI 的文件访问范围";
  struct Case {
    std::vector<std::string> fixed, failed, notes;
    bool success;
    std::string message;
    std::optional<std::string> manual;
    // Defaults to empty so that only the row about reasons has to give them; there R1, R2, R1 ends
    // as R1 and R2 on separate lines.
    std::vector<std::string> reasons = {};
  } cases[] = {
      {{}, {}, {}, true, "没有需要修复的问题", std::nullopt},
      {{"no_gateway_token", "no_gateway_token"},
       {},
       {},
       true,
       "成功修复 2 个安全问题",
       std::nullopt},
      {{"no_gateway_token"},
       {"port_bind_all"},
       {},
       false,
       "已修复 1 个问题，1 个需手动处理",
       block},
      {{},
       {"env_file_perms"},
       {"N1", "N2"},
       false,
       "修复失败，请参考手动防护建议",
       "N1\nN2\n\n" + block},
      // Why a repair failed follows the summary, once per reason.
      {{},
       {"no_gateway_token", "no_gateway_token", "port_bind_all"},
       {},
       false,
       "修复失败，请参考手动防护建议。R1\nR2",
       block,
       {"R1", "R2", "R1"}},
  };
  for (const auto& c : cases) {
    // The port 4321 has to agree with the firewall line of the block above, where it is written
    // out.
    auto result = fix_result(c.fixed, c.failed, c.notes, 4321, c.reasons);
    EXPECT_EQ(result.success, c.success) << c.message;
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.fixed_ids, c.fixed);
    EXPECT_EQ(result.failed_ids, c.failed);
    EXPECT_EQ(result.manual_instructions, c.manual) << c.message;
  }
}

}  // namespace
}  // namespace qm::commands::security
