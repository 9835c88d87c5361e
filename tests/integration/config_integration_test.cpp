// openclaw.json as the page reads and saves it, judged by the real OpenClaw of
// setup-openclaw.sh: the file the manager leaves must be one the release accepts.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/store/config_schema_keys.h"
#include "commands/openclaw_json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

Json request(int id, const std::string& cmd, Json args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

class RealConfig : public test::RealGatewayFixture {};

// Also a file with the "compat" that earlier manager versions wrote for every
// release: a release that refuses it gets it removed.
TEST_F(RealConfig, a_loaded_and_saved_configuration_with_a_plugin_allow_list_validates) {
  auto has_key = commands::config::openclaw_schema_has_key({"plugins", "bundledDiscovery"});
  ASSERT_TRUE(has_key.has_value());
  const Json starts[] = {{{"allow", {"memory-core"}}},
                         {{"allow", {"memory-core"}}, {"bundledDiscovery", "compat"}}};
  for (const auto& plugins : starts) {
    auto config = test::read_json(temp_->config_path());
    config["plugins"] = plugins;
    temp_->write(temp_->config_path(), config.dump(2));

    auto loaded = test::run_test_host({request(1, "get_config")});
    ASSERT_TRUE(loaded[1].contains("value")) << loaded[1];
    auto saved = test::run_test_host({request(2, "save_config", {{"config", loaded[1]["value"]}})});
    ASSERT_TRUE(saved[2].contains("value")) << saved[2];

    auto file = test::read_json(temp_->config_path());
    EXPECT_EQ(file["plugins"]["allow"], Json::array({"memory-core"}));
    EXPECT_EQ(file["plugins"].contains("bundledDiscovery"), *has_key) << file.dump(2);

    auto verdict =
        commands::run_openclaw_json({"config", "validate", "--json"}, std::chrono::seconds(120));
    ASSERT_TRUE(verdict.has_value()) << verdict.error() << "\n" << file.dump(2);
    ASSERT_TRUE(verdict->is_object()) << verdict->dump();
    EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump();
  }
}

// The ids of the plug-ins the release would load with the current file.
std::set<std::string> enabled_plugins() {
  auto listed =
      commands::run_openclaw_json({"plugins", "list", "--json"}, std::chrono::seconds(180));
  EXPECT_TRUE(listed.has_value()) << listed.error();
  std::set<std::string> ids;
  if (!listed || !listed->contains("plugins")) return ids;
  for (const auto& plugin : (*listed)["plugins"])
    if (plugin.value("enabled", false)) ids.insert(plugin.value("id", ""));
  return ids;
}

// A fresh file has no allow-list, which lets every bundled plug-in load (the
// AI providers among them): the repair must not shut any of them out.
TEST_F(RealConfig, the_memory_repair_keeps_every_plugin_that_loaded_before) {
  auto before = enabled_plugins();
  ASSERT_FALSE(before.empty());

  auto repaired = test::run_test_host({request(1, "repair_memory_plugin_config")});
  ASSERT_TRUE(repaired[1].contains("value")) << repaired[1];

  auto after = enabled_plugins();
  EXPECT_TRUE(std::ranges::includes(after, before))
      << fmt::format("before: {}\nafter: {}", fmt::join(before, ", "), fmt::join(after, ", "));
  EXPECT_TRUE(after.contains("memory-core")) << fmt::format("{}", fmt::join(after, ", "));
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["plugins"]["slots"]["memory"], "memory-core") << file.dump(2);
  auto verdict =
      commands::run_openclaw_json({"config", "validate", "--json"}, std::chrono::seconds(120));
  ASSERT_TRUE(verdict.has_value()) << verdict.error() << "\n" << file.dump(2);
  EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump();
}

}  // namespace
}  // namespace qm
