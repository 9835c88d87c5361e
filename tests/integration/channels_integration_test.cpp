// The channel save and clear judged by the real OpenClaw: the release accepts
// the file, lists the saved channel, and still loads the AI provider plug-ins
// (an allow list made by the save would have switched them off).
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

using RealChannels = test::RealGatewayFixture;

Json channel(const std::string& id, Json config) {
  return {{"channel",
           {{"id", id}, {"channel_type", id}, {"enabled", true}, {"config", std::move(config)}}}};
}

TEST_F(RealChannels, a_saved_telegram_is_accepted_listed_and_leaves_the_provider_plugins_on) {
  auto run = [](const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  };
  EXPECT_EQ(run("save_channel_config", channel("telegram", {{"botToken", "123456:ABCDEF"}}))
                .value("value", Json()),
            "telegram 配置已保存");
  // QQ Bot comes by a plug-in that is not installed here: its entry keeps the
  // release from refusing the channel.
  EXPECT_EQ(run("save_channel_config", channel("qqbot", {{"appId", "1"}})).value("value", Json()),
            "qqbot 配置已保存");
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["channels"]["telegram"]["accounts"]["default"]["botToken"], "123456:ABCDEF")
      << file.dump(2);
  EXPECT_FALSE(file["plugins"].contains("allow")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);

  auto listed =
      commands::run_openclaw_json({"channels", "list", "--json"}, std::chrono::seconds(240));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  Json telegram;
  if (listed->is_object() && listed->value("chat", Json()).is_object())
    telegram = (*listed)["chat"].value("telegram", Json());
  EXPECT_EQ(telegram["accounts"], Json::parse(R"(["default"])")) << listed->dump(2);

  auto enabled = test::enabled_openclaw_plugins();
  ASSERT_TRUE(enabled.has_value()) << enabled.error();
  for (const char* provider : {"openai", "anthropic", "ollama", "telegram"})
    EXPECT_TRUE(enabled->contains(provider)) << provider;

  EXPECT_EQ(run("clear_channel_config", {{"channelId", "qqbot"}}).value("value", Json()),
            "qqbot 配置已清空");
  file = test::read_json(temp_->config_path());
  EXPECT_FALSE(file["channels"].contains("qqbot")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
}

}  // namespace
}  // namespace qm
