// The security scan and its token repair against the real OpenClaw of
// setup-openclaw.sh: what the repair writes must be a configuration that the
// release accepts and whose gateway starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "commands/security/security_commands.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "support/real_openclaw.h"

namespace qm {
namespace {

namespace security = commands::security;
namespace service = commands::service;

class RealSecurity : public test::RealGatewayFixture {
 protected:
  static bool has(const std::vector<security::SecurityIssue>& issues, std::string_view id) {
    return std::ranges::any_of(issues, [&](const auto& issue) { return issue.id == id; });
  }
};

TEST_F(RealSecurity, the_repaired_token_is_accepted_and_the_gateway_starts_with_it) {
  // A loopback gateway without a token of its own.
  temp_->write(
      temp_->config_path(),
      Json{{"gateway", {{"mode", "local"}, {"port", port_}, {"bind", "loopback"}}}}.dump(2));

  auto before = security::run_security_scan().value();
  EXPECT_TRUE(has(before, "no_gateway_token"));
  EXPECT_FALSE(has(before, "port_bind_all"));
  EXPECT_EQ(before.back().id, "no_https");

  auto fixed = security::fix_security_issues({"no_gateway_token", "port_bind_all"}).value();
  EXPECT_EQ(fixed.message, "已修复 1 个问题，1 个需手动处理");
  auto config = test::read_json(temp_->config_path());
  auto token = config["gateway"]["auth"]["token"].get<std::string>();
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}"))) << token;
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");
  EXPECT_FALSE(has(security::run_security_scan().value(), "no_gateway_token"));

  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(service::gateway_status().running);
  EXPECT_EQ(test::read_json(temp_->config_path())["gateway"]["auth"]["token"], token);
  EXPECT_EQ(service::stop_gateway().value_or(""), "服务已停止");
}

// A password is OpenClaw's other way to keep strangers out: the scan finds
// the gateway protected and a repair asked for all the same keeps the file.
TEST_F(RealSecurity, a_password_gateway_is_protected_and_the_repair_leaves_it) {
  const std::string text =
      "// set up by hand\n{gateway: {mode: 'local', port: " + std::to_string(port_) +
      ", bind: 'loopback', auth: {mode: 'password', password: "
      "'${QM_TEST_GATEWAY_PASSWORD}'}}}\n";
  temp_->env.set("QM_TEST_GATEWAY_PASSWORD", "itest-password");
  temp_->write(temp_->config_path(), text);
  ASSERT_EQ(test::openclaw_config_verdict(), "valid");

  EXPECT_FALSE(has(security::run_security_scan().value(), "no_gateway_token"));
  auto fixed = security::fix_security_issues({"no_gateway_token"}).value();
  EXPECT_TRUE(fixed.success);
  EXPECT_EQ(test::read_text(temp_->config_path()), text);
}

}  // namespace
}  // namespace qm
