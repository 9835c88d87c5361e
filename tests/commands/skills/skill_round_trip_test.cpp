// The skill commands against configurations as users write them: a save of
// what the page shows, and a local skill installed and removed again, leave
// the meaning of openclaw.json as it was; skills named like plug-ins never
// switch the plug-ins; the listing names the owning agent where the release
// asks for one.
#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_removal.h"
#include "commands/skills/skill_rules.h"
#include "commands/skills/skill_settings.h"
#include "support/openclaw_answers.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// Comments, unquoted keys, trailing commas, settings OpenClaw has and the
// manager does not model, `${VAR}` references, and a restricted plug-in list
// in which `slack`, `openai`, `memory-core` and `github` are plug-ins.
constexpr std::string_view kUsersConfig = R"(// my OpenClaw
{
  agents: { defaults: { model: { primary: "openai/gpt-5.4" } } },
  skills: {
    entries: {
      // no `enabled`, no `config`: OpenClaw runs it with these
      "brave-search": { apiKey: "${BRAVE_API_KEY}", env: { BRAVE_REGION: "eu" } },
      weather: { enabled: false, config: { units: "metric", days: 3 } },
      slack: { enabled: true },
    },
    load: { extraDirs: ["~/my-skills"], watch: true },
    install: { nodeManager: "pnpm" },
  },
  plugins: {
    allow: ["openai", "slack", "memory-core", "github", "telegram"],
    entries: {
      openai: { enabled: true },
      slack: { enabled: true, config: { mode: "socket" } },
      github: { enabled: true },
      telegram: { enabled: true },
    },
    slots: { memory: "memory-core" },
  },
  channels: { telegram: { enabled: true, botToken: "${TELEGRAM_BOT_TOKEN}" } },
}
)";

// What the fake OpenClaw reports: the skills of the file, its plug-ins, and
// the one name among the plug-in places it has never heard of.
Json users_openclaw() {
  auto skills = Json::parse(R"({"skills":[
      {"name":"brave-search","source":"openclaw-managed"},
      {"name":"weather","source":"openclaw-workspace","disabled":true},
      {"name":"slack","source":"openclaw-bundled","bundled":true},
      {"name":"github","source":"openclaw-bundled","bundled":true}]})");
  auto plugins = Json::parse(R"({"plugins":[{"id":"openai"},{"id":"slack"},
      {"id":"memory-core"},{"id":"github"},{"id":"telegram"}]})");
  return {{"rules",
           {{{"args", {"skills", "list", "--json"}}, {"stdout", skills.dump()}},
            {{"args", {"plugins", "list", "--json"}}, {"stdout", plugins.dump()}},
            {{"args", {"config", "validate", "--json"}},
             {"stdout", test::validation_calling_stale({"my-tool"})}}}}};
}

class SkillRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.install_managed_fake();
    temp.use_scenario(users_openclaw());
    forget_reported_plugin_ids_for_tests();
    temp.write(temp.config_path(), std::string(kUsersConfig));
  }

  static Json stored() {
    auto document = config::load_openclaw_config();
    EXPECT_TRUE(document) << document.error();
    return document ? *document : Json();
  }

  test::TempHome temp;
  test::RecordedRefreshes refreshes;
};

TEST_F(SkillRoundTrip, saving_what_the_page_shows_changes_nothing_in_the_file) {
  auto before = stored();
  auto answer = get_skills_list();
  ASSERT_TRUE(answer) << answer.error();
  const auto& listed = answer->skills;
  for (std::string id : {"brave-search", "weather", "slack", "github"}) {
    SCOPED_TRACE(id);
    auto item = std::ranges::find(listed, id, &SkillListItem::id);
    ASSERT_NE(item, listed.end());
    SkillConfigArgs shown{.skill_id = id,
                          .enabled = item->enabled,
                          .install_mode = item->install_mode,
                          .package_name = item->package_name};
    for (const auto& [key, value] : item->config_values.items()) shown.config[key] = value;
    auto saved = save_skill_config(shown);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(stored(), before);
  // A `${VAR}` reference is the user's variable, not a secret to copy.
  EXPECT_FALSE(fs::exists(temp.state / "env"));
}

TEST_F(SkillRoundTrip, a_local_skill_named_like_a_plugin_comes_and_goes_without_touching_it) {
  struct Case {
    std::string name;
    // Makes the source below the folder; answers the path to install.
    std::function<fs::path(const test::TempHome&)> source;
    std::string id;
    // Plug-in references under the id that are only an older install's.
    std::string leftover_config;
  };
  auto folder = [](std::string name) {
    return [name](const test::TempHome& temp) {
      temp.write(temp.root / "src" / name / "SKILL.md", "---\nname: " + name + "\n---\n");
      return temp.root / "src" / name;
    };
  };
  const std::vector<Case> cases = {
      {"a folder named like a bundled provider", folder("openai"), "openai", ""},
      {"a folder named like the memory slot's plug-in", folder("memory-core"), "memory-core", ""},
      {"a folder named like 2026.9's github plug-in and skill", folder("github"), "github", ""},
      {"an archive named like the Slack channel's plug-in",
       [](const test::TempHome& temp) {
         return test::write_zip(temp.root / "slack.zip",
                                {{.name = "slack/SKILL.md", .data = "---\nname: slack\n---\n"}});
       },
       "slack", ""},
      {"an archive whose name is a plug-in's, holding another skill",
       [](const test::TempHome& temp) {
         return test::write_zip(temp.root / "telegram.zip",
                                {{.name = "notes/SKILL.md", .data = "---\nname: notes\n---\n"}});
       },
       "notes", ""},
      {"an older install's plug-in settings under the skill's own id", folder("my-tool"), "my-tool",
       R"({"plugins":{"allow":["openai","slack","memory-core","github","telegram","my-tool"],
                      "entries":{"my-tool":{"enabled":true,"config":{"k":"v"}}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write(temp.config_path(), std::string(kUsersConfig));
    auto expected = stored();
    if (!c.leftover_config.empty()) {
      auto with_leftover = stored();
      with_leftover.merge_patch(Json::parse(c.leftover_config));
      temp.write(temp.config_path(), with_leftover.dump());
    }

    auto installed = install_custom_skill(path_text(c.source(temp)), "local");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, "本地技能安装成功: " + c.id);
    EXPECT_EQ(stored(), expected);
    auto listed = get_skills_list();
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(uninstall_skill(c.id, std::nullopt), "本地技能 " + c.id + " 已移除");
    EXPECT_EQ(stored(), expected);
  }
}

// 2026.9 refuses skill commands for two or more agents without an owner; the
// default agent is named then, in either roster form, and from then on at once.
TEST(SkillListAgents, a_release_that_asks_for_the_agent_gets_the_default_one) {
  const std::vector<std::pair<std::string, std::string>> rosters = {
      {"agents.list", R"({agents:{list:[{id:"main"},{id:"work",default:true}]}})"},
      {"agents.entries", R"({agents:{defaults:{systemAgent:{agentId:"work"}},
                                     entries:{main:{},work:{}}}})"},
  };
  for (const auto& [form, config] : rosters) {
    SCOPED_TRACE(form);
    test::TempHome temp;
    temp.install_managed_fake();
    // Each case its own release, since the release that asked is remembered.
    auto refusal = Json::parse(R"({"ok":false,"error":{"type":"cli_error","message":
        "Multiple agents are configured, but the skills command has no explicit owner. Pass --agent <id>."}})");
    auto skills = Json::parse(R"({"skills":[{"name":"weather","bundled":true}]})");
    temp.use_scenario(
        {{"rules",
          {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.9.6 (" + form + ")"}},
           {{"args", {"skills", "list", "--json", "--agent=work"}}, {"stdout", skills.dump()}},
           {{"args", {"skills", "list", "--json"}}, {"stdout", refusal.dump()}, {"exit", 1}},
           {{"args", {"skills", "info", "--json", "--agent=work", "--", "weather"}},
            {"stdout", R"({"name":"weather","source":"openclaw-bundled"})"}},
           {{"args", {"skills", "info"}}, {"stdout", refusal.dump()}, {"exit", 1}}}}});
    temp.write(temp.config_path(), config);

    for (int listing = 0; listing < 2; ++listing) {
      auto listed = get_skills_list();
      ASSERT_TRUE(listed) << listed.error();
      EXPECT_EQ(listed->openclaw_error, std::nullopt);
      ASSERT_EQ(listed->skills.size(), 1u);
      EXPECT_EQ(listed->skills.front().id, "weather");
    }
    auto info = openclaw_skill_info("weather");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("source", ""), "openclaw-bundled");
    std::vector<Json> runs;
    for (const auto& record : temp.records())
      if (record["argv"][0] == "skills" && record["argv"][1] == "list")
        runs.push_back(record["argv"]);
    EXPECT_EQ(runs,
              (std::vector<Json>{Json::parse(R"(["skills","list","--json"])"),
                                 Json::parse(R"(["skills","list","--json","--agent=work"])"),
                                 Json::parse(R"(["skills","list","--json","--agent=work"])")}));
  }
}

}  // namespace
}  // namespace qm::commands::skills
