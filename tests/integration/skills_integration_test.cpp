// The skill list and the skill switches, judged by the real OpenClaw: the
// list merges what the release reports, and what a switch writes is what the
// release follows, without shutting out any plug-in that loaded before.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_settings.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

using commands::skills::SkillListItem;

// Runs the skill commands against a gateway fixture's real OpenClaw and checks their answers, the
// files they write and what the program itself then reports. The first and last tests prepare a
// skill folder or the agents section and then read the merged list. The middle one records the
// loaded plug-ins, saves three switches, and compares config, env file and plug-ins afterwards.
// The order matters there: the plug-in baseline must precede the first save, and OpenClaw's own
// listing must follow the last.
class RealSkills : public test::RealGatewayFixture {
 protected:
  static Json openclaw(std::vector<std::string> args) {
    // A failed run is recorded without stopping the test, and the caller gets a null Json, so it
    // must cope with a listing that has no skills.
    auto answer = commands::cli::json_answer(
        commands::cli::run_openclaw({.args = args, .limit = std::chrono::seconds(180)}));
    EXPECT_TRUE(answer.has_value())
        << fmt::format("{}", fmt::join(args, " ")) << ": " << answer.error();
    return answer.value_or(Json());
  }

  // A row of the listing itself, not of a copy.
  static const Json* reported(const Json& listed, std::string_view name) {
    // The listing is const, where indexing a missing key is not allowed; a null Json from a failed
    // run also ends here.
    if (!listed.contains("skills")) return nullptr;
    for (const auto& row : listed["skills"])
      if (row.value("name", "") == name) return &row;
    return nullptr;
  }
};

// The pointer leads into the vector, so it holds only while that vector lives unchanged. Only the
// first match is returned, so duplicates go unnoticed here.
const SkillListItem* find(const std::vector<SkillListItem>& items, std::string_view id) {
  auto found = std::ranges::find(items, id, &SkillListItem::id);
  return found == items.end() ? nullptr : &*found;
}

TEST_F(RealSkills, the_list_merges_the_skills_openclaw_reports_with_a_registered_local_skill) {
  temp_->write(temp_->state / "skills" / "tool" / "SKILL.md",
               "---\nname: tool\ndescription: A local tool.\n---\n\n# Tool\n");
  // The registry's description is left empty, so the text expected below cannot have come from
  // this row.
  ASSERT_TRUE(commands::skills::write_local_skill_registry(
      commands::config::lock_config_write(),
      {{"tool",
        {.id = "tool",
         .name = "Tool",
         .description = "",
         .source_path = path_text(temp_->state / "skills" / "tool")}}}));

  auto answer = commands::skills::get_skills_list();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // An answer can hold a value and still carry an OpenClaw error, so success alone does not show
  // that both sources were read.
  EXPECT_EQ(answer->openclaw_error, std::nullopt);
  const auto& listed = answer->skills;
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& item : listed) all.push_back(item.id);
    return fmt::format("{}", fmt::join(all, ", "));
  };
  // OpenClaw reads the managed folder and reports the skill: it is merged
  // into the registry's row, which keeps its id and category.
  const auto* tool = find(listed, "tool");
  ASSERT_NE(tool, nullptr) << names();
  EXPECT_EQ(tool->install_mode, "local");
  EXPECT_EQ(tool->category, "本地技能");
  EXPECT_EQ(tool->description, "A local tool.");
  // Registry and OpenClaw both know this id; a failed merge would leave two rows, which find would
  // not reveal.
  EXPECT_EQ(std::ranges::count(listed, std::string("tool"), &SkillListItem::id), 1);

  const auto* bundled = find(listed, "1password");
  ASSERT_NE(bundled, nullptr) << names();
  EXPECT_EQ(bundled->source, "builtin");
  EXPECT_EQ(bundled->install_mode, "bundled");
  if (test::real_openclaw_version() == "2026.9.6") {
    // From the package's custodian-skills folder.
    const auto* custodian = find(listed, "add-model-provider");
    ASSERT_NE(custodian, nullptr) << names();
    EXPECT_EQ(custodian->source, "builtin");
  }
  EXPECT_GT(listed.size(), 40u) << names();
}

TEST_F(RealSkills, switches_and_settings_are_followed_by_openclaw_and_keep_every_plugin_loading) {
  // Taken before any save, since it is what the later plug-in list is measured against.
  auto before = test::enabled_openclaw_plugins();
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_FALSE(before->empty());

  using commands::skills::save_skill_config;
  auto saved =
      save_skill_config({.skill_id = "1password", .enabled = false, .install_mode = "bundled"});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  saved =
      save_skill_config({.skill_id = "web-search", .enabled = true, .config = {{"apiKey", "k"}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, "技能 web-search 配置已保存");
  // With install mode "npm" the switch lands under plugins.entries, whereas web-search above,
  // saved without a mode, lands under skills.entries.
  saved = save_skill_config({.skill_id = "browser", .enabled = true, .install_mode = "npm"});
  ASSERT_TRUE(saved.has_value()) << saved.error();

  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["skills"]["entries"]["web-search"],
            Json::parse(R"({"enabled":true,"config":{"apiKey":"k"}})"));
  EXPECT_EQ(file["plugins"]["entries"]["browser"], Json::parse(R"({"enabled":true,"config":{}})"));
  // An allow list would switch off every plug-in it does not name, so enabling browser must not
  // create one.
  EXPECT_FALSE(file["plugins"].contains("allow")) << file.dump(2);
  // The variable joins skill id and setting key in upper case, with the hyphen as an underscore:
  // web-search and apiKey give WEB_SEARCH_APIKEY after the prefix.
  EXPECT_NE(
      test::read_text(temp_->state / "env").find("export OPENCLAW_SKILL_WEB_SEARCH_APIKEY=\"k\""),
      std::string::npos);
  auto verdict = test::validate_openclaw_config();
  ASSERT_TRUE(verdict.has_value()) << verdict.error() << "\n" << file.dump(2);
  // The default is false, so a verdict lacking the field fails; missing warnings, below, count as
  // none.
  EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump() << "\n" << file.dump(2);
  EXPECT_EQ(verdict->value("warnings", Json::array()), Json::array()) << verdict->dump();

  auto after = test::enabled_openclaw_plugins();
  ASSERT_TRUE(after.has_value()) << after.error();
  // A subset test, not equality: the saves may add plug-ins but not lose one. It relies on both
  // ranges being sorted.
  EXPECT_TRUE(std::ranges::includes(*after, *before))
      << fmt::format("before: {}\nafter: {}", fmt::join(*before, ", "), fmt::join(*after, ", "));
  // Checked by name as well, because the subset test would pass if a provider had been absent from
  // the start.
  for (auto provider : {"openai", "anthropic", "ollama"})
    EXPECT_TRUE(after->contains(provider)) << provider;

  // The release switched the skill off as the page shows it.
  auto listed = openclaw({"skills", "list", "--json"});
  const auto* row = reported(listed, "1password");
  ASSERT_NE(row, nullptr);
  // Saved as enabled=false, reported as disabled=true; a row without the field fails.
  EXPECT_EQ(row->value("disabled", false), true) << row->dump();
}

// 2026.9 refuses to list skills for two agents without an owner; the list
// names the default agent then, and 2026.5 lists them as before.
TEST_F(RealSkills, the_list_answers_the_skills_when_two_agents_are_configured) {
  auto config = test::read_json(temp_->config_path());
  // Replaces the whole agents section in the shape each release reads: a map of entries with
  // explicit ownership, or a list with a default flag. Both name "work" rather than "main" as the
  // agent to fall back on.
  config["agents"] =
      test::real_openclaw_version() == "2026.9.6"
          ? Json::parse(R"({"ownership":"explicit","defaults":{"systemAgent":{"agentId":"work"}},
                            "entries":{"main":{},"work":{}}})")
          : Json::parse(R"({"list":[{"id":"main"},{"id":"work","default":true}]})");
  temp_->write(temp_->config_path(), config.dump(2));

  auto answer = test::unhurried([] { return commands::skills::get_skills_list(); });
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->openclaw_error, std::nullopt);
  const auto& listed = answer->skills;
  const auto* bundled = find(listed, "1password");
  ASSERT_NE(bundled, nullptr) << listed.size();
  EXPECT_EQ(bundled->install_mode, "bundled");
  EXPECT_GT(listed.size(), 40u);
}

}  // namespace
}  // namespace qm
