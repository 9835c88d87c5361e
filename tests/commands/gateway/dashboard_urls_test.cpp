/*
 * Checks the two dashboard links, one for this machine and one to share, against configurations
 * written to a temporary home. Every call reads the configuration again, so a test rewrites the
 * file and asks once more. Host and port come from the gateway section, and the token is added as
 * a query value only in token mode. A configuration or token reference that cannot be resolved
 * gives an error instead of a link.
 */
#include "commands/gateway/dashboard_urls.h"

#include "commands/gateway/gateway_access_fixture.h"

namespace qm::commands::gateway {
namespace {

using DashboardUrls = test::GatewayAccessFixture;

TEST_F(DashboardUrls, host_port_and_token_follow_the_gateway_section) {
  // The shared links depend on the address of the machine running the test, so the expected texts
  // are built from the same lookup.
  const auto lan = lan_ip_address();
  struct Case {
    Json gateway;
    std::string url;
    std::string share;
  };
  const Case cases[] = {
      {nullptr, "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {{{"auth", {{"mode", "token"}, {"token", "  abc123  "}}}},
       "http://127.0.0.1:18789?token=abc123",
       "http://127.0.0.1:18789?token=abc123"},
      // A token with characters that would end the query value is percent-encoded.
      {{{"auth", {{"mode", "token"}, {"token", "a&b=c d/é"}}}},
       "http://127.0.0.1:18789?token=a%26b%3Dc%20d%2F%C3%A9",
       "http://127.0.0.1:18789?token=a%26b%3Dc%20d%2F%C3%A9"},
      {{{"auth", {{"mode", "password"}, {"token", "abc"}}}},
       "http://127.0.0.1:18789",
       "http://127.0.0.1:18789"},
      {{{"bind", "custom"}, {"customBindHost", "0.0.0.0"}},
       "http://127.0.0.1:18789",
       "http://" + lan + ":18789"},
      {{{"bind", " custom "}, {"customBindHost", " 10.1.2.3 "}},
       "http://127.0.0.1:18789",
       "http://10.1.2.3:18789"},
      {{{"bind", "custom"}, {"customBindHost", "10.1.2.3"}},
       "http://10.1.2.3:18789",
       "http://10.1.2.3:18789"},
      {{{"bind", "lan"}}, "http://127.0.0.1:18789", "http://" + lan + ":18789"},
      {{{"bind", "lan"}, {"host", "0.0.0.0"}, {"customBindHost", "10.1.2.3"}},
       "http://127.0.0.1:18789",
       "http://" + lan + ":18789"},
      {{{"host", "box.local"}}, "http://127.0.0.1:18789", "http://box.local:18789"},
      {{{"port", 0}}, "http://127.0.0.1:0", "http://127.0.0.1:0"},
      {{{"port", 70000}}, "http://127.0.0.1:70000", "http://127.0.0.1:70000"},
      {{{"port", -1}}, "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {{{"port", 18790.5}}, "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
      {{{"port", "18790"}}, "http://127.0.0.1:18789", "http://127.0.0.1:18789"},
  };
  for (const auto& c : cases) {
    Json document = Json::object();
    // A null case writes a document with no gateway section at all, which tests the defaults, not
    // a section holding null.
    if (!c.gateway.is_null()) document["gateway"] = c.gateway;
    temp_->write(temp_->config_path(), document.dump());
    EXPECT_EQ(get_dashboard_url(), c.url) << document.dump();
    EXPECT_EQ(get_dashboard_share_url(), c.share) << document.dump();
  }
}

// A token of one blank counts as missing. The fixture has removed the variable from the process
// environment, so the value can come only from the env file, whose "export" and quotes are not
// part of it.
TEST_F(DashboardUrls, token_mode_without_a_token_takes_the_env_file_token) {
  temp_->write(temp_->config_path(),
               Json{{"gateway", {{"auth", {{"mode", "token"}, {"token", " "}}}}}}.dump());
  temp_->write(temp_->state / "env", "export OPENCLAW_GATEWAY_TOKEN=\"fromenv\"\n");
  EXPECT_EQ(get_dashboard_url(), "http://127.0.0.1:18789?token=fromenv");
}

// The link opens the gateway with the token it runs with: the value of a
// `${NAME}` kept in the env file, never the reference as text.
TEST_F(DashboardUrls, a_token_written_as_a_reference_carries_its_value) {
  temp_->write(temp_->state / "env", "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"\n");
  temp_->write(temp_->config_path(),
               R"({gateway: {auth: {mode: "token", token: "${OPENCLAW_GATEWAY_TOKEN}"}}})");
  EXPECT_EQ(get_dashboard_url(), "http://127.0.0.1:18789?token=real-secret");
  // The name is set nowhere, so the link must fail and name the variable; a link carrying the raw
  // reference would look usable but hold no working token.
  temp_->write(temp_->config_path(),
               R"({gateway: {auth: {mode: "token", token: "${QM_UNSET_TOKEN}"}}})");
  auto url = get_dashboard_share_url();
  ASSERT_FALSE(url);
  EXPECT_NE(url.error().find(R"(Missing env var "QM_UNSET_TOKEN")"), std::string::npos);
}

TEST_F(DashboardUrls, an_unreadable_configuration_is_the_error) {
  // Both links have to report the broken file; falling back to the default address would hide it.
  temp_->write(temp_->config_path(), "{broken");
  auto url = get_dashboard_url();
  ASSERT_FALSE(url.has_value());
  EXPECT_TRUE(url.error().starts_with("解析配置文件失败: ")) << url.error();
  EXPECT_FALSE(get_dashboard_share_url().has_value());
}

}  // namespace
}  // namespace qm::commands::gateway
