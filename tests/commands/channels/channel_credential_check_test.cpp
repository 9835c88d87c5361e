// The channel credential check's verdicts from OpenClaw's credential probe (the fake
// `openclaw` replaying both releases' noisy output) and from the Feishu open
// platform (a loopback server), and the pairing approval.
#include <gtest/gtest.h>

#include "base/args.h"
#include "commands/channels/channel_credential_check.h"
#include "commands/channels/channel_pairing.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

// Shared by the cases below in which the gateway is missing, whichever way the release reports it.
constexpr const char* kNeedsGateway =
    "当前快速测试依赖已启动的服务（Gateway）。现在 Gateway 未连接，相关能力探测无法完成，"
    "因此无法判断 App ID / App Secret 是否有效。请先启动服务后再重试。";

// The tests replace the openclaw program with a fake driven by a scenario file. They compare the
// verdict returned and also the recorded command lines, which show what was run and what was
// refused beforehand.
class ChannelCredentialCheck : public ::testing::Test {
 protected:
  // No registry: WeChat's version comes from the built-in table, for a
  // release that does not say which it is.
  void SetUp() override {
    temp.install_managed_fake();
    temp.install_fake_npm("", 1);
  }

  // Without the release's `--version`, asked while WeChat's version is chosen.
  std::vector<Json> openclaw_calls() const {
    std::vector<Json> calls;
    for (const auto& record : temp.records())
      if (record["argv"] != Json::array({"--version"})) calls.push_back(record["argv"]);
    return calls;
  }

  // The scenario: `channels capabilities` answers with `rule`; the plug-in list holds `plugins`.
  void probe_answers(Json rule, const std::string& plugins = "[]") {
    // The rule is taken by value, so adding the arguments here leaves the caller's table
    // unchanged. Only the leading words are given; the real call goes on with the channel and its
    // options.
    rule["args"] = {"channels", "capabilities"};
    // Each use replaces the whole scenario. With the default "[]" no plug-in is installed, which
    // matters for channels that need one.
    temp.use_scenario({{"rules",
                        {rule,
                         {{"args", {"plugins", "list", "--json"}},
                          {"stdout", "{\"plugins\":" + plugins + "}"}}}}});
  }

  test::TempHome temp;
};

// Builds the expected answer with its fields in the order the command writes them; a missing error
// is an explicit null and not an absent field.
OrderedJson verdict(bool success, const std::string& channel, const std::string& message,
                    std::optional<std::string> error) {
  return OrderedJson{{"success", success},
                     {"channel", channel},
                     {"message", message},
                     {"error", error ? OrderedJson(*error) : OrderedJson()}};
}

// Each case replays one output of the probe and expects one headline with its detail.
TEST_F(ChannelCredentialCheck, capabilities_output_of_both_releases_gives_the_headlines) {
  // Colour codes and a warning list in front of the JSON: the parser has to find where the
  // document starts instead of parsing stdout as a whole.
  const std::string warnings =
      "\x1b[33mConfig warnings:\x1b[0m\n- plugins.entries.memory: plugin not found\n";
  struct Case {
    const char* what;
    Json rule;
    bool success;
    const char* headline;
    std::optional<std::string> detail;
  };
  // Closes the details of cases where no verdict could be reached, so that the user can run the
  // same probe by hand.
  const std::string manual =
      "；可手动执行 `openclaw channels capabilities --channel telegram --json` 复核";
  // The first case and "no probe verdict" have the same channel entry; only the gateway message on
  // stderr sets them apart, so stderr counts even when stdout parses. A missing "configured" means
  // not configured, while a missing "enabled" does not mean disabled. Status and trimmed error are
  // joined, as in 401 and "bad token". The bare array gives an object with neither "channels" nor
  // "results", hence no entry. Among several error lines the one about the missing module is
  // preferred to "Error: boom".
  const Case cases[] = {
      {"2026.5: gateway closed, config-only status",
       {{"stdout", warnings + R"({"channels":[{"channel":"telegram","configured":true}]})"},
        {"stderr", "gateway closed (1006): no close reason"}},
       false,
       "telegram 无法实时测试",
       kNeedsGateway},
      {"2026.9: the failure object with exit code 1",
       {{"stdout",
         R"({"ok":false,"error":{"message":"Gateway not reachable at ws://127.0.0.1:18789"}})"},
        {"exit", 1}},
       false,
       "telegram 无法实时测试",
       kNeedsGateway},
      {"not configured",
       {{"stdout", warnings + R"({"channels":[{"channel":"telegram","enabled":true}]})"}},
       false,
       "telegram 未配置",
       "请运行: openclaw channels add --channel telegram"},
      {"disabled",
       {{"stdout", R"({"channels":[{"channel":"telegram","configured":true,"enabled":false}]})"}},
       false,
       "telegram 已禁用",
       "请先启用当前渠道账号后再测试"},
      {"probe failed with a status and an error",
       {{"stdout",
         R"({"channels":[{"channel":"telegram","configured":true,"probe":{"ok":false,"status":401,"error":" bad token "}}]})"}},
       false,
       "telegram 连接失败",
       "状态码 401；bad token"},
      {"probe failed without texts",
       {{"stdout",
         R"({"channels":[{"channel":"telegram","configured":true,"probe":{"ok":false}}]})"}},
       false,
       "telegram 连接失败",
       "凭证校验失败"},
      {"entries under results, no enabled flag, probe ok",
       {{"stdout",
         "\x1b[1m" +
             std::string(
                 R"({"results":[{"channel":"telegram","configured":true,"probe":{"ok":true}}]})") +
             "\x1b[0m\n"}},
       true,
       "telegram 凭证校验通过",
       std::nullopt},
      {"no probe verdict",
       {{"stdout", R"({"channels":[{"channel":"telegram","configured":true}]})"}},
       false,
       "telegram 无法确认连接结果",
       "当前渠道未返回可判定的 probe 结果，暂时无法确认 App ID / App Secret 是否有效"},
      {"a one-line array of entries yields only its first object",
       {{"stdout", R"([{"channel":"telegram","configured":true,"probe":{"ok":true}}])"}},
       false,
       "telegram 无法验证连接",
       "未找到 telegram 的账号 capabilities 探测结果" + manual},
      {"no JSON but an HTTP failure",
       {{"stdout", "AxiosError: Request failed with status code 404\", "}},
       false,
       "telegram 连接失败",
       "Request failed with status code 404"},
      {"no JSON at all",
       {{"stdout", "nothing\n"}},
       false,
       "telegram 无法验证连接",
       "无法解析 telegram 的 capabilities 输出" + manual},
      {"a module error among stack lines",
       {{"stderr",
         "Error: boom\n    at load (file.js:1)\nError: Cannot find module 'grammy'\n"
         "file:///o/dist/x.js:2"},
        {"exit", 1}},
       false,
       "telegram 无法验证连接",
       "命令执行失败: Error: Cannot find module 'grammy'" + manual},
      {"a later release's refusal gives its message",
       {{"stdout", R"({"ok":false,"error":{"message":"unknown channel: telegram"}})"}, {"exit", 1}},
       false,
       "telegram 无法验证连接",
       "命令执行失败: unknown channel: telegram" + manual},
  };
  for (const auto& c : cases) {
    probe_answers(c.rule);
    auto answer = test_channel("telegram", std::nullopt);
    // A failed check is still an answer with success false; the error side of the result would
    // mean that the check itself broke down.
    ASSERT_TRUE(answer) << c.what << answer.error();
    EXPECT_EQ(OrderedJson(*answer), verdict(c.success, "telegram", c.headline, c.detail)) << c.what;
  }
  // Never a plug-in check for telegram, and no account argument.
  for (const auto& call : openclaw_calls())
    EXPECT_EQ(call, Json::parse(R"(["channels","capabilities","--channel","telegram","--json"])"));
}

// The name is lower-cased for matching and for the command line, but the answer repeats it as the
// caller wrote it.
TEST_F(ChannelCredentialCheck,
       wechat_names_match_on_the_lower_cased_type_and_accounts_pick_their_entry) {
  // Two accounts of one channel with opposite probe results, so the verdict shows which entry was
  // picked.
  const std::string entries = R"({"channels":[
      {"channel":"openclaw-weixin","accountId":"a","configured":true,"probe":{"ok":false,"error":"expired"}},
      {"channel":"openclaw-weixin","accountId":"b","configured":true,"probe":{"ok":true}}]})";
  // The plug-in list has to name the WeChat plug-in, or the check would end before the probe.
  probe_answers({{"stdout", entries}}, R"([{"id":"openclaw-weixin","version":"2.4.2"}])");
  // " b " is trimmed to "b", whose probe passed; "Weixin" finds entries stored under
  // "openclaw-weixin".
  EXPECT_EQ(OrderedJson(*test_channel("Weixin", " b ")),
            verdict(true, "Weixin", "Weixin (账号: b) 凭证校验通过", std::nullopt));
  // Without an account the first entry decides, here the expired "a".
  EXPECT_EQ(OrderedJson(*test_channel("openclaw-weixin", std::nullopt)),
            verdict(false, "openclaw-weixin", "openclaw-weixin 连接失败", "expired"));
  // An account not among the entries falls to the channel's first.
  EXPECT_EQ(test_channel("weixin", "zz")->message, "weixin (账号: zz) 连接失败");
  auto calls = openclaw_calls();
  // The second recorded call belongs to the first check above; the plug-in list was asked before
  // it. It carries the lower-cased channel and the trimmed account.
  EXPECT_EQ(
      calls.at(1),
      Json::parse(R"(["channels","capabilities","--channel","weixin","--account","b","--json"])"));

  // The plug-in missing: its hint, and no probe.
  probe_answers({{"stdout", entries}});
  // Drops the calls recorded so far, so that the loop at the end sees only those made while the
  // plug-in is missing.
  fs::remove(temp.records_path());
  // An account of blanks counts as none, which is why the headline has no account part. The hint
  // names a version for the install command, since the plug-in must fit the release.
  EXPECT_EQ(OrderedJson(*test_channel("weixin", "  ")),
            verdict(false, "weixin", "weixin 无法验证连接",
                    "当前未安装微信插件，请先在本页安装，或手动执行 `openclaw plugins install "
                    "@tencent-weixin/openclaw-weixin@2.4.9` 后再测试。"));
  // QQ Bot has the same check, but its install hint carries no version.
  EXPECT_EQ(test_channel("qqbot", std::nullopt)->error,
            "当前未安装 QQ Bot 插件，请先在本页安装，或手动执行 `openclaw plugins install "
            "@openclaw/qqbot` 后再测试。");
  for (const auto& call : openclaw_calls()) EXPECT_EQ(call[0], "plugins");
}

// Values starting with a dash could be taken as options by openclaw, so channel and account are
// checked first.
TEST_F(ChannelCredentialCheck,
       unknown_channels_and_option_like_accounts_never_reach_the_command_line) {
  probe_answers({{"stdout", "{}"}});
  // The refusal comes back as an ordinary failed verdict, so the caller can show it like any other
  // result.
  EXPECT_EQ(OrderedJson(*test_channel("--help", std::nullopt)),
            verdict(false, "--help", "--help 无法验证连接", "不支持的渠道类型: --help"));
  EXPECT_EQ(OrderedJson(*test_channel("slack", "-x")),
            verdict(false, "slack", "slack (账号: -x) 无法验证连接", "账号 ID 无效: -x"));
  // Not even a version query or the plug-in list was run for the two refusals.
  EXPECT_TRUE(temp.records().empty());
}

// Feishu is judged by asking the platform for a tenant token with the stored App ID and secret,
// not by openclaw's probe.
TEST_F(ChannelCredentialCheck, feishu_credentials_are_checked_at_the_open_platform) {
  // Two servers stand for the two platforms, so the request counts tell which address an account's
  // domain led to.
  test::HttpTestServer feishu;
  test::HttpTestServer lark;
  // Both base addresses are plain http on loopback, which the check accepts only with loopbackHttp
  // set.
  temp.write(
      temp.settings_path(),
      Json{{"feishu",
            {{"openBase", feishu.url("")}, {"larkOpenBase", lark.url("")}, {"loopbackHttp", true}}}}
          .dump());
  const std::string token_path = "/open-apis/auth/v3/tenant_access_token/internal";
  // The plug-in is listed, so the check goes on to the credentials. The empty object for the probe
  // could not give a passing verdict if it were used by mistake.
  probe_answers({{"stdout", "{}"}}, R"([{"id":"feishu"}])");

  // No configuration: not configured; the probe is never run for Feishu.
  EXPECT_EQ(OrderedJson(*test_channel("feishu", std::nullopt)),
            verdict(false, "feishu", "feishu 未配置",
                    "未找到当前飞书账号配置，请先保存 App ID 和 App Secret。"));

  // The default account "gone" does not exist, so a check without an account falls to "a". The
  // accounts also vary the spelling of the domain, and "d" lacks its secret.
  temp.write(temp.config_path(), R"({"channels":{"feishu":{"defaultAccount":"gone","accounts":{
      "a":{"appId":" id-a ","appSecret":"secret-a"},
      "b":{"appId":"id-b","appSecret":"secret-b","domain":" lark "},
      "c":{"appId":"id-c","appSecret":"secret-c","domain":"Lark"},
      "d":{"appId":"id-d"}}}}})");
  // Code 0 passes whatever the HTTP status.
  feishu.route(token_path, {.status = 500, .body = R"({"code":0,"msg":"ok"})"});
  // The code is written as 0.0 on purpose: equal to zero in value, yet it must not pass, because
  // only an integer 0 does.
  lark.route(token_path, {.body = R"({"code":0.0,"msg":" app not found "})"});
  EXPECT_EQ(OrderedJson(*test_channel("feishu", std::nullopt)),
            verdict(true, "feishu", "feishu 凭证校验通过", std::nullopt));
  ASSERT_EQ(feishu.requests().size(), 1u);
  // The id was stored as " id-a " and is sent trimmed.
  EXPECT_EQ(Json::parse(feishu.requests()[0].body),
            Json::parse(R"({"app_id":"id-a","app_secret":"secret-a"})"));
  // " lark " is Lark; a float code fails with the platform's message.
  EXPECT_EQ(OrderedJson(*test_channel("feishu", "b")),
            verdict(false, "feishu", "feishu (账号: b) 连接失败", "app not found"));
  EXPECT_EQ(lark.requests().size(), 1u);
  // "Lark" with a capital L stays on Feishu's address.
  feishu.route(token_path, {.body = R"({"code":99991663})"});
  // The reply has a code but no message, so the built-in text about App ID and secret takes its
  // place.
  EXPECT_EQ(test_channel("feishu", "c")->error, "凭证无效，请检查 App ID 和 App Secret");
  // One request for "a" and one for "c"; "b" went to the other server and is not counted here.
  EXPECT_EQ(feishu.requests().size(), 2u);
  EXPECT_EQ(test_channel("feishu", "d")->error, "App Secret 不能为空");

  // A secret kept in the env file reaches the platform as its value; one not
  // set is named as OpenClaw names it, and nothing is sent.
  temp.write(temp.state / "env", "export FEISHU_SECRET=\"secret-e\"");
  feishu.route(token_path, {.body = R"({"code":0})"});
  // The secrets are now references: "e" names a variable set in the env file, "f" one that is set
  // nowhere.
  temp.write(temp.config_path(), R"({"channels":{"feishu":{"accounts":{
      "e":{"appId":"id-e","appSecret":"${FEISHU_SECRET}"},
      "f":{"appId":"id-f","appSecret":"${FEISHU_UNSET}"}}}}})");
  EXPECT_TRUE(test_channel("feishu", "e")->success);
  EXPECT_EQ(Json::parse(feishu.requests().back().body),
            Json::parse(R"({"app_id":"id-e","app_secret":"secret-e"})"));
  // Taken before the check so that the comparison after it shows that an unresolved reference
  // sends no request, not even with the literal text as the secret.
  auto requests = feishu.requests().size();
  EXPECT_EQ(test_channel("feishu", "f")->error,
            "OpenClaw 无法取得 channels.feishu.accounts.f.appSecret 的值: Missing env var "
            "\"FEISHU_UNSET\" referenced at config path: channels.feishu.accounts.f.appSecret");
  EXPECT_EQ(feishu.requests().size(), requests);

  feishu.route(token_path, {.body = "not json"});
  // An unreadable reply says nothing about the credentials, so it is returned as an error and not
  // as a failed verdict.
  auto broken = test_channel("feishu", "a");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解析飞书响应失败: ")) << broken.error();
  // Through all the Feishu checks openclaw was asked only about plug-ins, never for a probe.
  for (const auto& call : openclaw_calls()) EXPECT_EQ(call[0], "plugins");
}

// Covers both ways the secret could leave for a wrong place: a base address without encryption,
// and a redirect given by the server itself.
TEST_F(ChannelCredentialCheck, the_app_secret_goes_only_to_https_or_the_allowed_loopback_address) {
  test::HttpTestServer feishu;
  test::HttpTestServer elsewhere;
  const std::string token_path = "/open-apis/auth/v3/tenant_access_token/internal";
  probe_answers({{"stdout", "{}"}}, R"([{"id":"feishu"}])");
  // The credentials stand directly in the channel's section, with no accounts object.
  temp.write(temp.config_path(),
             R"({"channels":{"feishu":{"appId":"id-a","appSecret":"secret-a"}}})");
  // The server would accept the credentials, so a request sent despite the refusal would show up
  // as a pass.
  feishu.route(token_path, {.body = R"({"code":0})"});

  // Plain http without the loopback setting: refused before any request.
  temp.write(temp.settings_path(), Json{{"feishu", {{"openBase", feishu.url("")}}}}.dump());
  auto refused = test_channel("feishu", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "飞书接口地址不安全，已拒绝请求: " + feishu.url("") + "（仅允许 https 地址）");
  // The error text alone would not prove that the secret stayed here; the empty request list does.
  EXPECT_TRUE(feishu.requests().empty());

  // A 307 would repeat the POST, secret and all, wherever it points.
  temp.write(temp.settings_path(),
             Json{{"feishu", {{"openBase", feishu.url("")}, {"loopbackHttp", true}}}}.dump());
  feishu.route(token_path,
               {.status = 307, .headers = {{"Location", elsewhere.url(token_path)}}, .body = ""});
  auto redirected = test_channel("feishu", std::nullopt);
  ASSERT_FALSE(redirected);
  // The redirect is reported as a failed connection with its status, not as invalid credentials.
  EXPECT_EQ(redirected.error(), "飞书 API 连接失败: 接口返回重定向 (HTTP 307)，已拒绝跟随");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Approval trims and checks its three inputs, then runs openclaw and turns the exit code and
// output into a verdict.
TEST_F(ChannelCredentialCheck, pairing_codes_are_letters_and_digits_and_never_logged) {
  // The general approve rule stands last, because it also fits the calls meant for the two rules
  // before it; the expected answers need the specific ones to win.
  temp.use_scenario({{"rules",
                      {{{"args", {"pairing", "approve", "--channel", "telegram", "BAD1"}},
                        {"stderr", "Error: no pending request"},
                        {"exit", 1}},
                       {{"args", {"pairing", "approve", "--channel", "slack"}}, {"stdout", "  \n"}},
                       {{"args", {"pairing", "approve"}}, {"stdout", "Approved sender 42\n"}}}}});
  testing::LogCapture log(log::kDiagnostics);
  struct Case {
    const char* channel;
    const char* code;
    std::optional<std::string> account;
    OrderedJson answer;
  };
  // The first three cases reach openclaw and the other six are refused beforehand. The channel
  // field repeats the input, as in " TeleGram ", while the headline has it trimmed and
  // lower-cased. On success the error field carries the program's output unchanged, or null if it
  // is blank. With both channel and code empty, the channel is reported first.
  const Case cases[] = {
      {" TeleGram ", " AbC123 ", " acc-1 ",
       verdict(true, " TeleGram ", "telegram (账号: acc-1) 配对码已批准", "Approved sender 42\n")},
      {"slack", "X9", "  ", verdict(true, "slack", "slack 配对码已批准", std::nullopt)},
      {"telegram", "BAD1", std::nullopt,
       verdict(false, "telegram", "telegram 配对码批准失败", "Error: no pending request")},
      {"  ", "", std::nullopt, verdict(false, "  ", "渠道类型不能为空", "请先选择渠道")},
      {"telegram", " ", std::nullopt,
       verdict(false, "telegram", "配对码不能为空", "请输入待批准的配对码")},
      {"telegram", "--help", std::nullopt,
       verdict(false, "telegram", "telegram 配对码批准失败", "配对码只能包含字母和数字")},
      {"telegram", "ab cd", std::nullopt,
       verdict(false, "telegram", "telegram 配对码批准失败", "配对码只能包含字母和数字")},
      {"-x", "AB", std::nullopt, verdict(false, "-x", "-x 配对码批准失败", "不支持的渠道类型: -x")},
      {"slack", "AB", "-v",
       verdict(false, "slack", "slack (账号: -v) 配对码批准失败", "账号 ID 无效: -v")},
  };
  for (const auto& c : cases) {
    auto answer = approve_channel_pairing(c.channel, c.code, c.account);
    ASSERT_TRUE(answer);
    EXPECT_EQ(OrderedJson(*answer), c.answer) << c.channel << "/" << c.code;
  }
  // Exactly three calls, in the order of the cases. The code keeps its letter case, "AbC123", and
  // comes after the options.
  EXPECT_EQ(openclaw_calls(), Json::parse(R"([
    ["pairing","approve","--channel","telegram","--account","acc-1","AbC123"],
    ["pairing","approve","--channel","slack","X9"],
    ["pairing","approve","--channel","telegram","BAD1"]])")
                                  .get<std::vector<Json>>());
  // The log line shows the full command with a placeholder where the code stood, so the run can be
  // followed without revealing it.
  EXPECT_EQ(
      log.count(
          "info\t[渠道配对] 执行: openclaw pairing approve --channel telegram --account acc-1 "
          "<code>\n"),
      1)
      << log.text();
  EXPECT_EQ(log.count("info\t[渠道配对] 执行: openclaw pairing approve --channel slack <code>\n"),
            1);
  // Checked for an accepted code and for a refused one, since the failure path could leak it as
  // well.
  EXPECT_EQ(log.count("AbC123"), 0);
  EXPECT_EQ(log.count("BAD1"), 0);
}

}  // namespace
}  // namespace qm::commands::channels
