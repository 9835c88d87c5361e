// Skills installed and removed by the manager, as the real OpenClaw sees them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_removal.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm {
namespace {

class RealSkillInstall : public test::RealGatewayFixture {
 protected:
  // The answer line: {"id", "ok", "value" or "error"}.
  Json answer(const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  }

  bool listed(std::string_view name) {
    auto list = commands::cli::json_answer(commands::cli::run_openclaw(
        {.args = {"skills", "list", "--json"}, .limit = std::chrono::seconds(180)}));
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

// Local skills called like plug-ins (a folder `openai`, an archive
// `memory-core.zip`, an archive `browser.zip` holding another skill) leave a
// restricted plug-in list, the memory slot and the plug-ins' settings as they
// were: the release loads the same plug-ins, accepts the file, and after the
// removal the file means what it meant before.
TEST_F(RealSkillInstall, local_skills_named_like_plugins_leave_the_plugins_loading) {
  auto config = test::read_json(temp_->config_path());
  config["plugins"] = Json::parse(R"({
      "allow":["openai","memory-core","browser","anthropic"],
      "entries":{"openai":{"enabled":true},"browser":{"enabled":true}},
      "slots":{"memory":"memory-core"}})");
  // As the manager's first save leaves a restricted list where the release
  // knows `plugins.bundledDiscovery` (2026.5.7): the installs that change the
  // file bring nothing else into it.
  if (commands::config::openclaw_schema_has_key({"plugins", "bundledDiscovery"}).value_or(false))
    config["plugins"]["bundledDiscovery"] = "compat";
  temp_->write(temp_->config_path(), config.dump(2));
  ASSERT_TRUE(commands::config::load_openclaw_config().has_value());
  auto before = test::unhurried([] { return test::enabled_openclaw_plugins(); });
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_TRUE(before->contains("openai"));
  auto stored = [&] { return test::read_json(temp_->config_path()); };
  auto meant = stored();

  auto folder =
      temp_->write(temp_->root / "src" / "openai" / "SKILL.md", "---\nname: openai\n---\n")
          .parent_path();
  auto memory =
      test::write_zip(temp_->root / "memory-core.zip",
                      {{.name = "memory-core/SKILL.md", .data = "---\nname: memory-core\n---\n"}});
  auto browser = test::write_zip(temp_->root / "browser.zip",
                                 {{.name = "notes/SKILL.md", .data = "---\nname: notes\n---\n"}});
  for (const auto& [source, id] : {std::pair{folder, "openai"}, std::pair{memory, "memory-core"},
                                   std::pair{browser, "notes"}}) {
    // In this process, which asks OpenClaw for its plug-ins once.
    auto installed = commands::skills::install_custom_skill(source.string(), "local");
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, std::string("本地技能安装成功: ") + id);
  }
  auto listed = test::unhurried([] { return commands::skills::get_skills_list(); });
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->openclaw_error, std::nullopt);
  EXPECT_EQ(stored(), meant);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");
  auto after = test::unhurried([] { return test::enabled_openclaw_plugins(); });
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(*after, *before);

  for (auto id : {"openai", "memory-core", "notes"}) {
    EXPECT_EQ(commands::skills::uninstall_skill(id, std::nullopt),
              fmt::format("本地技能 {} 已移除", id));
  }
  EXPECT_EQ(stored(), meant);
}

// The Slack channel's settings wait for its package on 2026.9 (which no
// longer brings it) and belong to the bundled plug-in on 2026.5: a local
// skill `slack` leaves them either way. `old-tool` is a name neither release
// knows: 2026.9 calls its settings stale and they go with the installation;
// 2026.5 says nothing of them and the manager never wrote them, so they stay.
TEST_F(RealSkillInstall, a_local_skill_slack_leaves_the_slack_plugin_and_clears_only_stale_ids) {
  auto config = test::read_json(temp_->config_path());
  config["plugins"] = Json::parse(R"({
      "allow":["slack","memory-core","openai","old-tool"],
      "entries":{"slack":{"enabled":true},"old-tool":{"enabled":true}}})");
  temp_->write(temp_->config_path(), config.dump(2));
  ASSERT_TRUE(commands::config::load_openclaw_config().has_value());
  auto stored = [&] { return test::read_json(temp_->config_path()); };
  auto expected = stored();
  if (test::real_openclaw_version() != "2026.5.7") {
    expected["plugins"]["allow"] = Json::parse(R"(["slack","memory-core","openai"])");
    expected["plugins"]["entries"].erase("old-tool");
  }
  auto package = temp_->root / "pack";
  temp_->write(package / "slack" / "SKILL.md", "---\nname: slack\n---\n");
  temp_->write(package / "old-tool" / "SKILL.md", "---\nname: old-tool\n---\n");

  auto installed = commands::skills::install_custom_skill(package.string(), "local");
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, "本地技能安装成功: old-tool, slack");
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");

  EXPECT_EQ(commands::skills::uninstall_skill("slack", std::nullopt), "本地技能 slack 已移除");
  EXPECT_EQ(stored(), expected);
}

}  // namespace
}  // namespace qm
