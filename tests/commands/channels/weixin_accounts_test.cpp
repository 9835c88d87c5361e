// The WeChat accounts a QR login connects or the user renames, written to
// openclaw.json in a temporary home: the account's settings, the default
// account, the legacy channel and the plug-in entries.
#include <gtest/gtest.h>

#include <thread>

#include "commands/channels/weixin_accounts.h"
#include "commands/config/store/config_write_lock.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

class WeixinAccounts : public ::testing::Test {
 protected:
  void write_config(const std::string& text) const { temp.write(temp.config_path(), text); }
  Json config() const { return test::read_json(temp.config_path()); }

  test::TempHome temp;
  // Neither writer refreshes the gateway.
  test::RecordedRefreshes refresh{[](std::string_view label) { ADD_FAILURE() << label; }};
};

TEST(FillMissingJsonFields, only_absent_null_and_blank_fields_are_taken_from_the_source) {
  auto target =
      Json::parse(R"({"name":" ","enabled":false,"extra":{"a":1},"gone":null,"kept":"k"})");
  auto source = Json::parse(
      R"({"name":"src","enabled":true,"extra":{"b":2},"gone":"g","kept":"s","new":[1]})");
  fill_missing_json_fields(target, &source);
  EXPECT_EQ(target, Json::parse(R"({"name":"src","enabled":false,"extra":{"a":1},"gone":"g",
      "kept":"k","new":[1]})"));
  fill_missing_json_fields(target, nullptr);
  EXPECT_EQ(target["name"], "src");
}

TEST_F(WeixinAccounts, a_login_for_the_default_account_moves_it_to_the_connected_account) {
  write_config(R"({
      "channels":{"wechat":{"dmPolicy":"open","accounts":{"default":{"token":"t","name":"旧"}},
                            "defaultAccount":"default"}},
      "plugins":{"allow":["openai","wechat"],
                 "entries":{"wechat":{"enabled":true},"openclaw-weixin":{"enabled":false}}}})");

  ASSERT_TRUE(persist_weixin_account(" Bot@A ", "default", std::nullopt));
  Json saved = config();
  EXPECT_EQ(saved["channels"], Json::parse(R"({"openclaw-weixin":{"enabled":true,
      "dmPolicy":"open","accounts":{"bot-a":{"token":"t","name":"旧"}},
      "defaultAccount":"bot-a"}})"));
  EXPECT_EQ(saved["plugins"], Json::parse(R"({"allow":["openai","openclaw-weixin"],
      "entries":{"openclaw-weixin":{"enabled":true}}})"));
}

TEST_F(WeixinAccounts, the_connected_account_takes_the_requested_settings_name_and_default) {
  struct Case {
    const char* name;
    const char* channel;  // channels.openclaw-weixin before
    const char* requested;
    std::optional<std::string> display_name;
    const char* accounts;  // accounts after
    const char* default_account;
  };
  const Case cases[] = {
      {"requested name wins over the former one",
       R"({"accounts":{"old":{"name":"请求"},"new":{"name":"旧名","token":"t"}}})", "old",
       std::nullopt, R"({"new":{"name":"请求","token":"t"}})", "new"},
      {"a blank requested name gives way",
       R"({"accounts":{"old":{"name":" "},"new":{"name":"旧名"}}})", "old", std::nullopt,
       R"({"new":{"name":"旧名"}})", "new"},
      {"a display name replaces both, trimmed", R"({"accounts":{"new":{"name":"旧名"}}})", nullptr,
       " 新名 ", R"({"new":{"name":"新名"}})", "new"},
      {"a blank display name keeps the former name", R"({"accounts":{"new":{"name":"旧名"}}})",
       nullptr, "  ", R"({"new":{"name":"旧名"}})", "new"},
      {"another existing default stays",
       R"({"accounts":{"main":{"name":"主"}},"defaultAccount":"main"})", nullptr, "新",
       R"({"main":{"name":"主"},"new":{"name":"新"}})", "main"},
      {"the requested default moves to the connected account",
       R"({"accounts":{"main":{"name":"主"}},"defaultAccount":"main"})", "main", std::nullopt,
       R"({"new":{"name":"主"}})", "new"},
  };
  for (const auto& c : cases) {
    write_config(std::string(R"({"channels":{"openclaw-weixin":)") + c.channel + "}}");
    std::optional<std::string> requested;
    if (c.requested) requested = c.requested;
    auto persisted = persist_weixin_account("New", requested, c.display_name);
    ASSERT_TRUE(persisted) << c.name << ": " << persisted.error();
    Json entry = config()["channels"]["openclaw-weixin"];
    EXPECT_EQ(entry["accounts"], Json::parse(c.accounts)) << c.name;
    EXPECT_EQ(entry["defaultAccount"], c.default_account) << c.name;
    EXPECT_EQ(entry["dmPolicy"], "pairing") << c.name;
  }
}

TEST_F(WeixinAccounts, persisting_never_makes_an_allow_list_nor_names_the_plugin_twice) {
  write_config(R"({"plugins":{"entries":{"openai":{"enabled":true}}}})");
  ASSERT_TRUE(persist_weixin_account("a", std::nullopt, std::nullopt));
  EXPECT_EQ(config()["plugins"], Json::parse(R"({"entries":{"openai":{"enabled":true},
      "openclaw-weixin":{"enabled":true}}})"));

  write_config(R"({"plugins":{"allow":["openclaw-weixin","openai"]}})");
  ASSERT_TRUE(persist_weixin_account("a", std::nullopt, std::nullopt));
  EXPECT_EQ(config()["plugins"]["allow"], Json::parse(R"(["openclaw-weixin","openai"])"));
}

TEST_F(WeixinAccounts, accounts_the_plugin_lists_keep_their_entries_and_route_bindings) {
  // The plug-in's list holds the ids as WeChat gives them, not as slugs.
  temp.write(temp.state / "openclaw-weixin" / "accounts.json", R"(["abc@im.bot","Bot-A"])");
  const auto bindings = Json::parse(R"([
      {"agentId":"x","match":{"channel":"openclaw-weixin","accountId":"abc-im-bot"}},
      {"agentId":"y","match":{"channel":"openclaw-weixin","accountId":"Bot-A"}}])");
  Json document = Json::parse(R"({"channels":{"openclaw-weixin":{"accounts":{
      "abc-im-bot":{},"bot-a":{}}}}})");
  document["bindings"] = bindings;
  write_config(document.dump());

  ASSERT_TRUE(persist_weixin_account("new", std::nullopt, std::nullopt));
  Json saved = config();
  EXPECT_EQ(saved["channels"]["openclaw-weixin"]["accounts"],
            Json::parse(R"({"abc-im-bot":{},"bot-a":{},"new":{}})"));
  EXPECT_EQ(saved["bindings"], bindings);
}

TEST_F(WeixinAccounts, refusals_leave_the_file_as_it_was) {
  struct Case {
    const char* file;
    const char* reported;
    const char* error;
  };
  const Case cases[] = {
      {R"({"channels":{}})", "!!!", "微信扫码写入账号不能为空"},
      {R"({"channels":{"openclaw-weixin":"x"}})", "a", "微信渠道配置格式无效"},
      {R"({"channels":{"wechat":[1]}})", "a", "微信渠道配置格式无效"},
      {R"({"plugins":"x"})", "a", "plugins 配置格式无效"},
      {R"({"plugins":{"entries":[]}})", "a", "plugins.entries 配置格式无效"},
      {R"({"channels":"x"})", "a", "channels 配置格式无效"},
  };
  for (const auto& c : cases) {
    write_config(c.file);
    auto persisted = persist_weixin_account(c.reported, std::nullopt, std::nullopt);
    ASSERT_FALSE(persisted) << c.file;
    EXPECT_EQ(persisted.error(), c.error) << c.file;
    EXPECT_EQ(test::read_text(temp.config_path()), c.file);
  }
}

TEST_F(WeixinAccounts, a_plain_thread_waits_for_the_configuration_lock_before_it_persists) {
  write_config("{}");
  auto guard = config::lock_config_write();
  Status persisted;
  std::thread login([&] { persisted = persist_weixin_account("a", std::nullopt, "甲"); });
  while (config::config_write_lock_waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(test::read_text(temp.config_path()), "{}");
  guard.unlock();
  login.join();
  ASSERT_TRUE(persisted) << persisted.error();
  EXPECT_EQ(config()["channels"]["openclaw-weixin"]["accounts"],
            Json::parse(R"({"a":{"name":"甲"}})"));
}

TEST_F(WeixinAccounts, renaming_moves_the_legacy_channel_creates_the_account_and_names_the_plugin) {
  const std::string plugins = R"({"allow":["wechat"],"entries":{"wechat":{"enabled":true}}})";
  write_config(R"({"plugins":)" + plugins +
               R"(,"channels":{"wechat":{"accounts":{"main":{"name":"主"}},
                   "defaultAccount":"main"}}})");

  auto renamed = set_weixin_account_display_name("New One", " 新账号 ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, "微信账号显示名称已更新");
  Json saved = config();
  EXPECT_EQ(saved["channels"], Json::parse(R"({"openclaw-weixin":{"enabled":true,
      "dmPolicy":"pairing","accounts":{"main":{"name":"主"},"new-one":{"name":"新账号"}},
      "defaultAccount":"main"}})"));
  // Only the legacy plug-in was named: OpenClaw would refuse the channel.
  EXPECT_EQ(saved["plugins"], Json::parse(R"({"allow":["openclaw-weixin"],
      "entries":{"openclaw-weixin":{"enabled":true}}})"));

  write_config("{}");
  ASSERT_TRUE(set_weixin_account_display_name("a", "甲"));
  EXPECT_EQ(config()["channels"]["openclaw-weixin"]["defaultAccount"], "a");
}

TEST_F(WeixinAccounts, renaming_names_a_missing_plugin_and_leaves_an_existing_entry_alone) {
  struct Case {
    std::string plugins;
    std::string expected;
  } cases[] = {
      // Never a new allow list: it would switch off every other plug-in.
      {R"({})", R"({"entries":{"openclaw-weixin":{"enabled":true}}})"},
      {R"({"allow":[],"entries":{"x":{"enabled":true}}})",
       R"({"allow":[],"entries":{"x":{"enabled":true},"openclaw-weixin":{"enabled":true}}})"},
      // The user switched it off.
      {R"({"allow":["x"],"entries":{"openclaw-weixin":{"enabled":false,"config":{"a":1}}}})",
       R"({"allow":["x"],"entries":{"openclaw-weixin":{"enabled":false,"config":{"a":1}}}})"},
  };
  for (const auto& c : cases) {
    write_config(R"({"plugins":)" + c.plugins + "}");
    auto renamed = set_weixin_account_display_name("a", "甲");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(config()["plugins"], Json::parse(c.expected)) << c.plugins;
  }
}

TEST_F(WeixinAccounts, renaming_refuses_an_id_without_slug_or_a_blank_name_before_loading) {
  write_config("not json");
  auto renamed = set_weixin_account_display_name("...", "甲");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "微信账号 ID 不能为空");
  renamed = set_weixin_account_display_name("a", " \t");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "显示名称不能为空");

  write_config(R"({"channels":{"openclaw-weixin":7}})");
  renamed = set_weixin_account_display_name("a", "甲");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "微信渠道配置格式无效");
}

}  // namespace
}  // namespace qm::commands::channels
