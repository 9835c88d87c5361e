// Clearing a channel on real files in a temporary home: what leaves
// openclaw.json and the env file, what stays, the refresh and the answer.
#include <gtest/gtest.h>

#include "commands/channels/channel_clear.h"
#include "commands/config/store/config_write_lock.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

// Each test writes openclaw.json, clears a channel and reads the file back, while the refreshes
// asked for are collected by label.
class ChannelClear : public ::testing::Test {
 protected:
  void write_config(const std::string& text) const { temp.write(temp.config_path(), text); }
  Json config() const { return test::read_json(temp.config_path()); }

  test::TempHome temp;
  // The callback runs at each refresh and fails the test if this thread still holds the config
  // write lock, so the refresh has to come after the lock is released.
  test::RecordedRefreshes refresh{
      [](std::string_view label) { EXPECT_FALSE(config::config_write_lock_held_here()) << label; }};
};

// Agents a, b and c hold WeChat routes to an account, to the wildcard under the legacy name and to
// no account. Agent d's entry is of type "acp", and e's belongs to telegram.
constexpr const char* kBindings = R"([
    {"agentId":"a","match":{"channel":"openclaw-weixin","accountId":"x"}},
    {"agentId":"b","match":{"channel":"wechat","accountId":"*"}},
    {"agentId":"c","match":{"channel":"openclaw-weixin"}},
    {"agentId":"d","type":"acp","match":{"channel":"openclaw-weixin","accountId":"x"}},
    {"agentId":"e","match":{"channel":"telegram","accountId":"x"}}])";

// Even agent e's telegram route stays, since only clearing WeChat touches the bindings.
TEST_F(ChannelClear, telegram_leaves_the_file_the_env_file_and_the_allow_list_but_not_bindings) {
  write_config(std::string(R"({"channels":{"telegram":{"botToken":"t"},"slack":{}},
      "plugins":{"allow":["openai","telegram","telegram"],
                 "entries":{"telegram":{"enabled":true},"openai":{"enabled":true}}},
      "bindings":)") +
               kBindings + "}");
  // Three variables belong to telegram and one to slack. The last shares its ending with a
  // telegram one, so the match has to include the channel's part of the name.
  temp.write(temp.state / "env",
             "export OPENCLAW_TELEGRAM_USERID=1\nexport OPENCLAW_TELEGRAM_TESTCHATID=2\n"
             "export OPENCLAW_TELEGRAM_TESTCHANNELID=3\nexport OPENCLAW_SLACK_TESTCHANNELID=4");
  qm::testing::LogCapture log(log::kConfig);

  auto answer = clear_channel_config("telegram");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "telegram 配置已清空");
  // One clear asks for exactly one refresh, although it changes both openclaw.json and the env
  // file.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"渠道配置"});
  Json saved = config();
  EXPECT_EQ(saved["channels"], Json::parse(R"({"slack":{}})"));
  // Both copies of "telegram" leave the allow list; "openai" remains, so the list is not emptied
  // and the plug-in's entry can be deleted outright.
  EXPECT_EQ(saved["plugins"],
            Json::parse(R"({"allow":["openai"],"entries":{"openai":{"enabled":true}}})"));
  EXPECT_EQ(saved["bindings"], Json::parse(kBindings));
  EXPECT_EQ(test::read_text(temp.state / "env"), "export OPENCLAW_SLACK_TESTCHANNELID=4");
  for (const char* line :
       {"[清空渠道配置] 清空渠道配置: telegram", "[清空渠道配置] 已从 channels 中删除: telegram",
        "[清空渠道配置] 已从 plugins.allow 中删除: telegram",
        "[清空渠道配置] 已从 plugins.entries 中删除: telegram",
        "[清空渠道配置] ✓ telegram 配置已清空"})
    EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
}

// The current id and the legacy "wechat" are cleared together from channels, allow list and
// entries.
TEST_F(ChannelClear, weixin_also_drops_its_legacy_keys_and_every_weixin_route) {
  write_config(std::string(R"({"channels":{"openclaw-weixin":{},"wechat":{},"qqbot":{}},
      "plugins":{"allow":["wechat","openclaw-weixin","openai"],
                 "entries":{"wechat":{},"openclaw-weixin":{},"qqbot":{}}},
      "bindings":)") +
               kBindings + "}");
  auto account_list = temp.write(temp.state / "openclaw-weixin" / "accounts.json", R"(["x"])");
  auto account_file = temp.write(temp.state / "openclaw-weixin" / "accounts" / "x.json", "{}");

  ASSERT_TRUE(clear_channel_config("openclaw-weixin"));
  Json saved = config();
  EXPECT_EQ(saved["channels"], Json::parse(R"({"qqbot":{}})"));
  EXPECT_EQ(saved["plugins"], Json::parse(R"({"allow":["openai"],"entries":{"qqbot":{}}})"));
  // With no account left the wildcard route of b goes as well, along with a and c; d is no route
  // and e is another channel's.
  EXPECT_EQ(saved["bindings"], Json::parse(R"([
      {"agentId":"d","type":"acp","match":{"channel":"openclaw-weixin","accountId":"x"}},
      {"agentId":"e","match":{"channel":"telegram","accountId":"x"}}])"));
  // The plug-in's own logins are its business.
  EXPECT_EQ(test::read_text(account_list), R"(["x"])");
  EXPECT_TRUE(fs::exists(account_file));
}

// Removing the last name is avoided by leaving the list as it is and turning the plug-in off in
// its entry.
TEST_F(ChannelClear, an_allow_list_naming_only_the_channel_stays_and_its_plugin_goes_off) {
  // Emptied, the list would let every plug-in load.
  struct Case {
    const char* id;
    const char* plugins;
    const char* expected;
  };
  // In the first case the entry is replaced as a whole, so its config goes and only enabled:false
  // is left. The second keeps its duplicates and gains an entry that was not there. For WeChat
  // both the current and the legacy entry are switched off, though the list names only the old
  // one. The last list was empty from the start, so there is nothing to preserve and the entry is
  // simply deleted.
  const Case cases[] = {
      {"telegram",
       R"({"allow":["telegram"],"entries":{"telegram":{"enabled":true,"config":{"a":1}}}})",
       R"({"allow":["telegram"],"entries":{"telegram":{"enabled":false}}})"},
      {"telegram", R"({"allow":["telegram","telegram"]})",
       R"({"allow":["telegram","telegram"],"entries":{"telegram":{"enabled":false}}})"},
      {"openclaw-weixin", R"({"allow":["wechat"],"entries":{"wechat":{"enabled":true}}})",
       R"({"allow":["wechat"],"entries":{"openclaw-weixin":{"enabled":false},"wechat":{"enabled":false}}})"},
      {"telegram", R"({"allow":[],"entries":{"telegram":{"enabled":true}}})",
       R"({"allow":[],"entries":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugins);
    write_config(std::string(R"({"channels":{"telegram":{"botToken":"t"}},"plugins":)") +
                 c.plugins + "}");
    qm::testing::LogCapture log(log::kConfig);
    ASSERT_TRUE(clear_channel_config(c.id));
    Json saved = config();
    EXPECT_EQ(saved["plugins"], Json::parse(c.expected));
    EXPECT_FALSE(saved["channels"].contains(c.id));
    // The allow list after the clear tells which way was taken: a list that still has names means
    // the plug-in was disabled, which is logged once; an empty one means no such line.
    bool kept = !saved["plugins"]["allow"].empty();
    EXPECT_EQ(log.count(std::string("[清空渠道配置] 已在 plugins.entries 中停用: ") + c.id),
              kept ? 1 : 0)
        << log.text();
  }
}

// Clearing is idempotent: a known channel without any settings gets the same answer as one that
// had them.
TEST_F(ChannelClear, a_channel_never_stored_still_saves_and_creates_nothing) {
  write_config(R"({"channels":{},"plugins":{"allow":[],"entries":{}}})");
  qm::testing::LogCapture log(log::kConfig);
  EXPECT_EQ(clear_channel_config("qqbot").value_or(""), "qqbot 配置已清空");
  // The three removal lines, for channels, allow list and entries, are logged even when there was
  // nothing to remove.
  EXPECT_EQ(log.count("已从"), 3) << log.text();
  // Nothing changed: nothing to bring to the gateway.
  EXPECT_TRUE(refresh.labels.empty());

  write_config(R"({"gateway":{"port":1}})");
  ASSERT_TRUE(clear_channel_config("openclaw-weixin"));
  // Sections absent before the clear must not appear as empty ones, in particular no empty allow
  // list.
  Json saved = config();
  EXPECT_FALSE(saved.contains("channels"));
  EXPECT_FALSE(saved.contains("plugins"));
  EXPECT_FALSE(saved.contains("bindings"));
}

// "wechat" is only a legacy key of WeChat and no id of its own, so it is refused before the
// config, the env file or the gateway is touched.
TEST_F(ChannelClear, only_the_nine_channel_ids_are_cleared) {
  write_config(R"({"channels":{"wechat":{}}})");
  temp.write(temp.state / "env", "export OPENCLAW_WECHAT_USERID=1");
  auto answer = clear_channel_config("wechat");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), R"(渠道 ID 无效: "wechat")");
  EXPECT_EQ(config(), Json::parse(R"({"channels":{"wechat":{}}})"));
  EXPECT_EQ(test::read_text(temp.state / "env"), "export OPENCLAW_WECHAT_USERID=1");
  EXPECT_TRUE(refresh.labels.empty());
}

}  // namespace
}  // namespace qm::commands::channels
