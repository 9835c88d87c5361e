// A confirmed Feishu QR login (against a loopback fake of the accounts
// service) judged by the real OpenClaw: the release accepts the file the poll
// wrote, and the AI provider plug-ins it loaded before the write are still on
// (an allow list made by the write would have switched them off).
#include <map>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_json.h"
#include "support/http_test_server.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

using RealFeishuLogin = test::RealGatewayFixture;

std::map<std::string, bool> enabled_plugins() {
  auto plugins =
      commands::run_openclaw_json({"plugins", "list", "--json"}, std::chrono::seconds(240));
  EXPECT_TRUE(plugins.has_value()) << plugins.error();
  std::map<std::string, bool> enabled;
  if (plugins)
    for (const auto& plugin : plugins->value("plugins", Json::array()))
      enabled[plugin.value("id", "")] = plugin.value("enabled", false);
  return enabled;
}

TEST_F(RealFeishuLogin, a_confirmed_login_is_accepted_and_leaves_the_provider_plugins_on) {
  test::HttpTestServer accounts;
  accounts.route("/oauth/v1/app/registration",
                 {.body = R"({"client_id":"cli_a1b2c3","client_secret":"secret-123",
                              "user_info":{"open_id":"ou_1","tenant_brand":"feishu"}})"});
  temp_->write(
      temp_->settings_path(),
      Json{{"feishu", {{"accountsBase", accounts.url("")}, {"loopbackHttp", true}}}}.dump());
  auto before = enabled_plugins();
  for (const char* provider : {"openai", "anthropic", "ollama"})
    ASSERT_TRUE(before[provider]) << provider;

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
  auto after = enabled_plugins();
  for (const auto& [id, on] : before)
    if (on) {
      EXPECT_TRUE(after[id]) << id;
    }
}

}  // namespace
}  // namespace qm
