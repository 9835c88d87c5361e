// The Feishu/Lark QR login against loopback fakes of the two accounts
// services: the domain rule, the registration answers and their verdicts,
// what a confirmed login writes, and which service addresses may be used.
#include <gtest/gtest.h>

#include "commands/channels/feishu_endpoints.h"
#include "commands/channels/feishu_qr_login.h"
#include "commands/channels/feishu_registration.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

constexpr const char* kRegistration = "/oauth/v1/app/registration";

class FeishuQrLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write(temp.settings_path(), Json{{"feishu",
                                           {{"accountsBase", feishu.url("")},
                                            {"larkAccountsBase", lark.url("")},
                                            {"loopbackHttp", true}}}}
                                         .dump());
  }

  // The registration answers `body` (any status) on one service.
  static void answers(test::HttpTestServer& server, const std::string& body, int status = 200) {
    server.route(kRegistration, {.status = status, .body = body});
  }

  Result<FeishuQrPollResult> poll(const std::string& domain, const std::string& account,
                                  std::optional<std::string> name = std::nullopt) {
    return poll_feishu_qr_login({.device_code = " dev code ",
                                 .domain = domain,
                                 .account_id = account,
                                 .account_name = std::move(name)});
  }

  test::TempHome temp;
  test::HttpTestServer feishu;
  test::HttpTestServer lark;
};

OrderedJson poll_answer(const std::string& status, const std::string& message,
                        const std::string& domain) {
  return OrderedJson{{"status", status}, {"message", message}, {"domain", domain}};
}

TEST(FeishuDomain, only_lark_in_any_case_and_padding_is_lark) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "feishu"}, {"", "feishu"},      {"  ", "feishu"}, {"feishu", "feishu"},
      {"lark", "lark"},         {" LARK ", "lark"},  {"Lark", "lark"}, {"larksuite", "feishu"},
      {"\u3000lark\n", "lark"}, {"Feishu", "feishu"}};
  for (const auto& [domain, expected] : cases)
    EXPECT_EQ(normalize_feishu_domain(domain), expected) << domain.value_or("<none>");
}

TEST(FeishuPollVerdict, answers_become_statuses_in_the_table_order) {
  struct Case {
    const char* answer;
    const char* status;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", "pending", "等待扫码确认"},
      {R"({"error":"authorization_pending","extra":[1]})", "pending", "等待扫码确认"},
      {R"({"error":"slow_down"})", "pending", "请继续等待扫码确认"},
      {R"({"error":"access_denied"})", "denied", "登录已被取消"},
      {R"({"error":"expired_token"})", "expired", "二维码已过期，请重新生成"},
      {R"({"error":"Expired_Token"})", "error", "Expired_Token: 未知错误"},
      {R"({"error":"server_busy","error_description":"try later"})", "error",
       "server_busy: try later"},
      {R"({"error":"server_busy","error_description":""})", "error", "server_busy: "},
      {R"({"error":"server_busy","error_description":null})", "error", "server_busy: 未知错误"},
      {R"({"client_id":"cli","client_secret":"sec","error":"authorization_pending"})", "success",
       ""},
      {R"({"client_id":"cli"})", "pending", "等待扫码确认"},
  };
  for (const auto& c : cases) {
    auto answer = read_feishu_registration_answer<FeishuRegistrationPollResponse>(c.answer);
    ASSERT_TRUE(answer) << c.answer << ": " << answer.error();
    auto verdict = feishu_poll_verdict(*answer);
    EXPECT_EQ(verdict.status, c.status) << c.answer;
    EXPECT_EQ(verdict.message, c.message) << c.answer;
  }
}

TEST(FeishuRegistrationAnswer, unreadable_answers_are_refused_and_extra_keys_ignored) {
  auto begin = [](const char* text) {
    return read_feishu_registration_answer<FeishuRegistrationBeginResponse>(text);
  };
  auto read = begin(R"({"device_code":"d","user_code":"u","verification_uri_complete":"x",
                        "interval":null,"other":{"a":1}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->interval);
  EXPECT_FALSE(read->expire_in);
  for (const char* refused :
       {R"({"device_code":"d","user_code":"u","verification_uri_complete":"x","interval":5.5})",
        R"({"device_code":"d","user_code":"u","verification_uri_complete":"x","expire_in":-1})",
        R"({"device_code":"d","verification_uri_complete":"x"})",
        R"({"device_code":7,"user_code":"u","verification_uri_complete":"x"})", "<html>",
        R"({"device_code":"d","user_code":"u","user_code":"v","verification_uri_complete":"x"})"}) {
    auto answer = begin(refused);
    ASSERT_FALSE(answer) << refused;
    EXPECT_TRUE(answer.error().starts_with("解析飞书登录接口响应失败: ")) << answer.error();
  }
  auto init = read_feishu_registration_answer<FeishuRegistrationInitResponse>(R"({"x":1})");
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error(), "解析飞书登录接口响应失败: missing field `supported_auth_methods`");
}

TEST(FeishuForm, pairs_are_form_encoded_in_order) {
  EXPECT_EQ(encode_feishu_form({{"action", "poll"}, {"device_code", " a+b&c=d/é "}}),
            "action=poll&device_code=+a%2Bb%26c%3Dd%2F%C3%A9+");
}

TEST_F(FeishuQrLogin, start_on_lark_uses_the_lark_service_and_answers_the_qr_address) {
  // The fake answers every request of the path alike: the begin keys sit
  // beside the init key.
  answers(lark, R"({"supported_auth_methods":["client_secret"],"device_code":"dev-1",
                    "user_code":"ABCD","verification_uri_complete":
                    "https://open.larksuite.com/page?user_code=ABCD","interval":7,"expire_in":300,
                    "unknown":true})");
  auto started = start_feishu_qr_login(" LARK ");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(OrderedJson(*started), OrderedJson::parse(R"({
      "qr_url":"https://open.larksuite.com/page?user_code=ABCD&from=oc_onboard&tp=ob_cli_app",
      "user_code":"ABCD","device_code":"dev-1","interval":7,"expire_in":300,"domain":"lark"})"));
  EXPECT_TRUE(feishu.requests().empty());
  auto requests = lark.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "action=init");
  EXPECT_NE(requests[0].head.find("Content-Type: application/x-www-form-urlencoded"),
            std::string::npos);
  EXPECT_EQ(requests[1].body,
            "action=begin&archetype=PersonalAgent&auth_method=client_secret&request_user_info="
            "open_id");
}

TEST_F(FeishuQrLogin, start_defaults_and_refusals) {
  // No domain: Feishu; no interval or expiry: 5 and 600; no query: '?' then the pairs.
  answers(feishu, R"({"supported_auth_methods":["client_secret"],"device_code":"d",
                      "user_code":"u","verification_uri_complete":"https://x.test/q"})");
  auto started = start_feishu_qr_login(std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->qr_url, "https://x.test/q?from=oc_onboard&tp=ob_cli_app");
  EXPECT_EQ(started->interval, 5u);
  EXPECT_EQ(started->expire_in, 600u);
  EXPECT_EQ(started->domain, "feishu");
  EXPECT_TRUE(lark.requests().empty());

  struct Case {
    const char* body;
    const char* error;  // the error starts with it
    std::size_t requests;
  };
  const Case cases[] = {
      {R"({"supported_auth_methods":["CLIENT_SECRET"]})",
       "当前环境不支持飞书 client_secret 登录方式", 1},
      {R"({"other":1})", "解析飞书登录接口响应失败: ", 1},
      {R"({"supported_auth_methods":["client_secret"],"device_code":"d","user_code":"u",
           "verification_uri_complete":"not an address"})",
       "解析飞书二维码地址失败: ", 2},
  };
  for (const auto& c : cases) {
    auto before = feishu.requests().size();
    answers(feishu, c.body, 400);
    auto refused = start_feishu_qr_login("feishu");
    ASSERT_FALSE(refused) << c.body;
    EXPECT_TRUE(refused.error().starts_with(c.error)) << refused.error();
    EXPECT_EQ(feishu.requests().size() - before, c.requests) << c.body;
  }
}

TEST_F(FeishuQrLogin, a_successful_poll_writes_the_account_and_names_the_plugin) {
  answers(feishu, R"({"client_id":"cli_1","client_secret":"sec-XYZ","user_info":{"open_id":"o"}})");
  testing::LogCapture diagnostics(log::kDiagnostics);
  testing::LogCapture config_log(log::kConfig);
  auto polled = poll(" feishu ", " main ");
  ASSERT_TRUE(polled) << polled.error();
  EXPECT_EQ(OrderedJson(*polled),
            poll_answer("success", "飞书扫码登录成功，配置已写入账号 main", "feishu"));
  EXPECT_EQ(feishu.requests().at(0).body, "action=poll&device_code=+dev+code+");
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({
      "channels":{"feishu":{"enabled":true,"dmPolicy":"pairing","groupPolicy":"allowlist",
        "connectionMode":"websocket","domain":"feishu",
        "accounts":{"main":{"appId":"cli_1","appSecret":"sec-XYZ","domain":"feishu"}},
        "defaultAccount":"main"}},
      "plugins":{"entries":{"feishu":{"enabled":true}}}})"));
  for (const auto* log : {&diagnostics, &config_log}) EXPECT_EQ(log->count("sec-XYZ"), 0);
  EXPECT_EQ(diagnostics.count("dev code"), 0);
}

TEST_F(FeishuQrLogin, a_lark_tenant_is_polled_again_on_the_lark_service) {
  struct Case {
    const char* domain;
    const char* brand;
    std::size_t feishu_polls;
    std::size_t lark_polls;
    const char* answered_domain;
  };
  const Case cases[] = {
      {"feishu", "lark", 1, 1, "lark"},
      {"feishu", "Lark", 1, 0, "feishu"},
      {"lark", "lark", 0, 1, "lark"},
  };
  answers(lark, R"({"client_id":"cli_l","client_secret":"sec_l"})");
  for (const auto& c : cases) {
    auto feishu_before = feishu.requests().size();
    auto lark_before = lark.requests().size();
    answers(feishu,
            fmt::format(R"({{"error":"authorization_pending","user_info":{{
                                    "tenant_brand":"{}"}}}})",
                        c.brand),
            400);
    auto polled = poll(c.domain, "home");
    ASSERT_TRUE(polled) << polled.error();
    EXPECT_EQ(polled->domain, c.answered_domain) << c.domain << "/" << c.brand;
    EXPECT_EQ(feishu.requests().size() - feishu_before, c.feishu_polls) << c.brand;
    EXPECT_EQ(lark.requests().size() - lark_before, c.lark_polls) << c.brand;
  }
  auto written = test::read_json(temp.config_path());
  EXPECT_EQ(written["channels"]["feishu"]["domain"], "lark");
  EXPECT_EQ(written["channels"]["feishu"]["accounts"]["home"]["domain"], "lark");
}

TEST(FeishuQrAccountRule, the_write_keeps_what_the_user_set) {
  struct Case {
    const char* what;
    const char* before;
    FeishuQrAccount account;
    const char* after;  // or the error
  };
  const FeishuQrAccount home{
      .id = "home", .name = std::nullopt, .app_id = "a", .app_secret = "s", .domain = "feishu"};
  auto named = [&](std::optional<std::string> name) {
    auto account = home;
    account.name = std::move(name);
    return account;
  };
  const Case cases[] = {
      {"existing policies and default stay; allow that lists plug-ins gains feishu",
       R"({"channels":{"feishu":{"dmPolicy":"open","defaultAccount":"work","domain":"lark",
            "accounts":{"work":{"appId":"w"}}}},
          "plugins":{"allow":["openai"],"entries":{"feishu":{"enabled":false,
            "config":{"k":1}}}}})",
       home,
       R"({"channels":{"feishu":{"dmPolicy":"open","defaultAccount":"work","domain":"feishu",
            "enabled":true,"groupPolicy":"allowlist","connectionMode":"websocket",
            "accounts":{"work":{"appId":"w"},
                        "home":{"appId":"a","appSecret":"s","domain":"feishu"}}}},
          "plugins":{"allow":["openai","feishu"],"entries":{"feishu":{"enabled":true,
            "config":{"k":1}}}}})"},
      {"blank default is replaced; a name is trimmed; an empty allow stays empty",
       R"({"channels":{"feishu":{"defaultAccount":"  ","accounts":{"home":{"x":1}}}},
          "plugins":{"allow":[]}})",
       named("  Home  "),
       R"({"channels":{"feishu":{"defaultAccount":"home","enabled":true,"dmPolicy":"pairing",
            "groupPolicy":"allowlist","connectionMode":"websocket","domain":"feishu",
            "accounts":{"home":{"x":1,"appId":"a","appSecret":"s","domain":"feishu",
                                "name":"Home"}}}},
          "plugins":{"allow":[],"entries":{"feishu":{"enabled":true}}}})"},
      {"a blank name keeps the stored one; a null plugins becomes an object",
       R"({"channels":{"feishu":{"accounts":{"home":{"name":"Old"}}}},"plugins":null})",
       named("   "),
       R"({"channels":{"feishu":{"enabled":true,"dmPolicy":"pairing","groupPolicy":"allowlist",
            "connectionMode":"websocket","domain":"feishu","defaultAccount":"home",
            "accounts":{"home":{"name":"Old","appId":"a","appSecret":"s","domain":"feishu"}}}},
          "plugins":{"entries":{"feishu":{"enabled":true}}}})"},
      {"a null channel entry is a new one; other keys of the document stay",
       R"({"channels":{"feishu":null},"x":1})", home,
       R"({"channels":{"feishu":{"enabled":true,"dmPolicy":"pairing","groupPolicy":"allowlist",
            "connectionMode":"websocket","domain":"feishu","defaultAccount":"home",
            "accounts":{"home":{"appId":"a","appSecret":"s","domain":"feishu"}}}},
          "plugins":{"entries":{"feishu":{"enabled":true}}},"x":1})"},
      {"accounts and a default of another kind are replaced",
       R"({"channels":{"feishu":{"accounts":"x","defaultAccount":3}}})", home,
       R"({"channels":{"feishu":{"enabled":true,"dmPolicy":"pairing","groupPolicy":"allowlist",
            "connectionMode":"websocket","domain":"feishu","defaultAccount":"home",
            "accounts":{"home":{"appId":"a","appSecret":"s","domain":"feishu"}}}},
          "plugins":{"entries":{"feishu":{"enabled":true}}}})"},
      {"a channel entry of another kind", R"({"channels":{"feishu":[1]}})", home,
       "飞书渠道配置格式无效"},
      {"an empty account id", R"({})", FeishuQrAccount{.id = "", .domain = "feishu"},
       "飞书扫码写入账号不能为空"},
      {"channels of another kind", R"({"channels":"x"})", home, "channels 配置格式无效"},
      {"plugins of another kind", R"({"plugins":[]})", home, "plugins 配置格式无效"},
      {"entries of another kind", R"({"plugins":{"entries":"x"}})", home,
       "plugins.entries 配置格式无效"},
      {"a document of another kind", R"([1])", home, "openclaw.json 配置格式无效"},
  };
  for (const auto& c : cases) {
    auto document = Json::parse(c.before);
    auto put = put_feishu_qr_account(document, c.account);
    if (c.after[0] == '{') {
      ASSERT_TRUE(put) << c.what << ": " << put.error();
      EXPECT_EQ(document, Json::parse(c.after)) << c.what << "\n" << document.dump();
    } else {
      ASSERT_FALSE(put) << c.what;
      EXPECT_EQ(put.error(), c.after) << c.what;
    }
  }
}

TEST_F(FeishuQrLogin, failed_polls_and_refused_writes_leave_the_file_alone) {
  const std::string stored = R"({"channels":{"feishu":"broken"}})";
  temp.write(temp.config_path(), stored);
  answers(feishu, R"({"error":"expired_token"})", 400);
  EXPECT_EQ(OrderedJson(*poll("feishu", "main")),
            poll_answer("expired", "二维码已过期，请重新生成", "feishu"));
  answers(feishu, R"({"client_id":"c","client_secret":"s"})");
  EXPECT_EQ(poll("feishu", "main").error(), "飞书渠道配置格式无效");
  EXPECT_EQ(test::read_text(temp.config_path()), stored);
  temp.write(temp.config_path(), "{}");
  EXPECT_EQ(poll("feishu", " \t ").error(), "飞书扫码写入账号不能为空");
  EXPECT_EQ(test::read_text(temp.config_path()), "{}");
  answers(feishu, "not json");
  EXPECT_TRUE(poll("feishu", "main").error().starts_with("解析飞书登录接口响应失败: "));
  // Repaired bytes would store a corrupted secret.
  answers(feishu, "{\"client_id\":\"c\",\"client_secret\":\"s\xff\"}");
  EXPECT_EQ(poll("feishu", "main").error(),
            "解析飞书登录接口响应失败: stream did not contain valid UTF-8");
  EXPECT_EQ(test::read_text(temp.config_path()), "{}");
}

TEST_F(FeishuQrLogin, requests_that_get_no_answer_fail_with_the_request_error) {
  // A server that closed: nothing listens on its port any more.
  std::string gone;
  {
    test::HttpTestServer closed;
    gone = closed.url("");
  }
  temp.write(temp.settings_path(),
             Json{{"feishu", {{"accountsBase", gone}, {"loopbackHttp", true}}}}.dump());
  auto started = start_feishu_qr_login(std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("请求飞书登录接口失败: ")) << started.error();
  // A redirect is not followed: it could take the device code elsewhere.
  temp.write(temp.settings_path(),
             Json{{"feishu", {{"accountsBase", feishu.url("")}, {"loopbackHttp", true}}}}.dump());
  feishu.redirect(kRegistration, lark.url(kRegistration));
  EXPECT_EQ(poll("feishu", "main").error(),
            "请求飞书登录接口失败: 接口返回重定向 (HTTP 302)，已拒绝跟随");
  EXPECT_TRUE(lark.requests().empty());
}

TEST(FeishuEndpoints, only_https_or_an_allowed_loopback_address_is_used) {
  const Json none = Json::object();
  EXPECT_EQ(*feishu_base_from(none, FeishuService::kAccounts, false), "https://accounts.feishu.cn");
  EXPECT_EQ(*feishu_base_from(none, FeishuService::kAccounts, true),
            "https://accounts.larksuite.com");
  EXPECT_EQ(*feishu_base_from(none, FeishuService::kOpenPlatform, false), "https://open.feishu.cn");
  EXPECT_EQ(*feishu_base_from(none, FeishuService::kOpenPlatform, true),
            "https://open.larksuite.com");

  auto settings = [](const char* base, Json loopback) {
    return Json{{"feishu", {{"openBase", base}, {"loopbackHttp", std::move(loopback)}}}};
  };
  struct Case {
    const char* base;
    Json loopback;
    std::optional<std::string> used;
  };
  const Case cases[] = {
      {" https://open.example.test/ ", false, "https://open.example.test"},
      {"  ", false, "https://open.feishu.cn"},
      {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080", false, std::nullopt},
      {"http://127.0.0.1:8080", "true", std::nullopt},
      {"http://localhost:8080", true, std::nullopt},
      {"http://127.0.0.1.example.test", true, std::nullopt},
      {"http://open.feishu.cn", true, std::nullopt},
      {"ftp://127.0.0.1", true, std::nullopt},
      {"open.feishu.cn", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto base = feishu_base_from(settings(c.base, c.loopback), FeishuService::kOpenPlatform, false);
    if (c.used) {
      ASSERT_TRUE(base) << c.base << ": " << base.error();
      EXPECT_EQ(*base, *c.used);
    } else {
      ASSERT_FALSE(base) << c.base;
      EXPECT_TRUE(base.error().starts_with("飞书接口地址不安全，已拒绝请求: ")) << base.error();
    }
  }
  // The refusal never shows a password written into the address.
  auto refused = feishu_base_from(settings("http://user:secret@open.feishu.cn", false),
                                  FeishuService::kOpenPlatform, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("secret"), std::string::npos) << refused.error();
}

TEST_F(FeishuQrLogin, a_plain_http_service_without_the_loopback_setting_gets_no_request) {
  temp.write(temp.settings_path(), Json{{"feishu", {{"accountsBase", feishu.url("")}}}}.dump());
  answers(feishu, R"({"client_id":"c","client_secret":"s"})");
  auto polled = poll("feishu", "main");
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error(),
            fmt::format("飞书接口地址不安全，已拒绝请求: {}（仅允许 https 地址）", feishu.url("")));
  EXPECT_TRUE(feishu.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));
}

}  // namespace
}  // namespace qm::commands::channels
