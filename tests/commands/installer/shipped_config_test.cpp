/*
 * Tests how configuration manifests are turned into path and value entries and applied through the
 * openclaw command. Files are read in turn and each entry becomes one "config set" call; the first
 * failure ends the run, which the fake's call records make visible.
 */
#include "commands/installer/shipped_config.h"

#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"

namespace qm::commands::installer {
namespace {

using ShippedConfig = InstallerTest;

TEST_F(ShippedConfig, manifest_forms_give_their_entries_and_skip_incomplete_ones) {
  const Json entry_a = {{"path", "a"}, {"value", 1}};
  const Json entry_b = {{"path", "b"}, {"value", nullptr}};
  // Null is a real value, so entry_b stays, while {"path": "c"} has no value at all and is
  // skipped. A plain object gives one entry per key in key order, so "a" precedes "b" here.
  const std::vector<std::pair<Json, std::vector<Json>>> cases{
      {Json::array({entry_a, entry_b}), {entry_a, entry_b}},
      {{{"entries", Json::array({entry_b, 7, {{"path", "c"}}, {{"path", 3}, {"value", 1}}})}},
       {entry_b}},
      {{{"b", nullptr}, {"a", 1}}, {entry_a, entry_b}},
      {"text", {}},
  };
  for (const auto& [manifest, expected] : cases)
    EXPECT_EQ(manifest_entries(manifest), expected) << manifest.dump();
}

TEST_F(ShippedConfig, unparsable_manifest_stops_before_the_next_one) {
  temp_home().install_managed_fake();
  temp_home().use_scenario({{"rules", Json::array()}});
  auto manifests = home() / "openclaw" / "config-manifests";
  temp_home().write(manifests / "openclaw-config.linux.json", "{broken");
  temp_home().write(manifests / "openclaw-config.json", R"({"a": 1})");
  auto applied = apply_config_manifests();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().starts_with("解析配置清单失败: ")) << applied.error();
  // The second manifest is valid, so the lack of calls shows that the broken one ended the run.
  EXPECT_TRUE(temp_home().records().empty());
}

TEST_F(ShippedConfig, failed_set_names_the_path_and_stops) {
  temp_home().install_managed_fake();
  temp_home().use_scenario(
      {{"rules", {{{"args", {"config", "set"}}, {"stderr", "invalid"}, {"exit", 1}}}}});
  temp_home().write(home() / "openclaw" / "config-manifests" / "openclaw-config.json",
                    R"([{"path": "a", "value": 1}, {"path": "b", "value": 2}])");
  auto applied = apply_config_manifests();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().starts_with("写入配置 a 失败: ")) << applied.error();
  // One call was made, for "a"; "b" was not tried after the failure.
  EXPECT_EQ(temp_home().records().size(), 1u);
}

}  // namespace
}  // namespace qm::commands::installer
