// A confirmed Feishu QR login (against a loopback fake of the accounts
// service) judged by the real OpenClaw: the release accepts the file the poll
// wrote, and the AI provider plug-ins it loaded before the write are still on
// (an allow list made by the write would have switched them off).
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/http_test_server.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

using RealFeishuLogin = test::RealGatewayFixture;

TEST_F(RealFeishuLogin, a_confirmed_login_is_accepted_and_leaves_the_provider_plugins_on) {
  test::HttpTestServer accounts;
  accounts.route("/oauth/v1/app/registration",
                 {.body = R"({"client_id":"cli_a1b2c3","client_secret":"secret-123",
                              "user_info":{"open_id":"ou_1","tenant_brand":"feishu"}})"});
  temp_->write(
      temp_->settings_path(),
      Json{{"feishu", {{"accountsBase", accounts.url("")}, {"loopbackHttp", true}}}}.dump());
  auto before = test::enabled_openclaw_plugins();
  ASSERT_TRUE(before.has_value()) << before.error();
  for (const char* provider : {"openai", "anthropic", "ollama"})
    ASSERT_TRUE(before->contains(provider)) << provider;

  auto answers = test::run_test_host({test::host_request(1, "poll_feishu_qr_login",
                                                         {{"deviceCode", "dev-1"},
                                                          {"domain", "feishu"},
                                                          {"accountId", " main "},
                                                          {"accountName", "主账号"}})});
  EXPECT_EQ(answers[1].value("value", Json()),
            Json::parse(R"({"status":"success","message":"飞书扫码登录成功，配置已写入账号 main",
                            "domain":"feishu"})"))
      << answers[1].dump();

  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["channels"]["feishu"]["accounts"]["main"]["appId"], "cli_a1b2c3") << file.dump(2);
  EXPECT_FALSE(file["plugins"].contains("allow")) << file.dump(2);
  // Feishu is no bundled plug-in of either release; both accept
  // `channels.feishu` with its `plugins.entries` item all the same.
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
  auto after = test::enabled_openclaw_plugins();
  EXPECT_TRUE(after.has_value()) << after.error();
  for (const auto& id : *before) EXPECT_TRUE(after && after->contains(id)) << id;
}

}  // namespace
}  // namespace qm
