// openclaw.json as the page reads and saves it, judged by the real OpenClaw of
// setup-openclaw.sh: the file the manager leaves must be one the release accepts.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealConfig : public test::RealGatewayFixture {};

// Also a file with the "compat" that earlier manager versions wrote for every
// release: a release that refuses it gets it removed. A release that has the
// key gets it with the first save that changes the file, never with a read or
// an unchanged save.
TEST_F(RealConfig, a_loaded_and_saved_configuration_with_a_plugin_allow_list_validates) {
  auto has_key = commands::config::openclaw_schema_has_key({"plugins", "bundledDiscovery"});
  ASSERT_TRUE(has_key.has_value());
  const Json starts[] = {{{"allow", {"memory-core"}}},
                         {{"allow", {"memory-core"}}, {"bundledDiscovery", "compat"}}};
  for (const auto& plugins : starts) {
    SCOPED_TRACE(plugins.dump());
    auto config = test::read_json(temp_->config_path());
    config["plugins"] = plugins;
    temp_->write(temp_->config_path(), config.dump(2));

    auto loaded = test::run_test_host({test::host_request(1, "get_config")});
    ASSERT_TRUE(loaded[1].contains("value")) << loaded[1];
    auto unchanged = test::run_test_host(
        {test::host_request(2, "save_config", {{"config", loaded[1]["value"]}})});
    ASSERT_TRUE(unchanged[2].contains("value")) << unchanged[2];
    auto file = test::read_json(temp_->config_path());
    EXPECT_EQ(file["plugins"].contains("bundledDiscovery"),
              *has_key && plugins.contains("bundledDiscovery"))
        << file.dump(2);

    Json edited = loaded[1]["value"];
    edited["gateway"]["auth"]["token"] = "itest-changed-token";
    auto saved = test::run_test_host({test::host_request(3, "save_config", {{"config", edited}})});
    ASSERT_TRUE(saved[3].contains("value")) << saved[3];
    file = test::read_json(temp_->config_path());
    EXPECT_EQ(file["plugins"]["allow"], Json::array({"memory-core"}));
    EXPECT_EQ(file["plugins"].contains("bundledDiscovery"), *has_key) << file.dump(2);

    auto verdict = test::validate_openclaw_config();
    ASSERT_TRUE(verdict.has_value()) << verdict.error() << "\n" << file.dump(2);
    ASSERT_TRUE(verdict->is_object()) << verdict->dump();
    EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump();
  }
}

// A fresh file has no allow-list, which lets every bundled plug-in load (the
// AI providers among them): the repair must not shut any of them out.
TEST_F(RealConfig, the_memory_repair_keeps_every_plugin_that_loaded_before) {
  auto before = test::enabled_openclaw_plugins();
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_FALSE(before->empty());

  auto repaired = test::run_test_host({test::host_request(1, "repair_memory_plugin_config")});
  ASSERT_TRUE(repaired[1].contains("value")) << repaired[1];

  auto after = test::enabled_openclaw_plugins();
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_TRUE(std::ranges::includes(*after, *before))
      << fmt::format("before: {}\nafter: {}", fmt::join(*before, ", "), fmt::join(*after, ", "));
  EXPECT_TRUE(after->contains("memory-core")) << fmt::format("{}", fmt::join(*after, ", "));
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["plugins"]["slots"]["memory"], "memory-core") << file.dump(2);
  // The answer names the switch where this release keeps it, as written.
  const bool newer = file.contains(Json::json_pointer("/memory/search/enabled"));
  EXPECT_NE(repaired[1]["value"].get<std::string>().find(
                newer ? "`memory.search.enabled`" : "`agents.defaults.memorySearch.enabled`"),
            std::string::npos)
      << repaired[1] << "\n"
      << file.dump(2);
  auto verdict = test::validate_openclaw_config();
  ASSERT_TRUE(verdict.has_value()) << verdict.error() << "\n" << file.dump(2);
  EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump();
}

// OpenClaw reads openclaw.json as JSON5: a file written by hand with comments,
// unquoted keys, single quotes and trailing commas is the release's to accept,
// and the initialisation keeps what it holds, writing JSON the release accepts.
TEST_F(RealConfig, a_hand_written_json5_file_keeps_its_bot_token_through_the_initialisation) {
  const std::string bot_token = "123456:ABC-team-bot";
  temp_->write(
      temp_->config_path(),
      fmt::format("// Set by hand.\n{{\n  channels: {{telegram: {{botToken: '{}', "
                  "enabled: false,}},}},\n  gateway: {{mode: 'local', port: {}, bind: "
                  "'loopback', /* ours */\n    auth: {{mode: 'token', token: '{}',}},}},\n}}\n",
                  bot_token, port_, token_));
  ASSERT_EQ(test::openclaw_config_verdict(), "valid") << test::read_text(temp_->config_path());

  auto init = test::run_test_host({test::host_request(1, "init_openclaw_config")});
  ASSERT_TRUE(init[1].contains("value")) << init[1];
  EXPECT_EQ(init[1]["value"]["message"], "配置初始化成功！") << init[1];
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["channels"]["telegram"]["botToken"], bot_token) << file.dump(2);
  EXPECT_EQ(file["gateway"]["auth"]["token"], token_);
  EXPECT_EQ(file["gateway"]["port"], port_);
  for (const auto& entry : std::filesystem::directory_iterator(temp_->state))
    EXPECT_FALSE(entry.path().filename().string().starts_with("openclaw.json.unreadable-"))
        << entry.path();
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
}

}  // namespace
}  // namespace qm
