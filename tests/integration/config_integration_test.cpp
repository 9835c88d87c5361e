// openclaw.json as the page reads and saves it, judged by the real OpenClaw of
// setup-openclaw.sh: the file the manager leaves must be one the release accepts.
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

}  // namespace
}  // namespace qm
