// The channel list read out of openclaw.json, the env file and the WeChat
// plug-in's account list, and the account rules it applies.
#include <gtest/gtest.h>

#include "base/args.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_commands.h"
#include "commands/config/store/config_document.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so a file written through temp in one test
// belongs to a different TempHome than the next test uses. A test that runs several rows shares
// one home between them and has to clear it itself.
class ChannelList : public ::testing::Test {
 protected:
  test::TempHome temp;
};

// The reference points into the list, so the list must outlive it. A reference cannot say "none",
// so a missing id throws, which googletest reports as a failure of the running test.
const ChannelConfig& record_of(const std::vector<ChannelConfig>& list, std::string_view id) {
  for (const auto& record : list)
    if (record.id == id) return record;
  throw std::runtime_error("channel missing from the list");
}

TEST_F(ChannelList, nine_channels_answer_in_page_order_empty_and_off_without_any_files) {
  // The capture has to exist before the call whose log line is counted.
  testing::LogCapture log(log::kConfig);
  auto list = get_channels_config();
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(log.count("info\t[渠道配置] ✓ 返回 9 个渠道配置\n"), 1) << log.text();
  // OrderedJson keeps keys in insertion order and compares them in that order, so the comparison
  // below pins the order of the fields in a record as well as the order of the nine channels. A
  // record with no target file has to carry written_to as null, not leave it out.
  OrderedJson written = *list;
  OrderedJson expected = OrderedJson::array();
  for (const char* id : {"telegram", "discord", "slack", "feishu", "whatsapp", "imessage",
                         "openclaw-weixin", "dingtalk", "qqbot"})
    expected.push_back({{"id", id},
                        {"channel_type", id},
                        {"enabled", false},
                        {"config", OrderedJson::object()},
                        {"written_to", nullptr}});
  EXPECT_EQ(written, expected);
}

TEST_F(ChannelList, fills_in_missing_values_from_the_env_file_and_the_weixin_account_list) {
  // One row sets up to three sources and names the one record to look at. The config text is what
  // the record must hold after the stored settings, the env file and the account list have been
  // combined; the on/off switch is not part of it, as it is answered in the record's own enabled
  // field.
  struct Case {
    const char* what;
    const char* channels;    // the `channels` value of openclaw.json
    const char* env;         // the env file, empty for none
    const char* weixin_ids;  // openclaw-weixin/accounts.json, empty for none
    const char* id;          // the record looked at
    bool enabled;
    const char* config;
  };
  // Two rows traced. With nothing stored and user id 123, telegram gets allowFrom ["123"] and
  // defaultTo "123" and counts as on; a stored allowFrom of [] suppresses both values. For the
  // stale account, "old" holds just enabled:true and an empty name, so it goes, "Keep Me" has a
  // real name and survives as keep-me, and " a " from the plug-in's list becomes account a.
  // defaultAccount still reads "old" although that account is gone.
  const Case cases[] = {
      {"telegram user id gives the target and the allow list", "{}",
       "export OPENCLAW_TELEGRAM_USERID=\"123\"", "", "telegram", true,
       R"({"allowFrom":["123"],"defaultTo":"123"})"},
      {"a stored allow list, even empty, keeps the telegram user id out",
       R"({"telegram":{"allowFrom":[]}})", "export OPENCLAW_TELEGRAM_USERID=123", "", "telegram",
       true, R"({"allowFrom":[]})"},
      {"a channel switched off is answered off with its settings",
       R"({"telegram":{"enabled":false,"botToken":"t"}})", "", "", "telegram", false,
       R"({"botToken":"t"})"},
      {"settings without a switch count as on", R"({"telegram":{"botToken":"t"}})", "", "",
       "telegram", true, R"({"botToken":"t"})"},
      {"the stored flag alone switches a channel on", R"({"qqbot":{"enabled":true}})", "", "",
       "qqbot", true, "{}"},
      {"discord test channel", "{}", "export OPENCLAW_DISCORD_TESTCHANNELID=c1", "", "discord",
       true, R"({"defaultTo":"c1"})"},
      {"slack test channel", "{}", "export OPENCLAW_SLACK_TESTCHANNELID=s1", "", "slack", true,
       R"({"defaultTo":"s1"})"},
      {"feishu test chat", "{}", "export OPENCLAW_FEISHU_TESTCHATID=oc_1", "", "feishu", true,
       R"({"defaultTo":"oc_1"})"},
      {"a stored target wins over the env file", R"({"feishu":{"defaultTo":"mine"}})",
       "export OPENCLAW_FEISHU_TESTCHATID=oc_1", "", "feishu", true, R"({"defaultTo":"mine"})"},
      {"dingtalk keeps its own client id and copies a lone app secret",
       R"({"dingtalk":{"appKey":"k","clientId":"own","appSecret":"s"}})", "", "", "dingtalk", true,
       R"({"appKey":"k","appSecret":"s","clientId":"own","clientSecret":"s"})"},
      {"wechat's legacy key is read when openclaw-weixin is absent",
       R"({"wechat":{"enabled":true,"note":"legacy"}})", "", "", "openclaw-weixin", true,
       R"({"note":"legacy"})"},
      {"a present openclaw-weixin hides the legacy key, whatever its type",
       R"({"wechat":{"note":"legacy"},"openclaw-weixin":"broken"})", "", "", "openclaw-weixin",
       false, "{}"},
      {"the plug-in's accounts are added and the first becomes the default", "{}", "",
       R"(["a","b"])", "openclaw-weixin", true,
       R"({"accounts":{"a":{"name":"a"},"b":{"name":"b"}},"defaultAccount":"a"})"},
      {"an empty stale account is dropped, the default stays on it",
       R"({"openclaw-weixin":{"accounts":{"old":{"enabled":true,"name":""},"Keep Me":{"name":"Old bot"}},"defaultAccount":"old"}})",
       "", R"([" a "])", "openclaw-weixin", true,
       R"({"accounts":{"a":{"name":"a"},"keep-me":{"name":"Old bot"}},"defaultAccount":"old"})"},
      {"the untouched placeholder account leaves nothing behind",
       R"({"openclaw-weixin":{"accounts":{"default":{"dmPolicy":" PAIRING ","name":"默认账号","enabled":true}},"defaultAccount":"default"}})",
       "", "", "openclaw-weixin", false, "{}"},
      {"channels that is no object reads as absent channels", R"(["telegram"])",
       "export OPENCLAW_TELEGRAM_USERID=9", "", "telegram", true,
       R"({"allowFrom":["9"],"defaultTo":"9"})"},
  };
  // An ASSERT that fails in the loop returns from the test, so the rows after it do not run, while
  // a failed EXPECT lets them go on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value is spliced in as raw text, which lets a row store something other than an object
    // under channels, such as the array ["telegram"].
    temp.write(temp.config_path(), std::string(R"({"channels":)") + c.channels + "}");
    // What the previous row wrote has to go first, or its user id or account ids would leak into
    // this row. Removing a file that does not exist is no error, so the first row passes here too.
    fs::remove(temp.state / "env");
    fs::remove(temp.state / "openclaw-weixin" / "accounts.json");
    // The test is on the first character: an empty text leaves the file absent and does not write
    // an empty one.
    if (*c.env) temp.write(temp.state / "env", c.env);
    if (*c.weixin_ids) temp.write(temp.state / "openclaw-weixin" / "accounts.json", c.weixin_ids);
    auto list = get_channels_config();
    ASSERT_TRUE(list) << list.error();
    const auto& record = record_of(*list, c.id);
    EXPECT_EQ(record.enabled, c.enabled);
    // Json sorts its keys, so a row may list them in any order, unlike the ordered comparison of
    // the whole list above.
    EXPECT_EQ(Json(record.config), Json::parse(c.config));
  }
}

TEST_F(ChannelList, a_configuration_that_cannot_be_loaded_fails_with_the_load_error) {
  temp.write(temp.config_path(), "{ not json");
  // The loader is asked directly first, so the expected text is whatever it reports for this file
  // and its wording is not fixed here.
  auto load = config::load_openclaw_config();
  ASSERT_FALSE(load);
  auto list = get_channels_config();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), load.error());
}

TEST(ChannelRecord, config_must_be_an_object_when_the_record_is_read) {
  // written_to is left out of the input, so this also shows that a record decodes without it. The
  // second decode differs in the type of config, an array, and in what it holds.
  auto read = decode_arg<ChannelConfig>(
      Json::parse(R"({"id":"qqbot","channel_type":"qqbot","enabled":true,"config":{"a":1}})"), {});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->config.at("a"), 1);
  EXPECT_FALSE(decode_arg<ChannelConfig>(
      Json::parse(R"({"id":"qqbot","channel_type":"qqbot","enabled":true,"config":[]})"), {}));
}

TEST(ChannelAccounts, account_ids_become_slugs_or_nothing) {
  // Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the ends
  // fall away; digits and underscores stay. So "a微信b" gives "a-b" although the two characters take
  // six bytes, and "Ärger" loses its first letter because only ASCII letters count.
  const std::pair<const char*, const char*> cases[] = {
      {"  Foo Bar  ", "foo-bar"},
      {"a--b", "a-b"},
      {"-x-", "x"},
      {"a.b+c", "a-b-c"},
      {"_a_", "_a_"},
      {"A1_b", "a1_b"},
      {"微信", ""},
      {"---", ""},
      {"微信 bot", "bot"},
      {"a微信b", "a-b"},
      {"Ärger", "rger"},
  };
  // An id with nothing usable gives no value, which value_or turns into the empty text of the
  // table.
  for (const auto& [text, slug] : cases)
    EXPECT_EQ(normalize_account_id(text).value_or(""), slug) << text;
}

TEST(ChannelAccounts, accounts_are_merged_under_their_slugs_and_the_default_follows_them) {
  struct Case {
    const char* channel;
    const char* normalized;
  };
  // In the first row "Bot A" and "bot-a" share the slug bot-a: the name "x" is kept over the empty
  // one and the note is added. Values that are not objects become empty accounts, and without a
  // usable default the first key in sorted order is taken, so "n" comes before "text". "Main" is
  // matched through its slug. The placeholder account stays here because enabled is false or an
  // extra key is present.
  const Case cases[] = {
      {R"({"accounts":{"Bot A":{"name":"x"},"bot-a":{"name":"","note":"t"}}})",
       R"({"accounts":{"bot-a":{"name":"x","note":"t"}},"defaultAccount":"bot-a"})"},
      {R"({"accounts":{"Text":"t","n":5}})",
       R"({"accounts":{"n":{},"text":{}},"defaultAccount":"n"})"},
      {R"({"accounts":{"default":{"dmPolicy":"pairing","name":"默认账号","enabled":false}}})",
       R"({"accounts":{"default":{"dmPolicy":"pairing","name":"默认账号","enabled":false}},"defaultAccount":"default"})"},
      {R"({"accounts":{"default":{"name":"默认账号","x":null}}})",
       R"({"accounts":{"default":{"name":"默认账号","x":null}},"defaultAccount":"default"})"},
      {R"({"accounts":{"main":{},"zed":{}},"defaultAccount":"Main"})",
       R"({"accounts":{"main":{},"zed":{}},"defaultAccount":"main"})"},
      {R"({"accounts":{"main":{},"zed":{}},"defaultAccount":"gone"})",
       R"({"accounts":{"main":{},"zed":{}},"defaultAccount":"main"})"},
      {R"({"accounts":"bad","defaultAccount":"x","k":1})", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    // The accounts are rewritten in place, so each row starts from its own parsed copy and the
    // message can still print the original text.
    auto channel = Json::parse(c.channel);
    normalize_channel_accounts(channel);
    EXPECT_EQ(channel, Json::parse(c.normalized)) << c.channel;
  }
}

TEST_F(ChannelList, weixin_ids_are_the_trimmed_texts_of_an_array_and_nothing_else) {
  auto file = temp.state / "openclaw-weixin" / "accounts.json";
  // Order and duplicates are kept, so "a" appears twice; the empty text and the number 5 are
  // skipped. An object or broken JSON gives an empty list, not an error.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"([" a ","",5,"b","a"])", {"a", "b", "a"}},
      {R"({"a":1})", {}},
      {"[oops", {}},
  };
  for (const auto& [text, ids] : cases) {
    temp.write(file, text);
    EXPECT_EQ(read_weixin_account_ids(), ids) << text;
  }
  fs::remove(file);
  EXPECT_TRUE(read_weixin_account_ids().empty());
}

TEST(ChannelAccounts, stale_accounts_go_unless_known_or_holding_user_data) {
  // "blank" has only enabled:true, a blank name and a null, which do not count as user data. "off"
  // stays because enabled:false does count. "!!" goes despite its token, as no slug can be made
  // from it.
  auto accounts = Json::parse(R"({
      "blank":{"enabled":true,"name":" ","x":null},
      "off":{"enabled":false},
      "other":{"token":"t"},
      "text":"t",
      "!!":{"token":"t"},
      "Known One":{}})");
  // Pruning compares slugs but does not rename, so the key "Known One" keeps its spelling.
  prune_stale_weixin_accounts(accounts, {"known-one"});
  EXPECT_EQ(accounts,
            Json::parse(R"({"Known One":{},"off":{"enabled":false},"other":{"token":"t"}})"));
}

TEST(ChannelAccounts, known_ids_count_by_their_slug_as_the_account_keys_do) {
  // The plug-in's list holds ids as it wrote them; the keys are slugs.
  auto accounts = Json::parse(R"({"bot-a":{},"abc-im-bot":{"enabled":true},"gone":{}})");
  prune_stale_weixin_accounts(accounts, {"Bot-A", "abc@im.bot"});
  EXPECT_EQ(accounts, Json::parse(R"({"abc-im-bot":{"enabled":true},"bot-a":{}})"));
}

}  // namespace
}  // namespace qm::commands::channels
