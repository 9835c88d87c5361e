// The WeChat account writes judged by the real OpenClaw: after a rename and
// a connected login, each in turn, the release accepts the file, and every plug-in it loaded before
// is still on (an allow list made by a write would have switched the others off).
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/channels/weixin_accounts.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

using RealWeixinAccounts = test::RealGatewayFixture;
using namespace commands::channels;

TEST_F(RealWeixinAccounts, each_write_is_accepted_and_leaves_the_enabled_plugins_on) {
  const Json gateway = test::read_json(temp_->config_path());
  auto before = test::enabled_openclaw_plugins();
  ASSERT_TRUE(before.has_value()) << before.error();
  for (const char* provider : {"openai", "anthropic", "ollama"})
    ASSERT_TRUE(before->contains(provider)) << provider;

  struct Case {
    const char* name;
    Json extra;
  } cases[] = {
      {"no allow list", Json::object()},
      {"legacy wechat", Json::parse(R"({"channels":{"wechat":{"accounts":{"old":{"name":"旧"}}}},
                                        "plugins":{"entries":{"wechat":{"enabled":true}}}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = gateway;
    config.update(c.extra);
    temp_->write(temp_->config_path(), config.dump(2));
    // Renaming first: a rename alone must name the plug-in too.
    auto renamed = set_weixin_account_display_name("bot@im.bot", "甲");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(test::openclaw_config_verdict(), "valid")
        << test::read_json(temp_->config_path()).dump(2);
    auto persisted = persist_weixin_account("bot@im.bot", std::nullopt, "乙");
    ASSERT_TRUE(persisted) << persisted.error();

    auto file = test::read_json(temp_->config_path());
    EXPECT_FALSE(file["plugins"].contains("allow")) << file.dump(2);
    EXPECT_FALSE(file["channels"].contains("wechat")) << file.dump(2);
    // Neither release bundles the WeChat plug-in; both accept
    // `channels.openclaw-weixin` with its `plugins.entries` item all the same.
    EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
    auto after = test::enabled_openclaw_plugins();
    EXPECT_TRUE(after.has_value()) << after.error();
    for (const auto& id : *before) EXPECT_TRUE(after && after->contains(id)) << id;
  }
}

}  // namespace
}  // namespace qm
