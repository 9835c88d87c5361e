// Saving a channel on real files in a temporary home: the entry written, the
// plug-in settings beside it, the env file and the WeChat plug-in's files of
// removed accounts, the refresh and the answer.
#include <gtest/gtest.h>

#include "base/args.h"
#include "commands/channels/channel_commands.h"
#include "commands/channels/channel_field_types.h"
#include "commands/channels/channel_save.h"
#include "commands/config/store/config_write_lock.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

ChannelConfig record(const std::string& id, const char* config) {
  // The record's own `enabled` is false here, yet many saves below write `"enabled":true`. The
  // switch in the file follows the stored entry and the submitted config, not this flag.
  auto read = decode_arg<ChannelConfig>(
      Json{{"id", id}, {"channel_type", id}, {"enabled", false}, {"config", Json::parse(config)}},
      {});
  // Throwing ends the test at once; the function returns a value, so it cannot use a fatal ASSERT.
  if (!read) throw std::runtime_error(read.error());
  return *read;
}

class ChannelSave : public ::testing::Test {
 protected:
  void write_config(const std::string& text) const { temp.write(temp.config_path(), text); }
  // Reads the file anew at each call, so a copy taken before a second save does not show that
  // save.
  Json config() const { return test::read_json(temp.config_path()); }
  fs::path weixin() const { return temp.state / "openclaw-weixin"; }

  test::TempHome temp;
  // The callback fails the test if the configuration write lock is still held when a refresh
  // comes. A save therefore has to write, release the lock and only then refresh, and the tests of
  // this fixture check that order without a line of their own.
  test::RecordedRefreshes refresh{
      [](std::string_view label) { EXPECT_FALSE(config::config_write_lock_held_here()) << label; }};
};

TEST_F(ChannelSave, telegram_token_moves_into_the_default_account_and_names_its_plugin) {
  write_config(R"({"plugins":{"entries":{"openai":{"enabled":true}}}})");
  // Three keys belong to telegram and one does not. The save has to take out the three and keep
  // the last line as it stands, without adding a newline at its end.
  temp.write(temp.state / "env",
             "export OPENCLAW_TELEGRAM_USERID=\"123\"\nexport OPENCLAW_TELEGRAM_TESTCHATID=c\n"
             "export OPENCLAW_TELEGRAM_TESTCHANNELID=d\nexport OTHER=keep");
  qm::testing::LogCapture log(log::kConfig);

  auto answer = save_channel_config(record("telegram", R"({"botToken":"123:abc"})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "telegram 配置已保存");
  // One save asks for one refresh, under this label.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"渠道配置"});
  Json saved = config();
  // The token was sent at the top level. It ends up under `accounts.default`, no copy stays above,
  // and `defaultAccount` names the account that was made. An entry that did not exist before also
  // gets its switch.
  EXPECT_EQ(saved["channels"], Json::parse(R"({"telegram":{"enabled":true,
      "accounts":{"default":{"botToken":"123:abc"}},"defaultAccount":"default"}})"));
  // No allow list is made: a new one would switch off every other plug-in.
  EXPECT_EQ(saved["plugins"], Json::parse(R"({"entries":{"openai":{"enabled":true},
      "telegram":{"enabled":true}}})"));
  // Nobody chose a reply mode for groups: none is written.
  EXPECT_FALSE(saved.contains("messages")) << saved.dump(2);
  EXPECT_EQ(test::read_text(temp.state / "env"), "export OTHER=keep");
  EXPECT_EQ(log.count("[保存渠道配置] 保存渠道配置: telegram (telegram)"), 1) << log.text();
  EXPECT_EQ(log.count("[保存渠道配置] ✓ telegram 配置保存成功"), 1) << log.text();
  // The log names the channel but must not carry the token anywhere in its text.
  EXPECT_EQ(log.text().find("123:abc"), std::string::npos);
}

// OpenClaw runs the channels an included file holds: the page lists them, and
// a save goes into that file, as `openclaw config set` writes it, while the
// plug-in switch beside it stays in openclaw.json.
TEST_F(ChannelSave, channels_kept_in_an_included_file_are_listed_and_saved_into_it) {
  // The included file holds the whole `channels` object, so the save must leave the `$include` in
  // place and not write the merged channels over it.
  write_config("{\n  // mine\n  channels: { $include: './channels.json5' },\n}");
  auto included =
      temp.write(temp.state / "channels.json5",
                 "{\n  // telegram\n  telegram: { botToken: '1:a', dmPolicy: 'pairing' },\n}");
  auto list = get_channels_config();
  ASSERT_TRUE(list) << list.error();
  // Telegram comes first in the list. Its entry has no `enabled` member, and a missing switch
  // counts as on.
  EXPECT_TRUE((*list)[0].enabled);
  EXPECT_EQ((*list)[0].config["botToken"], "1:a");
  // The page names the file its save writes, for a channel the file holds or not.
  for (const auto& channel : *list) EXPECT_EQ(channel.written_to, "channels.json5") << channel.id;

  auto answer = save_channel_config(record("telegram", R"({"botToken":"1:b"})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(config(), Json::parse(R"({"channels":{"$include":"./channels.json5"},
      "plugins":{"entries":{"telegram":{"enabled":true}}}})"));
  // The new token replaces the stored one and moves into the default account, while `dmPolicy`
  // stays at the top level of the entry. The included file had no switch for telegram, so none is
  // added.
  EXPECT_EQ(test::read_json(included), Json::parse(R"({"telegram":{
      "dmPolicy":"pairing","accounts":{"default":{"botToken":"1:b"}},"defaultAccount":"default"}})"));
}

// A channel kept in a file of its own, named in openclaw.json or in an
// included file: the page names that file, and the save writes it.
TEST_F(ChannelSave, a_channel_in_its_own_included_file_names_it_and_is_saved_into_it) {
  struct Case {
    const char* name;
    const char* config;
    // Files between openclaw.json and tg.json5. They only pass the include on, so their text must
    // be the same after the save.
    std::vector<std::pair<const char*, const char*>> files;
  };
  const Case cases[] = {
      {"named in openclaw.json",
       "{\n  // mine\n  channels: { telegram: { $include: './tg.json5' } },\n}",
       {}},
      {"named in an included file",
       "{\n  // mine\n  channels: { $include: './channels.json5' },\n}",
       {{"channels.json5", "{ telegram: { $include: './tg.json5' } }"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.config);
    for (const auto& [name, text] : c.files) temp.write(temp.state / name, text);
    // Written again for each row, since the save of the row before has already changed it.
    auto tg = temp.write(temp.state / "tg.json5", "{ botToken: '1:a', /* mine */ }");
    auto list = get_channels_config();
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ((*list)[0].config["botToken"], "1:a");
    // The others go into openclaw.json, or are refused where a file that
    // names another holds them.
    for (const auto& channel : *list)
      EXPECT_EQ(channel.written_to,
                channel.id == "telegram" ? std::optional<std::string>("tg.json5") : std::nullopt)
          << channel.id;

    ASSERT_TRUE(save_channel_config(record("telegram", R"({"botToken":"1:b"})")));
    // The save follows the includes down to the file that holds the entry itself. In the second
    // row that is two steps: openclaw.json names channels.json5, which names tg.json5.
    EXPECT_EQ(test::read_json(tg), Json::parse(R"({"accounts":{"default":{"botToken":"1:b"}},
        "defaultAccount":"default"})"));
    // Compared as text, so even a rewrite with the same meaning would fail.
    for (const auto& [name, text] : c.files) EXPECT_EQ(test::read_text(temp.state / name), text);
  }
}

TEST_F(ChannelSave, the_env_user_id_counts_in_the_list_until_the_channel_is_saved) {
  temp.write(temp.state / "env", "export OPENCLAW_TELEGRAM_USERID=123");
  auto list = get_channels_config();
  ASSERT_TRUE(list) << list.error();
  // The list answers all nine channels although there is no openclaw.json yet.
  ASSERT_EQ(list->size(), 9);
  EXPECT_EQ(list->front().id, "telegram");
  EXPECT_TRUE(list->front().enabled);
  // The id from the env file fills two settings, as text: it becomes the one entry of `allowFrom`
  // and the value of `defaultTo`.
  EXPECT_EQ(Json(list->front().config), Json::parse(R"({"allowFrom":["123"],"defaultTo":"123"})"));
  EXPECT_EQ(list->front().written_to, std::nullopt);
  // Listing only reads; it must not create the configuration file.
  EXPECT_FALSE(fs::exists(temp.config_path()));

  auto saved = list->front();
  // Replaces the whole config, so `allowFrom` and `defaultTo` from the env file are not sent back.
  // If the save left the env key in place, both would turn up again in the second list.
  saved.config = {{"botToken", "t"}};
  ASSERT_TRUE(save_channel_config(saved));
  list = get_channels_config();
  ASSERT_TRUE(list) << list.error();
  // The save writes a switch for a new entry, but the listed config does not show it: the list
  // reports it in the record's `enabled` field.
  EXPECT_EQ(Json(list->front().config),
            Json::parse(R"({"accounts":{"default":{"botToken":"t"}},"defaultAccount":"default"})"));
}

// The rows fix the rules of the merge. A member the record does not name stays, null removes one,
// and account credentials move into an account. A new entry gets `enabled: true`, a stored entry
// without a switch stays without one, and a stored `false` turns true once the record changes
// something, unless the record sends its own switch.
TEST_F(ChannelSave, merges_the_record_into_the_stored_entry_and_the_plugin_settings) {
  struct Case {
    const char* what;
    const char* stored;  // openclaw.json
    const char* id;
    const char* submitted;  // the record's config
    // A key left out here means that it must be missing from the file too.
    const char* expected;   // channels, plugins and messages after the save
  };
  // The last legacy WeChat rows differ in one point. Both send `dmPolicy: "open"` to an entry that
  // is switched off. In the first the stored entry has no such member, so this is a change and the
  // channel goes on; in the second it already says "open", so the entry moves to its new id but
  // stays off. In both, the allow list swaps one id for the other and is not left empty on the
  // way, as an empty list would then stay empty.
  const Case cases[] = {
      {"a named default account takes the token", "{}", "telegram",
       R"({"botToken":"t","defaultAccount":" ops "})",
       R"({"channels":{"telegram":{"enabled":true,"accounts":{"ops":{"botToken":"t"}},"defaultAccount":"ops"}},
           "plugins":{"entries":{"telegram":{"enabled":true}}}})"},
      {"stored accounts drop the top-level copy the record sends and name the first account",
       R"({"channels":{"slack":{"accounts":{"b":{},"a":{"botToken":"x"}}}}})", "slack",
       R"({"botToken":"stray","mode":"socket"})",
       R"({"channels":{"slack":{"accounts":{"a":{"botToken":"x"},"b":{}},"defaultAccount":"a"}},
           "plugins":{"entries":{"slack":{"enabled":true}}}})"},
      {"null removes a member, unnamed members stay, a channel switched off is switched on with "
       "its plug-in",
       R"({"channels":{"whatsapp":{"enabled":false,"dmPolicy":"open","groupPolicy":"open"}},
           "plugins":{"allow":["openai"]}})",
       "whatsapp", R"({"dmPolicy":null,"authDir":null,"allowFrom":["+1"]})",
       R"({"channels":{"whatsapp":{"enabled":true,"groupPolicy":"open","allowFrom":["+1"]}},
           "plugins":{"allow":["openai","whatsapp"],"entries":{"whatsapp":{"enabled":true}}}})"},
      {"a switch the record sends is the user's own",
       R"({"channels":{"whatsapp":{"enabled":true,"dmPolicy":"open"}},
           "plugins":{"entries":{"whatsapp":{"enabled":true}}}})",
       "whatsapp", R"({"enabled":false,"dmPolicy":"pairing"})",
       R"({"channels":{"whatsapp":{"enabled":false,"dmPolicy":"pairing"}},
           "plugins":{"entries":{"whatsapp":{"enabled":true}}}})"},
      {"a channel the user switches on switches its plug-in on",
       R"({"channels":{"whatsapp":{"enabled":false}},
           "plugins":{"allow":["openai"],"entries":{"whatsapp":{"enabled":false,"config":{"a":1}}}}})",
       "whatsapp", R"({"enabled":true})",
       R"({"channels":{"whatsapp":{"enabled":true}},
           "plugins":{"allow":["openai","whatsapp"],"entries":{"whatsapp":{"enabled":true,"config":{"a":1}}}}})"},
      {"the plug-in entry is switched on and keeps its config, a listing allow list gets the id "
       "once",
       R"({"plugins":{"allow":["openai","feishu"],"entries":{"feishu":{"enabled":false,"config":{"a":1}}}},
           "messages":{"groupChat":{"visibleReplies":"message_tool"}}})",
       "feishu", R"({"appId":"cli","appSecret":"s","dmPolicy":"pairing"})",
       R"({"channels":{"feishu":{"enabled":true,"dmPolicy":"pairing","accounts":{"default":{"appId":"cli","appSecret":"s"}},"defaultAccount":"default"}},
           "plugins":{"allow":["openai","feishu"],"entries":{"feishu":{"enabled":true,"config":{"a":1}}}},
           "messages":{"groupChat":{"visibleReplies":"message_tool"}}})"},
      {"a plug-in entry that is no object is made over",
       R"({"plugins":{"entries":{"discord":"on","slack":{"enabled":false}}}})", "discord",
       R"({"token":"t"})",
       R"({"channels":{"discord":{"enabled":true,"accounts":{"default":{"token":"t"}},"defaultAccount":"default"}},
           "plugins":{"entries":{"discord":{"enabled":true},"slack":{"enabled":false}}}})"},
      {"an empty allow list stays empty, the reply mode is left alone",
       R"({"plugins":{"allow":[]},"messages":{"groupChat":{"visibleReplies":" "}}})", "qqbot",
       R"({"appId":"1"})",
       R"({"channels":{"qqbot":{"enabled":true,"appId":"1"}},
           "plugins":{"allow":[],"entries":{"qqbot":{"enabled":true}}},
           "messages":{"groupChat":{"visibleReplies":" "}}})"},
      {"plug-in and channel settings of the wrong type are made over",
       R"({"plugins":["x"],"messages":"m","channels":"c"})", "imessage",
       R"({"cliPath":"imsg","service":null})",
       R"({"channels":{"imessage":{"enabled":true,"accounts":{"default":{"cliPath":"imsg"}},"defaultAccount":"default"}},
           "plugins":{"entries":{"imessage":{"enabled":true}}},
           "messages":"m"})"},
      {"dingtalk's app credentials give way to the client ones the user changed",
       R"({"channels":{"dingtalk":{"appKey":"k","appSecret":"s","robotCode":"r"}}})", "dingtalk",
       R"({"clientId":"k2","clientSecret":"s2"})",
       R"({"channels":{"dingtalk":{"clientId":"k2","clientSecret":"s2","robotCode":"r"}},
           "plugins":{"entries":{"dingtalk":{"enabled":true}}}})"},
      {"wechat's legacy entry moves to openclaw-weixin with its plug-in switch",
       R"({"channels":{"wechat":{"dmPolicy":"pairing"}},
           "plugins":{"allow":["wechat","openai"],"entries":{"wechat":{"enabled":true}}}})",
       "openclaw-weixin", R"({"groupPolicy":"open"})",
       R"({"channels":{"openclaw-weixin":{"dmPolicy":"pairing","groupPolicy":"open"}},
           "plugins":{"allow":["openai","openclaw-weixin"],"entries":{"openclaw-weixin":{"enabled":true}}}})"},
      {"a legacy wechat allow list of one is never emptied",
       R"({"channels":{"wechat":{"enabled":false}},
           "plugins":{"allow":["wechat"],"entries":{"wechat":{"enabled":false}}}})",
       "openclaw-weixin", R"({"dmPolicy":"open"})",
       R"({"channels":{"openclaw-weixin":{"enabled":true,"dmPolicy":"open"}},
           "plugins":{"allow":["openclaw-weixin"],"entries":{"openclaw-weixin":{"enabled":true}}}})"},
      {"an unchanged legacy wechat entry moves and stays off",
       R"({"channels":{"wechat":{"enabled":false,"dmPolicy":"open"}},
           "plugins":{"allow":["wechat"],"entries":{"wechat":{"enabled":false}}}})",
       "openclaw-weixin", R"({"dmPolicy":"open"})",
       R"({"channels":{"openclaw-weixin":{"enabled":false,"dmPolicy":"open"}},
           "plugins":{"allow":["openclaw-weixin"],"entries":{"openclaw-weixin":{"enabled":false}}}})"},
      {"a record with nothing in it for a channel never stored writes nothing",
       R"({"plugins":{"allow":["openai"]}})", "whatsapp", R"({"authDir":null,"allowFrom":null})",
       R"({"plugins":{"allow":["openai"]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_config(c.stored);
    auto answer = save_channel_config(record(c.id, c.submitted));
    ASSERT_TRUE(answer) << answer.error();
    Json saved = config();
    Json expected = Json::parse(c.expected);
    // Object members compare in any order, but arrays do not: the allow list has to keep its
    // order, with a new id at the end. A missing key reads as null on both sides.
    for (const char* key : {"channels", "plugins", "messages"})
      EXPECT_EQ(saved.value(key, Json()), expected.value(key, Json())) << key << saved.dump(2);
  }
  // Saved twice, the id stands once in the allow list.
  write_config(R"({"plugins":{"allow":["openai"]}})");
  // The second save sends the token at the top level again, although the first has moved it into
  // the default account.
  ASSERT_TRUE(save_channel_config(record("discord", R"({"token":"t"})")));
  ASSERT_TRUE(save_channel_config(record("discord", R"({"token":"t"})")));
  EXPECT_EQ(config()["plugins"]["allow"], Json::parse(R"(["openai","discord"])"));
}

// A channel the user parked, one switched on and one without a switch, in a
// file as the user writes it: a save that changes a channel makes it run, one
// that changes nothing leaves the file as it was, comments and all.
TEST_F(ChannelSave, a_save_that_changes_a_channel_switches_it_and_its_plugin_on) {
  // Kept as one string so that a save without a change can be compared with it byte for byte. A
  // comparison of parsed values would miss lost comments or a new layout.
  const std::string file = R"json5(// the team's gateway
{
  channels: {
    telegram: { enabled: false, botToken: "${TELEGRAM_BOT_TOKEN}" }, // parked for now
    discord: { enabled: true, token: "d1" },
    slack: { mode: "socket", botToken: "xoxb-1", appToken: "xapp-1" },
  },
  plugins: {
    allow: ["openai", "discord"], // nothing else loads
    entries: { telegram: { enabled: false, config: { x: 1 } }, discord: { enabled: true } },
  },
}
)json5";
  struct Case {
    const char* what;
    const char* id;
    const char* submitted;  // the record's config
    const char* entry;      // channels.<id> after the save; null: the file is as written
    // Null together with `entry`. These are whole `plugins` objects, so a change to another
    // channel's switch would show as well.
    const char* plugins;    // plugins after the save
  };
  // What counts as a change is the comparison with the stored values, not whether something was
  // sent. Sending `${TELEGRAM_BOT_TOKEN}` again leaves telegram parked, while "123:new" switches
  // it and its plug-in on and adds its id to the allow list. In the slack row one new token is
  // enough to move `mode` and both tokens into the default account: "xapp-2" replaces "xapp-1",
  // and "xoxb-1" goes along unchanged.
  const Case cases[] = {
      {"off, a new token: on, with its plug-in", "telegram", R"({"botToken":"123:new"})",
       R"({"enabled":true,"accounts":{"default":{"botToken":"123:new"}},"defaultAccount":"default"})",
       R"({"allow":["openai","discord","telegram"],
           "entries":{"telegram":{"enabled":true,"config":{"x":1}},"discord":{"enabled":true}}})"},
      {"off, nothing sent: stays off", "telegram", "{}", nullptr, nullptr},
      {"off, the stored token sent again: stays off", "telegram",
       R"({"botToken":"${TELEGRAM_BOT_TOKEN}"})", nullptr, nullptr},
      {"on, a new token: stays on", "discord", R"({"token":"d2"})",
       R"({"enabled":true,"accounts":{"default":{"token":"d2"}},"defaultAccount":"default"})",
       R"({"allow":["openai","discord"],
           "entries":{"telegram":{"enabled":false,"config":{"x":1}},"discord":{"enabled":true}}})"},
      {"no switch, a new token: still none, the plug-in named", "slack", R"({"appToken":"xapp-2"})",
       R"({"accounts":{"default":{"mode":"socket","botToken":"xoxb-1","appToken":"xapp-2"}},
           "defaultAccount":"default"})",
       R"({"allow":["openai","discord","slack"],
           "entries":{"telegram":{"enabled":false,"config":{"x":1}},"discord":{"enabled":true},
                      "slack":{"enabled":true}}})"},
      {"no switch, nothing sent: the file as written", "slack", "{}", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_config(file);
    auto answer = save_channel_config(record(c.id, c.submitted));
    ASSERT_TRUE(answer) << answer.error();
    // The answer is the same whether or not the file had to be written.
    EXPECT_EQ(*answer, std::string(c.id) + " 配置已保存");
    if (!c.entry) {
      EXPECT_EQ(test::read_text(temp.config_path()), file);
      // Rows without a change have no JSON to parse below, so they end here.
      continue;
    }
    Json saved = config();
    EXPECT_EQ(saved["channels"][c.id], Json::parse(c.entry)) << saved.dump(2);
    EXPECT_EQ(saved["plugins"], Json::parse(c.plugins)) << saved.dump(2);
    // The list shows what the file now says.
    auto list = get_channels_config();
    ASSERT_TRUE(list) << list.error();
    auto listed = std::ranges::find(*list, std::string(c.id), &ChannelConfig::id);
    ASSERT_NE(listed, list->end());
    // Holds for slack too, whose entry still has no switch after the save.
    EXPECT_TRUE(listed->enabled);
  }
}

// The record names account "a" only, so "b" counts as removed. With it go its files, its line in
// accounts.json, its allow list under credentials and its own route. `defaultAccount` pointed at
// "b" and has to move to "a", as it would otherwise name an account that is gone.
TEST_F(ChannelSave, removed_weixin_accounts_lose_their_files_and_routes_and_nothing_else) {
  write_config(R"({"channels":{"openclaw-weixin":{"accounts":{"a":{"name":"A"},"b":{"name":"B"}},
      "defaultAccount":"b"}},
    "bindings":[{"agentId":"x","match":{"channel":"openclaw-weixin","accountId":"a"}},
                {"agentId":"y","match":{"channel":"openclaw-weixin","accountId":"b"}},
                {"agentId":"z","match":{"channel":"openclaw-weixin","accountId":"*"}},
                {"agentId":"w","match":{"channel":"telegram","accountId":"b"}}]})");
  // "../out" is no name the plug-in writes: it must never become a path.
  temp.write(weixin() / "accounts.json", R"(["a","b","../out"])");
  for (const char* id : {"a", "b"})
    for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"})
      temp.write(weixin() / "accounts" / (std::string(id) + suffix), "{}");
  temp.write(temp.state / "credentials" / "openclaw-weixin-a-allowFrom.json", "[]");
  temp.write(temp.state / "credentials" / "openclaw-weixin-b-allowFrom.json", "[]");
  // This is where "../out" would lead: `accounts/../out.json` is the same file as `out.json` one
  // level up. It would vanish if the id were joined into a path.
  auto outside = temp.write(weixin() / "out.json", "{}");
  qm::testing::LogCapture log(log::kConfig);

  auto answer =
      save_channel_config(record("openclaw-weixin", R"({"accounts":{"a":{"name":"A"}}})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "openclaw-weixin 配置已保存");
  Json saved = config();
  EXPECT_EQ(saved["channels"]["openclaw-weixin"],
            Json::parse(R"({"accounts":{"a":{"name":"A"}},"defaultAccount":"a"})"));
  // The wildcard route stays because an account is left to use it. The telegram route stays
  // although its account is also called "b": channel and account must both match.
  EXPECT_EQ(saved["bindings"], Json::parse(R"([
      {"agentId":"x","match":{"channel":"openclaw-weixin","accountId":"a"}},
      {"agentId":"z","match":{"channel":"openclaw-weixin","accountId":"*"}},
      {"agentId":"w","match":{"channel":"telegram","accountId":"b"}}])"));
  // Only "b" leaves the list. The invalid id is skipped with a warning, not tidied away.
  EXPECT_EQ(test::read_json(weixin() / "accounts.json"), Json::parse(R"(["a","../out"])"));
  for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"}) {
    EXPECT_TRUE(fs::exists(weixin() / "accounts" / (std::string("a") + suffix))) << suffix;
    EXPECT_FALSE(fs::exists(weixin() / "accounts" / (std::string("b") + suffix))) << suffix;
  }
  EXPECT_TRUE(fs::exists(temp.state / "credentials" / "openclaw-weixin-a-allowFrom.json"));
  EXPECT_FALSE(fs::exists(temp.state / "credentials" / "openclaw-weixin-b-allowFrom.json"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(log.count(R"(跳过无效的微信账号 ID: "../out")"), 1) << log.text();
}

// Removed accounts are found by comparing the plug-in's list with the accounts of the record. Ids
// have to match in their slug form; a comparison of the raw spelling could take "Bot-A" for
// removed and delete the files of an account that is still in use.
TEST_F(ChannelSave, kept_weixin_accounts_whose_ids_are_no_slugs_keep_their_files) {
  write_config("{}");
  // The plug-in writes its ids as they come; the record's keys arrive as slugs.
  temp.write(weixin() / "accounts.json", R"(["Bot-A","abc@im.bot","gone"])");
  // "gone" is the counterpart: the record does not name it, so its files must go. As openclaw.json
  // is empty, that account is known only from the plug-in's own files.
  for (const char* id : {"Bot-A", "abc@im.bot", "gone"})
    for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"})
      temp.write(weixin() / "accounts" / (std::string(id) + suffix), "{}");

  auto answer = save_channel_config(record(
      "openclaw-weixin", R"({"accounts":{"Bot-A":{"name":"A"},"abc@im.bot":{"name":"B"}}})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(test::read_json(weixin() / "accounts.json"), Json::parse(R"(["Bot-A","abc@im.bot"])"));
  for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"}) {
    for (const char* kept : {"Bot-A", "abc@im.bot"})
      EXPECT_TRUE(fs::exists(weixin() / "accounts" / (std::string(kept) + suffix)))
          << kept << suffix;
    EXPECT_FALSE(fs::exists(weixin() / "accounts" / (std::string("gone") + suffix))) << suffix;
  }
}

// A record without `accounts` says nothing about them, while one that holds just the placeholder
// says that there are none. The first half of the test covers the former and the second half the
// latter, on the same home.
TEST_F(ChannelSave, weixin_accounts_stay_unless_the_record_names_accounts) {
  const char* stored =
      R"({"channels":{"openclaw-weixin":{"accounts":{"a":{"name":"A"}},"defaultAccount":"a"}},
    "bindings":[{"agentId":"x","match":{"channel":"openclaw-weixin","accountId":"a"}},
                {"agentId":"z","match":{"channel":"openclaw-weixin","accountId":"*"}},
                {"agentId":"r","type":"acp","match":{"channel":"openclaw-weixin"}}]})";
  auto account_file = weixin() / "accounts" / "a.json";

  // No `accounts` in the record: the stored ones, the list and the files stay.
  write_config(stored);
  temp.write(weixin() / "accounts.json", R"(["a"])");
  temp.write(account_file, "{}");
  ASSERT_TRUE(save_channel_config(record("openclaw-weixin", R"({"dmPolicy":"open"})")));
  EXPECT_EQ(config()["channels"]["openclaw-weixin"],
            Json::parse(R"({"dmPolicy":"open","accounts":{"a":{"name":"A"}},
                "defaultAccount":"a"})"));
  // All three routes are still there, the wildcard one and the one without an account included.
  EXPECT_EQ(config()["bindings"].size(), 3);
  // The second half needs these two files as well, since it writes only openclaw.json again.
  EXPECT_TRUE(fs::exists(weixin() / "accounts.json"));
  EXPECT_TRUE(fs::exists(account_file));

  // Only the untouched placeholder left: every account and WeChat route goes.
  write_config(stored);
  // The placeholder is a "default" account with nothing but its preset values. It is not stored as
  // an account, so "a" counts as removed and no account is left.
  auto answer = save_channel_config(record("openclaw-weixin", R"({"accounts":
      {"default":{"dmPolicy":"pairing","name":"默认账号","enabled":true}},"defaultAccount":"default"})"));
  ASSERT_TRUE(answer) << answer.error();
  // `accounts` and `defaultAccount` both go, and the entry itself stays as an empty object.
  EXPECT_EQ(config()["channels"]["openclaw-weixin"], Json::object());
  // With no account left the wildcard route goes too, unlike in the test where one account stayed.
  // The "acp" route is of another type and is kept.
  EXPECT_EQ(config()["bindings"],
            Json::parse(R"([{"agentId":"r","type":"acp","match":{"channel":"openclaw-weixin"}}])"));
  // The list file is deleted, not written back as an empty array.
  EXPECT_FALSE(fs::exists(weixin() / "accounts.json"));
  EXPECT_FALSE(fs::exists(account_file));
}

// Types are checked before anything is written, so a refused record leaves the file as it was,
// byte for byte, and asks for no refresh.
TEST_F(ChannelSave, a_value_openclaw_would_refuse_the_file_for_is_refused_and_nothing_written) {
  const char* stored =
      R"({"channels":{"discord":{"enabled":false}},"plugins":{"allow":["openai"]}})";
  struct Case {
    const char* id;
    const char* submitted;
    const char* error;
  };
  // The message gives the path to the value, through the account where there is one, as in
  // `accounts.default.botToken`. Types differ by field: `defaultTo` takes text or a number, while
  // qqbot's `appId` takes text only. `allowFrom` must be a list even for a single id. A credential
  // of the wrong type gets the short message, and an object of the wrong shape also gets the three
  // members it should have.
  const Case refused[] = {
      {"discord", R"({"token":12345})", "discord 配置无效: token 必须是文本或密钥引用"},
      {"discord", R"({"token":{"x":1}})",
       "discord 配置无效: token 必须是文本或密钥引用（只含 source、provider、id 三项）"},
      {"telegram", R"({"accounts":{"default":{"botToken":true}}})",
       "telegram 配置无效: accounts.default.botToken 必须是文本或密钥引用"},
      {"telegram", R"({"accounts":{"ops":"t"}})",
       "telegram 配置无效: accounts.ops 必须是 JSON 对象"},
      {"slack", R"({"requireMention":"yes"})",
       "slack 配置无效: requireMention 必须是 true 或 false"},
      {"feishu", R"({"allowFrom":"ou_1"})", "feishu 配置无效: allowFrom 必须是文本列表"},
      {"feishu", R"({"accounts":{"a":{"allowFrom":[{"id":1}]}}})",
       "feishu 配置无效: accounts.a.allowFrom 必须是文本列表"},
      {"whatsapp", R"({"groups":[]})", "whatsapp 配置无效: groups 必须是 JSON 对象"},
      {"qqbot", R"({"appId":102030})", "qqbot 配置无效: appId 必须是文本"},
      {"dingtalk", R"({"clientSecret":["s"]})",
       "dingtalk 配置无效: clientSecret 必须是文本或密钥引用"},
      {"imessage", R"({"defaultTo":{"to":"+1"}})", "imessage 配置无效: defaultTo 必须是文本或数字"},
      {"telegram", R"({"defaultAccount":1})", "telegram 配置无效: defaultAccount 必须是文本"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.submitted);
    write_config(stored);
    auto answer = save_channel_config(record(c.id, c.submitted));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(test::read_text(temp.config_path()), stored);
  }
  // Checked once after the loop, as the labels add up over all the refused rows.
  EXPECT_TRUE(refresh.labels.empty());

  // What OpenClaw takes: env references, secret references, numeric ids, null.
  write_config(stored);
  // The counterpart to the table, in one record: a reference inside an account, a number beside a
  // text in `allowFrom`, and null, which asks for a removal and so is not a wrong type.
  auto answer = save_channel_config(record("discord", R"({"token":"${DISCORD_BOT_TOKEN}",
      "accounts":{"alerts":{"token":{"source":"env","provider":"default","id":"ALERTS"}}},
      "allowFrom":[123456789012345678,"42"],"defaultTo":null,"guilds":{"1":{}}})"));
  ASSERT_TRUE(answer) << answer.error();
}

// Every form here was put to both releases: what passes, the validation of
// both takes; what is refused, one of them refuses the whole file for, or it
// breaks the releases' own rule for a reference's id, which their secret
// resolver holds to and a channel's validation does not look at (file and
// exec ids).
TEST_F(ChannelSave, a_credential_is_a_text_or_a_secret_reference_of_the_releases_shape) {
  constexpr const char* kShape = "必须是文本或密钥引用（只含 source、provider、id 三项）";
  constexpr const char* kSources = "必须是 env、file 或 exec";
  constexpr const char* kExecId =
      "必须是字母或数字开头、由字母、数字或 . _ : / - 组成的名称（至多 256 个字符），其中不含 . "
      "或 .. 段";
  struct Case {
    // JSON source of the value, put into a document as it stands, so a text needs its own quotes
    // here.
    const char* token;
    // The message from the field name on. The loop puts the channel and the place in front of it.
    std::string refused;  // empty: taken
  };
  // The refusals show the order of the checks. An object must have exactly the three members, so a
  // missing `provider` and an extra `note` both fail on shape. Next each member must be text: `id:
  // 5` has the right shape and fails here. Then come the source and the provider name, and last
  // the id, whose rule depends on the source. "discord_token" fails for env because of its lower
  // case; "/discord/a~2b" fails for file because ~ may be followed only by 0 or 1.
  const Case cases[] = {
      {R"("plain-token")", ""},
      {R"("${DISCORD_BOT_TOKEN}")", ""},
      {R"({"source":"env","provider":"default","id":"DISCORD_BOT_TOKEN"})", ""},
      {R"({"source":"file","provider":"vault","id":"/discord/bot~1token"})", ""},
      {R"({"source":"file","provider":"one-file","id":"value"})", ""},
      {R"({"source":"exec","provider":"op","id":"vault/discord:bot_token.v2"})", ""},
      {R"({"x":1})", std::string("token ") + kShape},
      {R"({"source":"env","id":"DISCORD_BOT_TOKEN"})", std::string("token ") + kShape},
      {R"({"source":"env","provider":"default","id":"T","note":"ops"})",
       std::string("token ") + kShape},
      {"[]", "token 必须是文本或密钥引用"},
      {"[\"a\"]", "token 必须是文本或密钥引用"},
      {"12345", "token 必须是文本或密钥引用"},
      {"true", "token 必须是文本或密钥引用"},
      {R"({"source":"env","provider":"default","id":5})", "token.id 必须是文本"},
      {R"({"source":"vault","provider":"default","id":"T"})",
       std::string("token.source ") + kSources},
      // The later releases' own store, unknown to an unknown release as to 2026.5.
      {R"({"source":"store","provider":"default","id":"T"})",
       std::string("token.source ") + kSources},
      {R"({"source":"env","provider":"Default","id":"T"})",
       "token.provider 必须是小写字母开头、由小写字母、数字、_ 或 - 组成的名称（至多 64 个字符）"},
      {R"({"source":"env","provider":"default","id":"discord_token"})",
       "token.id 必须是大写字母开头、由大写字母、数字或 _ 组成的名称（至多 128 个字符）"},
      {R"({"source":"file","provider":"vault","id":"discord/token"})",
       "token.id 必须是 value 或以 / 开头的 JSON 指针（~ 只能写作 ~0 或 ~1）"},
      {R"({"source":"file","provider":"vault","id":"/discord/a~2b"})",
       "token.id 必须是 value 或以 / 开头的 JSON 指针（~ 只能写作 ~0 或 ~1）"},
      {R"({"source":"exec","provider":"op","id":"vault/../discord"})",
       std::string("token.id ") + kExecId},
      {R"({"source":"exec","provider":"op","id":"aws/discord#token"})",
       std::string("token.id ") + kExecId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Each value is tried directly in the config and again inside account "alerts". The rule must
    // be the same in both, and only the path in the message grows, for example to
    // `accounts.alerts.token.id`.
    for (std::string place : {"", "accounts.alerts."}) {
      Json config = Json::parse(std::string(R"({"token":)") + c.token + "}");
      if (!place.empty()) config = Json{{"accounts", {{"alerts", config}}}};
      // `record` parses the text at once, so the pointer into the temporary string from `dump()`
      // lives long enough.
      auto checked = check_channel_field_types(record("discord", config.dump().c_str()));
      if (c.refused.empty()) {
        EXPECT_TRUE(checked) << checked.error();
      } else {
        ASSERT_FALSE(checked) << place;
        EXPECT_EQ(checked.error(), "discord 配置无效: " + place + c.refused);
      }
    }
  }

  // A release with its own secret store takes references to it, and "#" in
  // an exec id; the shape stays the same.
  test::use_release(temp, "2026.9.6", Json::object());
  // The table above refuses both of these references. It has to run before the release is set, or
  // those rows would be taken.
  for (const char* taken : {R"({"source":"store","provider":"default","id":"DISCORD_BOT_TOKEN"})",
                            R"({"source":"exec","provider":"op","id":"aws/discord#token"})"}) {
    auto checked = check_channel_field_types(record(
        "slack", (std::string(R"({"accounts":{"work":{"botToken":)") + taken + "}}}").c_str()));
    EXPECT_TRUE(checked) << checked.error();
  }
  // The list of sources in the message follows the release as well: "store" now stands beside the
  // other three.
  auto wrong_source = check_channel_field_types(
      record("feishu", R"({"appSecret":{"source":"vault","provider":"default","id":"S"}})"));
  ASSERT_FALSE(wrong_source);
  EXPECT_EQ(wrong_source.error(),
            "feishu 配置无效: appSecret.source 必须是 env、file、exec 或 store");
  // Knowing the source "store" does not loosen the shape: without `id` the reference is still
  // refused.
  auto wrong_shape = check_channel_field_types(
      record("feishu", R"({"appSecret":{"source":"store","provider":"default"}})"));
  ASSERT_FALSE(wrong_shape);
  EXPECT_EQ(wrong_shape.error(), std::string("feishu 配置无效: appSecret ") + kShape);
}

// The id must match exactly. Upper case, a newline at the end, a path and even "wechat" are
// refused, although a stored legacy entry of that name is still read and moved when
// "openclaw-weixin" is saved.
TEST_F(ChannelSave, only_the_nine_channel_ids_are_saved) {
  write_config("{}");
  temp.write(temp.state / "env", "export OPENCLAW_WECHAT_USERID=1");
  for (const char* id : {"wechat", "../telegram", "Telegram", "telegram\n", ""}) {
    auto answer = save_channel_config(record(id, "{}"));
    ASSERT_FALSE(answer) << id;
    // The id is quoted as a JSON string, so a newline in it shows as an escape and does not break
    // the message.
    EXPECT_EQ(answer.error(), "渠道 ID 无效: " + json_string_literal(id));
  }
  EXPECT_EQ(config(), Json::object());
  // The id is checked before the env file is cleaned up, so this key has to survive.
  EXPECT_EQ(test::read_text(temp.state / "env"), "export OPENCLAW_WECHAT_USERID=1");
  EXPECT_TRUE(refresh.labels.empty());
}

// The two halves fix where a save can stop. If the configuration cannot be read, nothing has
// happened yet; if the refresh fails, the write is done and is not rolled back.
TEST_F(ChannelSave, a_failed_load_changes_nothing_and_a_failed_refresh_keeps_the_save) {
  temp.write(temp.state / "env", "export OPENCLAW_SLACK_TESTCHANNELID=c");
  write_config("{ not json");
  auto answer = save_channel_config(record("slack", R"({"botToken":"t"})"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("解析配置文件失败"), std::string::npos) << answer.error();
  // The env key goes only after the configuration has been read. Taking it out earlier would lose
  // the setting with no saved entry to replace it.
  EXPECT_EQ(test::read_text(temp.state / "env"), "export OPENCLAW_SLACK_TESTCHANNELID=c");
  EXPECT_TRUE(refresh.labels.empty());

  write_config("{}");
  // Makes the next refresh fail, after the file has been written.
  refresh.result = fail("重启 Gateway 失败: 端口被占用");
  answer = save_channel_config(record("slack", R"({"botToken":"t"})"));
  ASSERT_FALSE(answer);
  // The caller gets the error of the refresh as it stands, in place of the usual answer that the
  // channel was saved.
  EXPECT_EQ(answer.error(), "重启 Gateway 失败: 端口被占用");
  EXPECT_EQ(config()["channels"]["slack"]["accounts"]["default"]["botToken"], "t");
  // The env file still dates from the start of the test. Its one key belonged to slack, so an
  // empty file is left, not a deleted one.
  EXPECT_EQ(test::read_text(temp.state / "env"), "");
}

}  // namespace
}  // namespace qm::commands::channels
