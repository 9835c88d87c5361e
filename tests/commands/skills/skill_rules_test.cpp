// Skill ids, the classification of what OpenClaw reports, and the skills'
// places in openclaw.json and the hidden list.
#include <gtest/gtest.h>

#include "commands/skills/skill_rules.h"
#include "support/temp_home.h"

namespace qm::commands::skills {
namespace {

// Skipped characters at either end give no dash: "  __Web.Search 2__ " loses its outer spaces and
// underscores, and the dot and the inner space become one dash each, so web-search-2.
TEST(SkillRules, slugs_keep_ascii_letters_and_digits_and_fold_every_other_run_into_one_dash) {
  // Text without a single ASCII letter or digit gives an empty slug, so an empty result means "no
  // id" and must not be stored as one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Skill", "my-skill"},
      {"  __Web.Search 2__ ", "web-search-2"},
      {"web-search", "web-search"},
      {"天气", ""},
      {"天气bot", "bot"},
      {"a天b", "a-b"},
      {"", ""},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(skill_slug(text), slug) << text;
}

TEST(SkillRules, reported_sources_give_their_class_and_install_mode) {
  struct Case {
    std::string source;
    bool bundled;
    std::optional<std::string_view> path;
    std::string klass;
    std::optional<std::string> mode;
  };
  // The bundled flag outranks the source text, so even "anything" is builtin. " OpenClaw-Extra "
  // shows that the source is compared trimmed and without regard to case. A drive path or a file
  // URL makes the mode local with no source at all, while a web address, a blank path or a bare
  // "~" gives no mode.
  const std::vector<Case> cases = {
      {"anything", true, std::nullopt, "builtin", "bundled"},
      {" OpenClaw-Extra ", false, std::nullopt, "builtin", std::nullopt},
      {"openclaw-bundled", false, std::nullopt, "builtin", std::nullopt},
      {"my-bundled-set", false, std::nullopt, "builtin", std::nullopt},
      {"openclaw-workspace", false, std::nullopt, "official", "local"},
      {"Official", false, std::nullopt, "official", std::nullopt},
      {"clawhub", false, "https://clawhub.ai/x", "community", std::nullopt},
      {"agents-skills-personal", false, "~/skills", "custom", "local"},
      {"", false, "C:\\skills\\x", "custom", "local"},
      {"", false, "file:///x", "custom", "local"},
      {"", false, "~", "custom", std::nullopt},
      {"", false, "  ", "custom", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The class is worked out without the path, so the rows with an empty source are custom
    // whatever their path says.
    EXPECT_EQ(skill_source_class(c.source, c.bundled), c.klass);
    EXPECT_EQ(skill_install_mode(c.source, c.bundled, c.path), c.mode);
  }
}

TEST(SkillRules, plugin_references_are_removed_by_exact_id_from_every_plugin_place) {
  // The id stands in every plug-in place, twice in the allow list, next to a "Tool" that differs
  // only in case and a skill entry of the same id that has to survive.
  auto document = Json::parse(R"({"plugins":{
      "entries":{"tool":{"enabled":true},"other":{}},
      "installs":{"tool":{"source":"npm"}},
      "allow":["tool","Tool","other","tool"],
      "deny":["tool"],
      "slots":{"memory":"tool","contextEngine":"other"}},
    "skills":{"entries":{"tool":{"enabled":false}}}})");
  EXPECT_TRUE(is_configured_plugin_skill(document, "tool"));
  EXPECT_FALSE(is_configured_plugin_skill(document, "TOOL"));
  EXPECT_TRUE(remove_skill_plugin_refs(document, "tool"));
  // Emptied containers stay as {} or [], but a slot that named the id loses its whole key.
  EXPECT_EQ(document, Json::parse(R"({"plugins":{
      "entries":{"other":{}},
      "installs":{},
      "allow":["Tool","other"],
      "deny":[],
      "slots":{"contextEngine":"other"}},
    "skills":{"entries":{"tool":{"enabled":false}}}})"));
  // The result says whether anything was removed, so a second pass returns false.
  EXPECT_FALSE(remove_skill_plugin_refs(document, "tool"));
  EXPECT_FALSE(is_configured_plugin_skill(document, "tool"));

  // OpenClaw reads an empty allow list as "load every plug-in".
  auto restricted = Json::parse(R"({"plugins":{"allow":["tool"],"entries":{"tool":{}}}})");
  // True comes from the removed entry alone; the allow list keeps its only id because dropping it
  // would leave the list empty.
  EXPECT_TRUE(remove_skill_plugin_refs(restricted, "tool"));
  EXPECT_EQ(restricted, Json::parse(R"({"plugins":{"allow":["tool"],"entries":{}}})"));
  // A place in the allow list is enough, without an entry or an install record.
  EXPECT_TRUE(is_configured_plugin_skill(Json::parse(R"({"plugins":{"allow":["x"]}})"), "x"));
  EXPECT_TRUE(remove_skill_entry(document, "tool"));
  EXPECT_FALSE(remove_skill_entry(document, "tool"));

  // Places of another type are left alone, never replaced.
  auto odd = Json::parse(R"({"plugins":{"entries":[],"allow":"tool"},"skills":"x"})");
  auto before = odd;
  EXPECT_FALSE(remove_skill_plugin_refs(odd, "tool"));
  EXPECT_FALSE(remove_skill_entry(odd, "tool"));
  EXPECT_EQ(odd, before);
  EXPECT_EQ(ensure_skill_entries(odd).error(), "skills 配置格式无效");
}

TEST(SkillRules, the_hidden_list_holds_slugs_once_and_unhiding_drops_every_spelling) {
  test::TempHome temp;
  temp.write(temp.settings_path(),
             R"({"skills":{"hiddenSkillIds":["Web Search",3,"other"]},"preventSleep":{}})");
  // Reading turns each text into its slug and passes over the number 3.
  EXPECT_EQ(hidden_skill_slugs(test::read_json(temp.settings_path())),
            (std::set<std::string>{"web-search", "other"}));
  ASSERT_TRUE(set_skill_hidden("WEB_SEARCH", true));
  ASSERT_TRUE(set_skill_hidden("web-search", true));
  // Hiding drops the old spelling "Web Search" and appends the slug once at the end. The number
  // and the unrelated settings are carried through unchanged.
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"skills":{"hiddenSkillIds":[3,"other","web-search"]},
                            "preventSleep":{}})"));
  ASSERT_TRUE(set_skill_hidden("Web Search", false));
  ASSERT_TRUE(set_skill_hidden("天气", true));  // no slug: nothing to store
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"],
            Json::parse(R"([3,"other"])"));

  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":"x"}})");
  // A hidden list of the wrong type is replaced by a fresh array, unlike the places in
  // openclaw.json, which are refused.
  ASSERT_TRUE(set_skill_hidden("a", true));
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"],
            Json::parse(R"(["a"])"));
}

}  // namespace
}  // namespace qm::commands::skills
