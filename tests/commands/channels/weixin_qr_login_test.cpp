// The WeChat QR login end to end against the fake `openclaw` (whose plug-in
// list names the fake WeChat plug-in module) and the real helper script on
// Node 24: a start, the phone asking for its digits, the code passed on, the
// connected account recorded; a cancel during the wait; the verify code
// refused when it is no code or when no wait reads it; a start whose reply
// cannot be read (or never comes) ends its helper, so that the next start
// talks to a new one and gets its own QR code and key; a cancel answers once
// its wait has ended, and a new login under the same key follows it; a new
// start while a login waits replaces it at once, and a late cancel of the
// replaced one, or of one that has settled, leaves the new login alone; a
// start that gets no code to scan, or finds no plug-in entry, fails, writes
// nothing and leaves no helper idling; nor does a login that settled.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/channels/weixin_helper.h"
#include "commands/channels/weixin_qr_login.h"
#include "support/temp_home.h"
#include "support/weixin_login_fixture.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

class WeixinQrLogin : public test::WeixinLoginFixture {
 protected:
  // Polls until the session is no longer pending (or a generous bound passed).
  WeixinQrSession settled(const std::string& key) {
    WeixinQrSession last;
    EXPECT_TRUE(test::eventually([&] {
      auto polled = poll_weixin_qr_login(key);
      if (!polled) return false;
      last = *polled;
      return last.status != "pending";
    }));
    return last;
  }

  WeixinQrSession asking_for_code(const std::string& key) {
    WeixinQrSession last;
    EXPECT_TRUE(test::eventually([&] {
      auto polled = poll_weixin_qr_login(key);
      if (!polled) return false;
      last = *polled;
      return last.requires_verify_code;
    }));
    return last;
  }
};

TEST_F(WeixinQrLogin, a_verified_scan_records_the_account_as_the_default) {
  temp.write(temp.config_path(), R"({"plugins":{"allow":["wechat"]},"channels":{"wechat":{}}})");

  auto started = start_weixin_qr_login(std::string(" Main "), std::string(" 客服 "));
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(started->qr_url.empty());
  const auto key = started->session_key;

  auto asking = asking_for_code(key);
  EXPECT_EQ(asking.status, "pending");
  EXPECT_EQ(asking.message, "请输入手机微信上显示的数字。");
  EXPECT_EQ(asking.account_id, "main");

  // Refused without a write: the plug-in would take any line as the code.
  for (const char* wrong : {"12 34", "1234\n5678", "12a", "1234567890123", "１２３"}) {
    auto refused = submit_weixin_qr_verify_code(key, wrong);
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error(), "验证码只能是 1 到 12 位数字，请核对手机微信上显示的数字");
  }
  EXPECT_EQ(submit_weixin_qr_verify_code(key, "  ").error(), "请输入手机微信上显示的数字后再提交");

  auto submitted = submit_weixin_qr_verify_code(key, " 123456 ");
  ASSERT_TRUE(submitted) << submitted.error();
  EXPECT_EQ(*submitted, "验证码已提交，等待微信确认...");

  auto done = settled(key);
  EXPECT_EQ(done.status, "success") << done.message;
  EXPECT_FALSE(done.requires_verify_code);

  auto config = test::read_json(temp.config_path());
  const auto& channel = config["channels"]["openclaw-weixin"];
  ASSERT_TRUE(channel.contains("defaultAccount")) << config.dump();
  EXPECT_EQ(channel["defaultAccount"], done.account_id.value_or(""));
  EXPECT_EQ(channel["accounts"][channel["defaultAccount"].get<std::string>()]["name"], "客服");
  EXPECT_FALSE(config["channels"].contains("wechat"));
  EXPECT_FALSE(config["plugins"]["entries"].contains("wechat"));
  EXPECT_EQ(config["plugins"]["entries"]["openclaw-weixin"]["enabled"], true);

  // The session has ended: no code goes to the helper any more.
  auto late = submit_weixin_qr_verify_code(key, "123456");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "当前微信二维码会话已结束，请重新发起扫码。");
}

TEST_F(WeixinQrLogin, a_cancel_during_the_wait_ends_the_helper_and_the_session) {
  auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  const auto key = started->session_key;
  auto asking = asking_for_code(key);
  EXPECT_EQ(asking.account_id, std::nullopt);

  auto helper = running_weixin_helper();
  ASSERT_TRUE(helper);
  int pid = helper_pid(*helper);
  helper.reset();

  auto cancelled = cancel_weixin_qr_login(key);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, "已取消当前微信扫码会话");
  EXPECT_TRUE(test::process_gone_soon(pid));

  // The waiting thread sees the helper's end and says so.
  auto ended = settled(key);
  EXPECT_EQ(ended.status, "error");
  EXPECT_EQ(ended.message, "微信二维码 helper 已退出");
  auto late = submit_weixin_qr_verify_code(key, "123456");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "当前微信二维码会话已结束，请重新发起扫码。");
  // The next login starts a new helper.
  EXPECT_EQ(running_weixin_helper(), nullptr);
}

TEST_F(WeixinQrLogin, a_cancel_answers_once_its_wait_has_ended_and_a_new_login_follows) {
  auto first = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  asking_for_code(first->session_key);
  std::weak_ptr<WeixinQrHelper> helper = running_weixin_helper();
  ASSERT_FALSE(helper.expired());
  helper_pid(*helper.lock());

  ASSERT_TRUE(cancel_weixin_qr_login(first->session_key));
  // No waiting for it: the wait has let go of its helper and recorded its
  // end before the cancel answered.
  EXPECT_TRUE(helper.expired());
  auto ended = poll_weixin_qr_login(first->session_key);
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(ended->status, "error");
  EXPECT_EQ(ended->message, "微信二维码 helper 已退出");

  // The same key again (the plug-in's): the new login owns the session, and
  // nothing of the ended wait reaches it.
  auto second = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->session_key, first->session_key);
  auto asking = asking_for_code(second->session_key);
  EXPECT_EQ(asking.status, "pending");
  ASSERT_TRUE(submit_weixin_qr_verify_code(second->session_key, "654321"));
  auto done = settled(second->session_key);
  EXPECT_EQ(done.status, "success") << done.message;
}

TEST_F(WeixinQrLogin, a_new_start_replaces_the_waiting_login_at_once_and_a_late_cancel_spares_it) {
  auto plan = temp.root / "weixin-plan.json";
  temp.env.set("FAKE_WEIXIN_SCENARIO", plan.string());
  temp.write(plan, Json::parse(R"({"sessionKey":"first","waitSteps":[
      {"print":"已扫码，正在验证..."},{"hang":true}]})")
                       .dump());
  auto first = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  // The wait is under way once the helper has passed on its first line.
  ASSERT_TRUE(test::eventually([&] {
    auto polled = poll_weixin_qr_login("first");
    return polled && polled->message == "已扫码，正在等待微信确认连接...";
  }));
  auto first_helper = running_weixin_helper();
  ASSERT_TRUE(first_helper);
  int first_pid = helper_pid(*first_helper);
  first_helper.reset();

  // "重新生成二维码": the phone never confirms the first code, so nothing but
  // the new start may end its wait.
  temp.write(
      plan,
      Json{{"sessionKey", "second"}, {"qrDataUrl", "https://fake.weixin.test/qr/2nd"}}.dump());
  auto second_start = std::async(std::launch::async,
                                 [] { return start_weixin_qr_login(std::nullopt, std::nullopt); });
  bool answered = second_start.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the new start waited behind the running login";
  // What the page does when the user gives up and closes the old dialog.
  if (!answered) (void)cancel_weixin_qr_login("first");
  auto second = second_start.get();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->session_key, "second");
  EXPECT_EQ(second->qr_url, "https://fake.weixin.test/qr/2nd");
  // The first login has ended with its helper, and is no session any more.
  EXPECT_TRUE(test::process_gone_soon(first_pid));
  EXPECT_EQ(poll_weixin_qr_login("first").error(),
            "未找到进行中的微信二维码会话，请重新发起扫码。");
  auto second_helper = running_weixin_helper();
  ASSERT_TRUE(second_helper);
  int second_pid = helper_pid(*second_helper);
  second_helper.reset();
  EXPECT_NE(second_pid, first_pid);

  // The old dialog's close arrives late: it ends nothing of the new login.
  ASSERT_TRUE(cancel_weixin_qr_login("first"));
  EXPECT_TRUE(test::process_alive(second_pid));
  asking_for_code("second");
  ASSERT_TRUE(submit_weixin_qr_verify_code("second", "123456"));
  auto done = settled("second");
  EXPECT_EQ(done.status, "success") << done.message;
}

TEST_F(WeixinQrLogin, closing_a_settled_login_spares_the_helper_of_the_next_one) {
  auto plan = temp.root / "weixin-plan.json";
  temp.env.set("FAKE_WEIXIN_SCENARIO", plan.string());
  temp.write(plan, Json{{"sessionKey", "first"}, {"waitSteps", Json::array()}}.dump());
  ASSERT_TRUE(start_weixin_qr_login(std::nullopt, std::nullopt));
  ASSERT_EQ(settled("first").status, "success");

  // The settled login's helper stays for the next one; the page closes the
  // old dialog only as the new login is under way.
  temp.write(plan, Json{{"sessionKey", "second"}}.dump());
  auto second = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  asking_for_code("second");
  auto helper = running_weixin_helper();
  ASSERT_TRUE(helper);
  int pid = helper_pid(*helper);
  helper.reset();
  ASSERT_TRUE(cancel_weixin_qr_login("first"));
  EXPECT_TRUE(test::process_alive(pid));
  ASSERT_TRUE(submit_weixin_qr_verify_code("second", "123456"));
  auto done = settled("second");
  EXPECT_EQ(done.status, "success") << done.message;
}

TEST_F(WeixinQrLogin, a_login_that_failed_ends_its_helper_once_no_login_is_under_way) {
  auto plan = temp.root / "weixin-plan.json";
  temp.env.set("FAKE_WEIXIN_SCENARIO", plan.string());
  temp.write(plan,
             Json{{"sessionKey", "expired"},
                  {"waitResult", {{"connected", false}, {"message", "二维码已过期，请重新扫码"}}}}
                 .dump());
  ASSERT_TRUE(start_weixin_qr_login(std::nullopt, std::nullopt));
  asking_for_code("expired");
  auto helper = running_weixin_helper();
  ASSERT_TRUE(helper);
  int pid = helper_pid(*helper);
  helper.reset();
  ASSERT_TRUE(submit_weixin_qr_verify_code("expired", "123456"));

  auto ended = settled("expired");
  EXPECT_EQ(ended.status, "error");
  EXPECT_EQ(ended.message, "二维码已过期，请重新扫码");
  // Nothing keeps the helper idling; the next login starts a new one.
  EXPECT_TRUE(test::process_gone_soon(pid));
  EXPECT_TRUE(test::eventually([] { return running_weixin_helper() == nullptr; }));
  temp.write(plan, Json{{"sessionKey", "again"}}.dump());
  ASSERT_TRUE(start_weixin_qr_login(std::nullopt, std::nullopt));
  asking_for_code("again");
  ASSERT_TRUE(submit_weixin_qr_verify_code("again", "123456"));
  EXPECT_EQ(settled("again").status, "success");
}

TEST_F(WeixinQrLogin, a_start_whose_reply_is_unreadable_ends_its_helper_for_the_next_start) {
  // The plug-in reads its plan at every call: one helper can serve a bad
  // start and then a good one, as a stale reply in its pipe would show.
  auto plan = temp.root / "weixin-plan.json";
  temp.env.set("FAKE_WEIXIN_SCENARIO", plan.string());
  std::string wide = "a";
  for (int i = 0; i < 3000; ++i) wide += "扫";

  struct Case {
    const char* name;
    Json plan;
    std::string error_prefix;
    std::string error_suffix;
  };
  const Case cases[] = {
      {"a stray line of the plug-in",
       {{"startPrint", "[weixin] 正在获取二维码"}},
       "解析微信 helper 协议失败: ",
       "，原始输出: [weixin] 正在获取二维码"},
      {"a line that is not UTF-8",
       {{"startPrintBytes", "//6AIG5vdCB1dGYtOA=="}},
       "读取微信 helper 输出失败: stream did not contain valid UTF-8",
       ""},
      // Quoted in part only, and never cut inside a character.
      {"a long stray line", {{"startPrint", wide}}, "解析微信 helper 协议失败: ", "字节）"},
      // Refused once the cap is passed, long before its end.
      {"a line past the cap",
       {{"startPrint", "x"}, {"startPrintRepeat", 3 * kWeixinHelperLineLimit}},
       "读取微信 helper 输出失败: 单行输出超过 1 MiB",
       ""},
      {"no reply at all", {{"startHang", true}}, "等待微信二维码 helper 响应超时（1秒）", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json bad = c.plan;
    bad["sessionKey"] = "stale";
    temp.write(plan, bad.dump());
    auto helper = get_or_spawn_weixin_helper();
    ASSERT_TRUE(helper) << helper.error();
    int pid = helper_pid(**helper);
    helper->reset();
    // A short limit only where no reply comes: a slow machine may well need
    // longer than that to load the plug-in.
    if (c.plan.contains("startHang"))
      set_weixin_helper_timings({.start_reply = std::chrono::milliseconds(800)});

    auto failed = start_weixin_qr_login(std::nullopt, std::nullopt);
    set_weixin_helper_timings({});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(c.error_prefix)) << failed.error().substr(0, 400);
    EXPECT_TRUE(failed.error().ends_with(c.error_suffix)) << failed.error().substr(0, 400);
    EXPECT_LT(failed.error().size(), 1024u);
    EXPECT_TRUE(is_valid_utf8(failed.error()));
    EXPECT_TRUE(test::process_gone_soon(pid));
    EXPECT_FALSE(running_weixin_helper());

    temp.write(plan, Json{{"sessionKey", "fresh"}}.dump());
    auto next = start_weixin_qr_login(std::nullopt, std::nullopt);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->session_key, "fresh");
    EXPECT_EQ(next->qr_url, "https://fake.weixin.test/qr/1");
    ASSERT_TRUE(cancel_weixin_qr_login(next->session_key));
  }
}

TEST_F(WeixinQrLogin, sessions_are_refused_for_blank_and_unknown_keys) {
  EXPECT_EQ(poll_weixin_qr_login("   ").error(), "微信二维码会话不能为空");
  EXPECT_EQ(poll_weixin_qr_login("nope").error(), "未找到进行中的微信二维码会话，请重新发起扫码。");
  EXPECT_EQ(submit_weixin_qr_verify_code("nope", "123456").error(),
            "未找到进行中的微信二维码会话，请重新发起扫码。");
  EXPECT_EQ(cancel_weixin_qr_login(" nope ").value_or(""), "已取消当前微信扫码会话");
}

TEST_F(WeixinQrLogin, an_inventory_without_a_usable_entry_fails_the_start) {
  struct Case {
    std::string output;
    std::string error;
  };
  const Case cases[] = {
      {R"({"plugins":[{"id":"openclaw-weixin","source":null}]})",
       "未找到微信插件入口，请先安装并启用 openclaw-weixin 插件"},
      // Unreadable for the plug-in status too, which the start asks first.
      {R"({"plugins":[{"id":"openclaw-weixin","source":"a","source":"b"}]})",
       "安装命令执行成功但插件未找到，请检查 openclaw 版本"},
      // Read as the plug-in status reads it: warnings around the document.
      {"[plugins] warning: slow disk\n"
       R"({"plugins":[{"id":"openclaw-weixin","source":null}]})"
       "\n1 plugin listed\n",
       "未找到微信插件入口，请先安装并启用 openclaw-weixin 插件"},
  };
  for (const auto& c : cases) {
    use_plugin_list(c.output);
    auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
    ASSERT_FALSE(started) << c.output;
    EXPECT_EQ(started.error(), c.error);
    EXPECT_FALSE(running_weixin_helper()) << c.output;
  }
  // A start that got no code wrote nothing.
  EXPECT_FALSE(fs::exists(temp.config_path()));
}

TEST_F(WeixinQrLogin, a_start_without_a_code_to_scan_fails_and_leaves_the_configuration_alone) {
  // As a user wrote it: a failed login must not list WeChat as set up.
  const std::string config = R"({
    // mine
    channels: { telegram: { botToken: "${TG_TOKEN}" } },
  })";
  temp.write(temp.config_path(), config);
  struct Case {
    const char* name;
    Json plan;
    std::string error;
  };
  const Case cases[] = {
      // What the plug-in answers when WeChat's server is out of reach.
      {"no code, the reason",
       {{"qrDataUrl", nullptr}, {"startMessage", "Failed to start login: TypeError: fetch failed"}},
       "无法连接微信服务器: Failed to start login: TypeError: fetch failed"},
      {"a code that is no address",
       {{"qrDataUrl", "Failed to start login"}},
       "微信插件返回的二维码内容无法识别: Failed to start login"},
      {"no code, nothing said",
       {{"qrDataUrl", nullptr}, {"startMessage", " "}},
       "微信插件未返回可展示的二维码内容"},
  };
  auto plan = temp.root / "weixin-plan.json";
  temp.env.set("FAKE_WEIXIN_SCENARIO", plan.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write(plan, c.plan.dump());
    auto helper = get_or_spawn_weixin_helper();
    ASSERT_TRUE(helper) << helper.error();
    int pid = helper_pid(**helper);
    helper->reset();
    auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    // No login is under way, so its helper goes at once (the page may stay
    // open on 重试 for as long as the user likes).
    EXPECT_TRUE(test::process_gone_soon(pid));
    EXPECT_FALSE(running_weixin_helper());
  }
  EXPECT_EQ(test::read_text(temp.config_path()), config);
  for (const auto& record : temp.records())
    EXPECT_EQ(record["argv"].dump().find("\"enable\""), std::string::npos) << record.dump();

  // A login address is drawn with the blanks around it dropped.
  temp.write(plan, Json{{"qrDataUrl", " https://liteapp.weixin.qq.com/q/7 "}}.dump());
  auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->qr_url, "https://liteapp.weixin.qq.com/q/7");
  ASSERT_TRUE(cancel_weixin_qr_login(started->session_key));
  EXPECT_EQ(test::read_text(temp.config_path()), config);
}

}  // namespace
}  // namespace qm::commands::channels
