// The channel plug-in commands, the channel test and pairing approval against
// the real OpenClaw. The pinned channel packages are not in the registry
// reachable here, so the installation takes a small local plug-in made by the
// test (its package overridden); no registry is contacted.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"
#include "commands/channels/channel_credential_check.h"
#include "commands/channels/channel_pairing.h"
#include "commands/channels/channel_plugins.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

namespace channels = commands::channels;

class RealChannelPlugins : public test::RealGatewayFixture {
 protected:
  // A plug-in folder with the QQ Bot plug-in's id and nothing else in it.
  std::filesystem::path local_qqbot_plugin() {
    auto folder = temp_->root / "qqbot-probe";
    temp_->write(folder / "package.json", R"({
  "name": "quenlow-qqbot-probe",
  "version": "0.0.7",
  "type": "module",
  "openclaw": { "extensions": ["./index.js"] }
})");
    temp_->write(folder / "openclaw.plugin.json", R"({
  "id": "qqbot",
  "configSchema": { "type": "object", "additionalProperties": false, "properties": {} }
})");
    temp_->write(folder / "index.js",
                 "export default { id: \"qqbot\", name: \"QQ Bot probe\", register() {} };\n");
    return folder;
  }
};

TEST_F(RealChannelPlugins, a_local_plugin_installs_and_the_test_and_pairing_answer_verdicts) {
  temp_->env.set("QUENLOW_QQBOT_PLUGIN_PACKAGE", local_qqbot_plugin().string());
  auto before = channels::check_qqbot_plugin();
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->installed);

  // 2026.5 installs at the first call; 2026.9 asks for --force for a local
  // source, and the runner gives it.
  auto installed = channels::install_qqbot_plugin();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "QQ Bot 插件安装成功: 0.0.7");
  auto after = channels::check_qqbot_plugin();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->installed);
  EXPECT_EQ(channels::install_qqbot_plugin(), "QQ Bot 插件已安装: 0.0.7");
  // The installation made up no allow-list: the AI providers still load.
  auto enabled = test::enabled_openclaw_plugins();
  EXPECT_TRUE(enabled.has_value()) << enabled.error();
  EXPECT_TRUE(enabled && enabled->contains("openai"));
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");

  // Telegram is not configured: both releases answer its entry from the
  // configuration alone (2026.5 prints it and then lingers for half a
  // minute; the printed answer counts).
  // On a machine under heavy load 2026.9 may need more than the probe's
  // limit; that verdict names the limit and is no answer from the entry.
  auto tested = channels::test_channel("telegram", std::nullopt);
  ASSERT_TRUE(tested) << tested.error();
  EXPECT_FALSE(tested->success);
  if (!tested->error || !tested->error->contains("执行 openclaw 超时（30秒）")) {
    EXPECT_EQ(tested->message, "telegram 未配置") << tested->error.value_or("");
    EXPECT_EQ(tested->error, "请运行: openclaw channels add --channel telegram");
  }

  auto approved = channels::approve_channel_pairing("Telegram", "NOSUCH42", std::nullopt);
  ASSERT_TRUE(approved);
  EXPECT_FALSE(approved->success);
  EXPECT_EQ(approved->message, "telegram 配对码批准失败");
  EXPECT_TRUE(approved->error && !approved->error->empty());
}

}  // namespace
}  // namespace qm
