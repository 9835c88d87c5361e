// Saving a skill's switch and settings: the local road, the plug-in and
// skill-entry roads of openclaw.json, and the env-file mirror of secrets.
#include <gtest/gtest.h>

#include "commands/config/store/config_write_lock.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_settings.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::skills {
namespace {

// Builds a save request. With mode and package left out, the road depends on the id and on what
// the document already holds.
SkillConfigArgs args_for(std::string id, bool enabled, Json config = Json::object(),
                         std::optional<std::string> mode = std::nullopt,
                         std::optional<std::string> package = std::nullopt) {
  SkillConfigArgs args{.skill_id = std::move(id), .enabled = enabled};
  // A test that passes {} hands over a null Json, whose items() yields nothing, so args.config
  // keeps its default.
  for (const auto& [key, value] : config.items()) args.config[key] = value;
  args.install_mode = std::move(mode);
  args.package_name = std::move(package);
  return args;
}

// The plug-in road is taken for the exact mode "npm", for a package name, or for an id already in
// plugins.allow. Mode "bundled" outranks that list, as the slack case shows. Everything else ends
// in skills.entries.
TEST(SkillSettingsRules, each_road_writes_its_entry_and_plugins_allow_is_never_created) {
  struct Case {
    std::string name;
    std::string before;
    SkillConfigArgs args;
    // The whole document is expected here, so members that a save must not touch are checked too.
    std::string after;
    // The caller found no plug-in of the id's name.
    bool leftovers = false;
  };
  // A save replaces config whole: {"b":1,"c":2} saved with {"b":1,"d":3} becomes {"b":1,"d":3},
  // while the sibling "hooks" stays. A skill entry without config is different: brave's apiKey and
  // env go back to where they stood, "gone" was not sent and disappears, and the new "region" goes
  // into a new config.
  const std::vector<Case> cases = {
      {"a plug-in without an allow list keeps every plug-in loading", R"({})",
       args_for("voice", true, {{"a", 1}}, "npm"),
       R"({"plugins":{"entries":{"voice":{"enabled":true,"config":{"a":1}}}}})"},
      {"a skill that comes with OpenClaw is switched by its skill entry", R"({})",
       args_for("1password", false, {}, "bundled"),
       R"({"skills":{"entries":{"1password":{"enabled":false,"config":{}}}}})"},
      {"an existing allow list gains the id once; the entry keeps its other keys",
       R"({"plugins":{"allow":["openai","voice"],
                      "entries":{"voice":{"enabled":false,"hooks":{"a":1},"config":{"b":1,"c":2}}}}})",
       args_for("voice", true, {{"b", 1}, {"d", 3}}, "npm"),
       R"({"plugins":{"allow":["openai","voice"],
                      "entries":{"voice":{"enabled":true,"hooks":{"a":1},"config":{"b":1,"d":3}}}}})"},
      {"2026.5's skill `slack` is no Slack plug-in, even where the plug-in is listed",
       R"({"plugins":{"allow":["slack"],"entries":{"slack":{"enabled":true}}}})",
       args_for("slack", false, {}, "bundled"),
       R"({"plugins":{"allow":["slack"],"entries":{"slack":{"enabled":true}}},
           "skills":{"entries":{"slack":{"enabled":false,"config":{}}}}})"},
      {"an entry without config gets its own members back and new values in config",
       R"({"skills":{"entries":{"brave":{"apiKey":"${BRAVE_KEY}","env":{"A":"1"},"gone":1}}}})",
       args_for("brave", false, {{"apiKey", "${OTHER}"}, {"env", {{"A", "1"}}}, {"region", "eu"}}),
       R"({"skills":{"entries":{"brave":{"enabled":false,"apiKey":"${OTHER}","env":{"A":"1"},
                                         "config":{"region":"eu"}}}}})"},
      {"a package name makes a plug-in and a new id joins the list",
       R"({"plugins":{"allow":["openai"]}})", args_for("x", true, {}, std::nullopt, " @s/x "),
       R"({"plugins":{"allow":["openai","x"],"entries":{"x":{"enabled":true,"config":{}}}}})"},
      {"switching a plug-in off drops every copy of its id but keeps its entry",
       R"({"plugins":{"allow":["voice","openai","voice"]}})", args_for("voice", false, {}, "npm"),
       R"({"plugins":{"allow":["openai"],"entries":{"voice":{"enabled":false,"config":{}}}}})"},
      {"an empty allow list stays empty, since OpenClaw reads it as no list",
       R"({"plugins":{"allow":[]}})", args_for("voice", true, {}, "npm"),
       R"({"plugins":{"allow":[],"entries":{"voice":{"enabled":true,"config":{}}}}})"},
      {"switching off the only listed plug-in keeps the list rather than empty it",
       R"({"plugins":{"allow":["voice","voice"]}})", args_for("voice", false, {}, "npm"),
       R"({"plugins":{"allow":["voice","voice"],
                      "entries":{"voice":{"enabled":false,"config":{}}}}})"},
      {"an id already in plugins.allow stays a plug-in", R"({"plugins":{"allow":["voice"]}})",
       args_for("voice", true),
       R"({"plugins":{"allow":["voice"],"entries":{"voice":{"enabled":true,"config":{}}}}})"},
      {"an install mode in other letters is no plug-in; its leftover references go",
       R"({"plugins":{"installs":{"web-search":{}},
                      "deny":["web-search"],"slots":{"memory":"web-search"}}})",
       args_for("web-search", true, {{"apiKey", "k"}}, " NPM"),
       R"({"plugins":{"installs":{},"deny":[],"slots":{}},
           "skills":{"entries":{"web-search":{"enabled":true,"config":{"apiKey":"k"}}}}})",
       true},
      {"references of a plug-in that OpenClaw has stay",
       R"({"plugins":{"deny":["github"],"slots":{"memory":"github"}}})",
       args_for("github", false, {}, "local"),
       R"({"plugins":{"deny":["github"],"slots":{"memory":"github"}},
           "skills":{"entries":{"github":{"enabled":false,"config":{}}}}})"},
      {"a skill switched on without settings needs no entry to run", R"({"tools":{}})",
       args_for("github", true, {}, "bundled"), R"({"tools":{}})"},
  };
  // Each case starts from its own parsed document, so no case sees what another one wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Json::parse(c.before);
    // With leftovers set, the skill road also clears the id from installs, deny and slots. Without
    // it they stay, as in the github case, because they may belong to a real plug-in.
    ASSERT_TRUE(put_skill_settings(document, c.args, c.leftovers));
    // Both sides are compared as parsed JSON, so spacing and key order in the case texts do not
    // matter.
    EXPECT_EQ(document, Json::parse(c.after));
  }
  // A plug-in place of the wrong type makes the save fail before anything is written; the document
  // must come back exactly as it was.
  for (auto odd : {R"({"plugins":{"entries":[]}})", R"({"plugins":"x"})"}) {
    auto document = Json::parse(odd);
    EXPECT_FALSE(put_skill_settings(document, args_for("voice", true, {}, "npm"))) << odd;
    EXPECT_EQ(document, Json::parse(odd));
  }
  // The skill road checks its own place and names it in the error.
  auto odd = Json::parse(R"({"skills":{"entries":"x"}})");
  EXPECT_EQ(put_skill_settings(odd, args_for("s", false)).error(), "skills.entries 配置格式无效");
}

TEST(SkillSettingsRules, only_safe_names_and_values_of_secret_like_settings_become_env_lines) {
  // Three outcomes are mixed here. A fitting name with a plain text value becomes a line, even
  // when the value is empty. A fitting name whose line could not be written plainly is reported as
  // skipped. The rest is passed over without a word: "apikey", "secret" and "password" do not fit
  // the name pattern, 5 is no text, and "${BRAVE_API_KEY}" is only a reference to another
  // variable.
  auto env = skill_env_lines(args_for("web-search", true,
                                      {{"apiKey", "k"},
                                       {"token", ""},
                                       {"clientSecret", "s"},
                                       {"accessToken", "a\nB=1"},
                                       {"quotedKey", "x\"y"},
                                       {"api-Key", "v"},
                                       {"apikey", "no"},
                                       {"secret", "no"},
                                       {"password", "no"},
                                       {"numberKey", 5},
                                       {"braveKey", "${BRAVE_API_KEY}"}}));
  EXPECT_EQ(env.lines, (std::vector<std::pair<std::string, std::string>>{
                           {"OPENCLAW_SKILL_WEB_SEARCH_APIKEY", "k"},
                           {"OPENCLAW_SKILL_WEB_SEARCH_CLIENTSECRET", "s"},
                           {"OPENCLAW_SKILL_WEB_SEARCH_TOKEN", ""}}));
  // The line break in accessToken would start a second line in the env file, the quote in
  // quotedKey would end the value early, and the dash in api-Key is not allowed in a variable
  // name.
  EXPECT_EQ(env.skipped, (std::vector<std::string>{"OPENCLAW_SKILL_WEB_SEARCH_ACCESSTOKEN",
                                                   "OPENCLAW_SKILL_WEB_SEARCH_API-KEY",
                                                   "OPENCLAW_SKILL_WEB_SEARCH_QUOTEDKEY"}));
  // Upper-casing beyond ASCII still has to give a plain name.
  EXPECT_EQ(skill_env_lines(args_for("wetter-ä", true, {{"apiKey", "k"}})).skipped,
            std::vector<std::string>{"OPENCLAW_SKILL_WETTER_Ä_APIKEY"});
}

// Gives each test its own home folder and a recorder in place of the real refresh, so a test can
// read which refreshes were asked for and decide how they end.
class SaveSkillConfig : public ::testing::Test {
 protected:
  // Declared before the recorder, so it is destroyed after it.
  test::TempHome temp;
  // The callback runs during the save itself, which is the only moment when a lock still held
  // could be noticed.
  test::RecordedRefreshes refresh{[](std::string_view) {
    EXPECT_FALSE(config::config_write_lock_held_here()) << "the refresh runs outside the lock";
  }};
};

TEST_F(SaveSkillConfig, a_skill_entry_and_its_env_line_are_saved_and_the_skill_shown_again) {
  // The openai entry is there to show that a save leaves other plug-ins alone and adds no allow
  // list.
  temp.write(temp.config_path(), R"({"plugins":{"entries":{"openai":{"enabled":true}}}})");
  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":["web-search"]}})");
  // The text has no final line break, so the save has to add one before its own export; otherwise
  // the two lines would run together.
  temp.write(temp.state / "env", "export OTHER=\"1\"");

  // No mode, no package and no allow list: this id takes the skill-entry road.
  auto saved = save_skill_config(args_for("web-search", true, {{"apiKey", "k"}}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "技能 web-search 配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path()),
            Json::parse(R"({"plugins":{"entries":{"openai":{"enabled":true}}},
                            "skills":{"entries":{"web-search":{"enabled":true,
                                                               "config":{"apiKey":"k"}}}}})"));
  EXPECT_EQ(test::read_text(temp.state / "env"),
            "export OTHER=\"1\"\nexport OPENCLAW_SKILL_WEB_SEARCH_APIKEY=\"k\"");
  // Saving takes the skill off the hidden list, and the emptied list stays as an array.
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"], Json::array());
  // One save asks for exactly one refresh.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"技能配置"});

  // A refused refresh is the answer; the settings stay saved.
  refresh.result = fail("Gateway 重启失败");
  // The refresh comes after the write and nothing is rolled back, so a caller must not read this
  // error as "nothing was saved".
  EXPECT_EQ(save_skill_config(args_for("web-search", false)).error(), "Gateway 重启失败");
  EXPECT_FALSE(test::read_json(temp.config_path())["skills"]["entries"]["web-search"]["enabled"]);
}

TEST_F(SaveSkillConfig, a_local_skill_keeps_its_settings_in_the_state_file_only) {
  // The allow list, and below it the npm mode and the package name, all point to the plug-in road;
  // the local registry has to win over the three of them.
  temp.write(temp.config_path(), R"({"plugins":{"allow":["tool"]}})");
  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":["tool"]}})");
  // The registry entry is what makes "tool" a local skill. The lock is a temporary that lives
  // until the end of this statement, so it covers the write and is gone before save_skill_config
  // runs.
  ASSERT_TRUE(write_local_skill_registry(
      config::lock_config_write(), {{"tool", {.id = "tool", .name = "Tool", .description = ""}}}));

  auto saved = save_skill_config(args_for("tool", true, {{"apiKey", "k"}}, "npm", "@x/tool"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "技能 tool 配置已保存");
  EXPECT_EQ(test::read_json(temp.state / "local-skill-state.json"),
            Json::parse(R"({"tool":{"enabled":true,"config":{"apiKey":"k"}}})"));
  // openclaw.json stays as it was, without even an entry for the skill.
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"plugins":{"allow":["tool"]}})"));
  // Unlike the skill-entry road, the local road does not take the skill off the hidden list.
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"],
            Json::parse(R"(["tool"])"));
  // apiKey would give an env line on the skill-entry road; here no env file is created.
  EXPECT_FALSE(std::filesystem::exists(temp.state / "env"));
  // No refresh is asked for, since openclaw.json did not change.
  EXPECT_TRUE(refresh.labels.empty());
}

}  // namespace
}  // namespace qm::commands::skills
