// The route bindings of WeChat accounts, the legacy WeChat id and the
// reconciliation of the WeChat channel with the plug-in's account list.
#include <gtest/gtest.h>

#include "commands/channels/channel_accounts.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

// Checks three layers: the verdict on a single binding, the pruning of a whole document, and a
// document whose bindings are not a list.
TEST(ChannelBindings, only_weixin_routes_to_unknown_accounts_are_dropped) {
  struct Case {
    // The JSON of one binding; the two flags after it are the results expected from
    // prune_wechat_bindings, where true means the binding stays.
    const char* binding;
    bool kept_with_ids;     // set {"bot-a"}
    bool kept_without_ids;  // empty set
  };
  // The wildcard stays only while there is some account to match. "Bot A" stays because it is
  // normalized to "bot-a" before the lookup. A missing or blank account is dropped even when
  // accounts exist. A type of 5 is treated like a route, whereas "acp" is left alone, and so are a
  // channel in another letter case and values that are no binding object.
  const Case cases[] = {
      {R"({"agentId":"a","match":{"channel":"openclaw-weixin","accountId":"*"}})", true, false},
      {R"({"agentId":"a","match":{"channel":"wechat","accountId":" * "}})", true, false},
      {R"({"agentId":"a","match":{"channel":"openclaw-weixin","accountId":"Bot A"}})", true, false},
      {R"({"agentId":"a","type":"route","match":{"channel":"openclaw-weixin","accountId":"b"}})",
       false, false},
      {R"({"agentId":"a","type":5,"match":{"channel":"openclaw-weixin","accountId":"微信"}})",
       false, false},
      {R"({"agentId":"a","match":{"channel":"openclaw-weixin"}})", false, false},
      {R"({"agentId":"a","match":{"channel":"openclaw-weixin","accountId":" "}})", false, false},
      {R"({"agentId":"a","type":"acp","match":{"channel":"openclaw-weixin","accountId":"b"}})",
       true, true},
      {R"({"agentId":"a","match":{"channel":"Openclaw-weixin","accountId":"b"}})", true, true},
      {R"({"agentId":"a","match":{"channel":"telegram"}})", true, true},
      {R"({"agentId":"a"})", true, true},
      {R"("text")", true, true},
  };
  for (const auto& c : cases) {
    auto binding = Json::parse(c.binding);
    EXPECT_EQ(prune_wechat_bindings(binding, {"bot-a"}), c.kept_with_ids) << c.binding;
    EXPECT_EQ(prune_wechat_bindings(binding, {}), c.kept_without_ids) << c.binding;
  }

  // Of the three routes only the one to "gone" leaves; the others keep their order.
  auto document = Json::parse(R"({"bindings":[
      {"match":{"channel":"openclaw-weixin","accountId":"gone"}},
      {"match":{"channel":"telegram"}},
      {"match":{"channel":"openclaw-weixin","accountId":"bot-a"}}]})");
  prune_channel_bindings(document, {"bot-a"});
  EXPECT_EQ(document["bindings"], Json::parse(R"([{"match":{"channel":"telegram"}},
      {"match":{"channel":"openclaw-weixin","accountId":"bot-a"}}])"));
  // Bindings stored as an object are not a list to prune, so they come back untouched even though
  // the route in them would be dropped.
  auto odd = Json::parse(R"({"bindings":{"match":{"channel":"openclaw-weixin"}}})");
  prune_channel_bindings(odd, {});
  EXPECT_EQ(odd, Json::parse(R"({"bindings":{"match":{"channel":"openclaw-weixin"}}})"));
}

// Both exact "wechat" entries go, while the one with a leading space, the one in other letter case
// and the number stay in place.
TEST(ChannelBindings, only_the_exact_legacy_text_leaves_a_list) {
  auto list = Json::parse(R"(["wechat","feishu"," wechat","wechat","WeChat",1])");
  remove_legacy_wechat_ids(list);
  EXPECT_EQ(list, Json::parse(R"(["feishu"," wechat","WeChat",1])"));
}

// The accounts kept are the union of the plug-in's own file, "listed", and the ids passed in by
// the caller, "extra".
TEST(ChannelBindings, weixin_channel_follows_the_plugin_list_and_its_routes_follow_it) {
  test::TempHome temp;
  temp.write(temp.state / "openclaw-weixin" / "accounts.json", R"(["listed"])");
  // The section sits under the legacy key "wechat", with account names in mixed case and a default
  // that is about to disappear.
  auto document = Json::parse(R"({
      "channels":{"wechat":{"accounts":{"stale":{"enabled":true},"Listed":{},"Extra":{}},
                            "defaultAccount":"stale"}},
      "bindings":[{"agentId":"a","match":{"channel":"wechat","accountId":"stale"}},
                  {"agentId":"b","match":{"channel":"openclaw-weixin","accountId":"extra"}},
                  {"agentId":"c","match":{"channel":"openclaw-weixin","accountId":"listed"}}]})");
  sync_weixin_channel_accounts(document, {"extra"});
  // "Listed" and "Extra" come back under their normalized ids, "stale" is gone, and the default
  // moves to "extra" because it may not name a removed account. The section keeps its legacy key.
  EXPECT_EQ(document["channels"], Json::parse(R"({"wechat":{
      "accounts":{"extra":{},"listed":{}},"defaultAccount":"extra"}})"));
  // Agent a's route pointed at "stale" and falls with it; the routes to "extra" and "listed"
  // survive.
  EXPECT_EQ(document["bindings"], Json::parse(R"([
      {"agentId":"b","match":{"channel":"openclaw-weixin","accountId":"extra"}},
      {"agentId":"c","match":{"channel":"openclaw-weixin","accountId":"listed"}}])"));
}

}  // namespace
}  // namespace qm::commands::channels
