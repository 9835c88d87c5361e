// Skills installed and removed by the manager, as the real OpenClaw sees them.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_json.h"
#include "commands/skills/skill_removal.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealSkillInstall : public test::RealGatewayFixture {
 protected:
  // The answer line: {"id", "ok", "value" or "error"}.
  Json answer(const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  }

  bool listed(std::string_view name) {
    auto list =
        commands::run_openclaw_json({"skills", "list", "--json"}, std::chrono::seconds(180));
    EXPECT_TRUE(list.has_value()) << list.error();
    if (!list) return false;
    for (const auto& skill : list->value("skills", Json::array()))
      if (skill.value("name", "") == name) return true;
    return false;
  }
};

TEST_F(RealSkillInstall, a_local_skill_folder_installed_by_the_manager_is_listed_by_openclaw) {
  auto folder =
      temp_
          ->write(temp_->root / "Quenlow Probe" / "SKILL.md",
                  "---\nname: quenlow-probe\ndescription: A probe skill for tests.\n---\n\n"
                  "# Probe\n\nSays hello.\n")
          .parent_path();
  auto installed =
      answer("install_custom_skill", {{"source", folder.string()}, {"sourceType", "local"}});
  EXPECT_EQ(installed.value("value", Json()), "本地技能安装成功: quenlow-probe") << installed;
  EXPECT_TRUE(listed("quenlow-probe"));
  // The release takes the name after "--".
  auto info = commands::skills::openclaw_skill_info("quenlow-probe");
  ASSERT_TRUE(info && info->is_object());
  EXPECT_EQ(info->value("name", ""), "quenlow-probe") << info->dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");

  auto removed = answer("uninstall_skill", {{"skillId", "quenlow-probe"}});
  EXPECT_EQ(removed.value("value", Json()), "本地技能 quenlow-probe 已移除") << removed;
  EXPECT_FALSE(listed("quenlow-probe"));
}

// Without --force the release would wait for a confirmation; with it, an
// unknown plug-in is a plain failure on both releases.
TEST_F(RealSkillInstall, an_unknown_plugin_uninstall_fails_without_waiting_for_a_confirmation) {
  auto failed =
      answer("uninstall_skill", {{"skillId", "quenlow-none"}, {"packageName", "quenlow-none"}});
  ASSERT_TRUE(failed.contains("error")) << failed;
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("卸载技能 quenlow-none 失败："))
      << failed;
}

}  // namespace
}  // namespace qm
