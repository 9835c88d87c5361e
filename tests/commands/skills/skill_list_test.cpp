// The merged skill list: local skills, what OpenClaw reports, the settings
// of openclaw.json and the hidden list.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/skills/skill_cli.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_plugin_names.h"
#include "support/openclaw_answers.h"
#include "support/temp_home.h"

namespace qm::commands::skills {
namespace {

// Returns the first item with the given id. The reference points into `items`, so the list must
// outlive it. An unknown id is recorded as a test failure but does not stop the test, which goes
// on with a placeholder.
const SkillListItem& item(const std::vector<SkillListItem>& items, std::string_view id) {
  // Static because the function returns a reference: a local placeholder would be gone when the
  // caller reads it.
  static const SkillListItem kMissing{.id = "<missing>"};
  for (const auto& each : items)
    if (each.id == id) return each;
  ADD_FAILURE() << "no item " << id;
  return kMissing;
}

// Keeps the order of the list, so comparing the result checks the sorting and the number of items
// along with the ids.
std::vector<std::string> ids(const std::vector<SkillListItem>& items) {
  std::vector<std::string> all;
  for (const auto& each : items) all.push_back(each.id);
  return all;
}

TEST(SkillList, a_local_skill_is_merged_with_the_row_that_names_it_and_keeps_its_id) {
  SkillListSources sources;
  // The empty description is to be filled from the report, while the name `WEB SEARCH` is the
  // local one and must win over the reported `Web Search`.
  sources.registry = {{"web-search",
                       {.id = "web-search",
                        .name = "WEB SEARCH",
                        .description = "",
                        .source_path = "/state/skills/web-search"}}};
  // The local state says off, but the matching row in the report does not say `disabled`, so the
  // merged skill is expected to be on: for a reported skill the report outweighs the stored
  // switch.
  sources.state = {{"web-search", {.enabled = false, .config = {{"apiKey", "k"}}}}};
  sources.schemas = {{"web-search", {{.key = "apiKey", .label = "Key", .field_type = "password"}}}};
  // The string and the row with a blank name must be passed over without disturbing the rows
  // around them. `Web Search` joins the local skill; `Deep Research` matches nothing and gets an
  // id made from its name.
  sources.reported = Json::parse(R"({"skills":[
      {"name":"Web Search","description":"reported","source":"openclaw-workspace",
       "emoji":"🔎","homepage":"https://x"},
      "not an object",
      {"name":"  "},
      {"name":"Deep Research","source":"clawhub","disabled":false}]})");

  auto items = merge_skill_list(sources);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"web-search", "deep-research"}));
  // The whole item is compared as JSON, so a field that has no value must still be present as
  // null, and an additional or missing key fails the test as well.
  OrderedJson local = item(items, "web-search");
  EXPECT_EQ(local, OrderedJson::parse(R"({
      "id":"web-search","name":"WEB SEARCH","description":"reported","icon":"🔎",
      "source":"official","version":null,"author":"Local Skill","package_name":null,
      "clawhub_slug":null,"install_mode":"local","installed":true,"enabled":true,
      "config_fields":[{"key":"apiKey","label":"Key","field_type":"password",
        "placeholder":null,"options":null,"required":false,"default_value":null,
        "help_text":null}],
      "config_values":{"apiKey":"k"},"docs_url":"/state/skills/web-search",
      "category":"本地技能"})"));
  // A skill without a local row shows the defaults: the puzzle icon, no author, no install mode
  // and no documentation. The reported source `clawhub` becomes `community` and is kept as the
  // category.
  OrderedJson reported = item(items, "deep-research");
  EXPECT_EQ(reported, OrderedJson::parse(R"({
      "id":"deep-research","name":"Deep Research","description":"","icon":"🧩",
      "source":"community","version":null,"author":null,"package_name":null,
      "clawhub_slug":null,"install_mode":null,"installed":true,"enabled":true,
      "config_fields":[],"config_values":{},"docs_url":null,"category":"clawhub"})"));
}

TEST(SkillList, the_switch_follows_the_report_then_the_entries_then_the_allow_list) {
  SkillListSources sources;
  // Has neither a reported row nor a state, so its switch can only come from the allow-list in the
  // configuration below.
  sources.registry = {
      {"unreported", {.id = "unreported", .name = "Unreported", .description = ""}}};
  sources.reported = Json::parse(R"({"skills":[
      {"name":"plain","source":"openclaw-extra"},
      {"name":"blocked","source":"openclaw-extra","blockedByAllowlist":true},
      {"name":"off","source":"openclaw-extra","disabled":true},
      {"name":"entry-without-enabled","source":"openclaw-extra"},
      {"name":"entry-without-config","source":"openclaw-extra"},
      {"name":"voice","source":"openclaw-bundled","bundled":true},
      {"name":"voice-legacy","source":"openclaw-bundled","bundled":true,"disabled":true},
      {"name":"allowed-but-reported","source":"openclaw-extra","disabled":true},
      {"name":"add-model-provider","source":"openclaw-custodian"}]})");
  // `voice` is named in both entry lists with opposite switches, `voice-legacy` only among the
  // plug-ins. The allow-list names one skill that is not reported and one that is reported as
  // disabled.
  sources.config = Json::parse(R"({
      "skills":{"entries":{"entry-without-enabled":{"config":{"a":1}},
                           "entry-without-config":{"enabled":true,"region":"eu"},
                           "voice":{"enabled":false}}},
      "plugins":{"entries":{"voice":{"enabled":true},"voice-legacy":{"enabled":true,"config":{"b":2}}},
                 "allow":["unreported","allowed-but-reported"]}})");

  auto items = merge_skill_list(sources);
  EXPECT_TRUE(item(items, "plain").enabled);
  EXPECT_FALSE(item(items, "blocked").enabled);
  EXPECT_FALSE(item(items, "off").enabled);
  // An entry that does not say `enabled` leaves the skill as OpenClaw runs it.
  EXPECT_TRUE(item(items, "entry-without-enabled").enabled);
  // When an entry has a `config` object, its content becomes the values. Without one, the entry's
  // other keys are taken and `enabled` is left out, which gives `region` for the next skill.
  EXPECT_EQ(item(items, "entry-without-enabled").config_values, Json({{"a", 1}}));
  EXPECT_TRUE(item(items, "entry-without-config").enabled);
  EXPECT_EQ(item(items, "entry-without-config").config_values, Json({{"region", "eu"}}));
  // A skill that comes with OpenClaw follows its skill entry, as OpenClaw does.
  EXPECT_FALSE(item(items, "voice").enabled);
  // The report says disabled and there is no skill entry, so the plug-in entry decides and turns
  // it on. For `voice` above, the skill entry with false beat the plug-in entry with true.
  EXPECT_TRUE(item(items, "voice-legacy").enabled);
  EXPECT_EQ(item(items, "voice-legacy").config_values, Json({{"b", 2}}));
  EXPECT_TRUE(item(items, "unreported").enabled);
  // The allow-list only helps a skill that is not reported; it does not override a row that says
  // disabled.
  EXPECT_FALSE(item(items, "allowed-but-reported").enabled);
  // What the package brings in its custodian folder is built in.
  EXPECT_EQ(item(items, "add-model-provider").source, "builtin");
  EXPECT_EQ(item(items, "add-model-provider").install_mode, "bundled");
}

TEST(SkillList, hidden_skills_are_left_out_unless_built_in_and_nothing_reported_is_no_error) {
  SkillListSources sources;
  sources.registry = {{"tool", {.id = "tool", .name = "Tool", .description = ""}}};
  // One of each sort: `tool` is local, `weather` is reported under the name `Weather`, and `voice`
  // is bundled. The first two disappear and the third stays, although it is hidden too.
  sources.hidden_slugs = {"tool", "weather", "voice"};
  sources.reported = Json::parse(R"({"skills":[{"name":"Weather"},
      {"name":"voice","bundled":true},{"name":"other"}]})");
  EXPECT_EQ(ids(merge_skill_list(sources)), (std::vector<std::string>{"voice", "other"}));

  SkillListSources empty;
  EXPECT_TRUE(merge_skill_list(empty).empty());
  // `skills` is an object here instead of a list. A report of the wrong shape gives an empty list,
  // just like the missing report above.
  empty.reported = Json::parse(R"({"skills":{}})");
  EXPECT_TRUE(merge_skill_list(empty).empty());
}

// Thousands of rows on both sides: every row still finds the first item that
// names it, by id or by name, among the local skills and the rows before it.
TEST(SkillList, many_rows_each_merge_into_the_first_item_that_names_them) {
  SkillListSources sources;
  // With these sizes, searching the growing list for each row would take about 20000 times 13000,
  // or 260 million comparisons. The merge has to find items by key and still pick the first one.
  constexpr int kLocal = 3000;
  constexpr int kReported = 20000;
  for (int i = 0; i < kLocal; ++i) {
    auto id = fmt::format("local-{:05}", i);
    // The name gives `local-name-00002` and the id is `local-00002`, so a row can match by one
    // without matching by the other, and both ways are tested separately.
    sources.registry[id] = {
        .id = id, .name = fmt::format("Local Name {:05}", i), .description = ""};
  }
  // "alpha-x" comes first and is named "Beta": a row "beta" is its, not the
  // later item whose id is "beta".
  sources.registry["alpha-x"] = {.id = "alpha-x", .name = "Beta", .description = ""};
  sources.registry["beta"] = {.id = "beta", .name = "Other", .description = ""};
  // The only local skill here with a stored state. It is not reported, so it shows that the stored
  // switch counts when the report is silent.
  sources.state["local-00001"] = {.enabled = true};

  Json rows = Json::array();
  for (int i = 0; i < kReported; ++i)
    rows.push_back({{"name", fmt::format("Skill {:05}", i)},
                    {"source", "openclaw-workspace"},
                    {"disabled", i % 7 == 0}});
  rows.push_back({{"name", "beta"}, {"description", "to alpha-x"}});
  // By the local skill's name, in other letters; by its id.
  rows.push_back({{"name", "LOCAL NAME 00002"}, {"description", "by name"}});
  // Turned into an id this is `local-00003`, which is the local skill's id but not its name.
  rows.push_back({{"name", "Local 00003"}, {"description", "by id"}});
  // A reported skill named again later, by its name in other letters.
  rows.push_back({{"name", "skill 00004"}, {"description", "again"}, {"disabled", true}});
  // Names without ASCII letters or digits share the empty id.
  rows.push_back({{"name", "天气"}});
  // This name is different from the one before, but both give the empty id, so the row joins that
  // item: the first name stays and the description is taken from here.
  rows.push_back({{"name", "!!!"}, {"description", "joined"}});
  sources.reported = Json{{"skills", rows}};
  sources.config = Json::parse(R"({"plugins":{"allow":["local-00005","skill-00014"]}})");

  auto items = merge_skill_list(sources);
  // 3000 local skills, `alpha-x` and `beta`, 20000 reported ones and the single item with the
  // empty id make 23003. The other five extra rows each join an existing item and add none.
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kLocal + 2 + kReported + 1));
  // Local skills come first, so index 3002 is the first reported one; reported skills follow in
  // the order of the report.
  EXPECT_EQ(items[kLocal + 2].id, "skill-00000");
  EXPECT_EQ(items.back().id, "");
  EXPECT_EQ(item(items, "alpha-x").description, "to alpha-x");
  EXPECT_EQ(item(items, "beta").description, "");
  EXPECT_EQ(item(items, "local-00002").description, "by name");
  EXPECT_EQ(item(items, "local-00003").description, "by id");
  EXPECT_TRUE(item(items, "local-00002").enabled);
  // Not reported, without a stored state and not on the allow-list: such a local skill is off.
  EXPECT_FALSE(item(items, "local-00004").enabled);
  EXPECT_TRUE(item(items, "local-00001").enabled);
  EXPECT_EQ(item(items, "skill-00004").description, "again");
  // Row 4 was not disabled at first, since 4 is not a multiple of 7. The later row that names it
  // again says disabled, and the later word counts.
  EXPECT_FALSE(item(items, "skill-00004").enabled);
  EXPECT_EQ(item(items, "").name, "天气");
  EXPECT_EQ(item(items, "").description, "joined");
  // Allowed: an unreported local skill goes on, a reported one stays as reported.
  EXPECT_TRUE(item(items, "local-00005").enabled);
  EXPECT_FALSE(item(items, "skill-00014").enabled);
  int enabled = 0;
  for (const auto& each : items)
    if (each.id.starts_with("skill-")) enabled += each.enabled ? 1 : 0;
  // Rounded up, 20000 / 7 is 2858 rows with `disabled` set, and `skill-00004` is one more, which
  // leaves 17141. `skill-00014` is among the 2858 although it is on the allow-list.
  EXPECT_EQ(enabled, kReported - (kReported + 6) / 7 - 1);
}

TEST(SkillListCommand, a_listing_moves_local_skills_into_the_managed_folder_and_merges_the_report) {
  test::TempHome temp;
  temp.install_managed_fake();
  forget_reported_plugin_ids_for_tests();
  // The listing prints a warning line before its JSON, so the answer must be found behind other
  // output. The validation calls only `my-tool` stale, so `openai` has to stay among the plug-ins.
  temp.use_scenario({{"rules",
                      {{{"args", {"skills", "list", "--json"}},
                        {"stdout",
                         "[warn] slow plugin\n{\"skills\":[{\"name\":\"weather\","
                         "\"bundled\":true,\"source\":\"openclaw-bundled\"}]}\n"}},
                       {{"args", {"config", "validate", "--json"}},
                        {"stdout", test::validation_calling_stale({"my-tool"})}}}}});
  auto outside = temp.root / "mine" / "My Tool";
  temp.write(outside / "SKILL.md", "---\nname: my-tool\n---\n");
  // The same text is used in the registry and in `extraDirs`, so that the listing can recognise
  // the folder it has to take out of the configuration.
  auto old_path = path_text(outside);
  // The lock is a temporary that lasts for this write only; it is gone before the listing makes
  // its own changes. `my-tool` has a real folder to move, `gone` points to one that does not
  // exist.
  ASSERT_TRUE(write_local_skill_registry(
      config::lock_config_write(),
      {{"my-tool",
        {.id = "my-tool", .name = "My Tool", .description = "", .source_path = old_path}},
       {"gone", {.id = "gone", .name = "Gone", .description = "", .source_path = "/nowhere"}}}));
  temp.write(temp.config_path(),
             Json({{"skills", {{"load", {{"extraDirs", {old_path, "/other"}}}}}},
                   {"plugins",
                    {{"entries", {{"my-tool", {{"enabled", true}}}, {"openai", Json::object()}}},
                     {"allow", {"openai", "my-tool"}}}}})
                 .dump());

  auto answer = get_skills_list();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->openclaw_error, std::nullopt);
  auto* listed = &answer->skills;
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"gone", "my-tool", "weather"}));
  // The folder `My Tool` is copied under the skill's id. The registry and the listed item must
  // both point to the copy, or the skill would go on being read from the old place.
  auto copy = temp.state / "skills" / "my-tool";
  EXPECT_EQ(test::read_text(copy / "SKILL.md"), "---\nname: my-tool\n---\n");
  EXPECT_EQ(read_local_skill_registry()["my-tool"].source_path, path_text(copy));
  EXPECT_EQ(item(*listed, "my-tool").docs_url, path_text(copy));
  // The folder the skill left stays on disk; OpenClaw no longer reads it.
  EXPECT_TRUE(std::filesystem::exists(outside / "SKILL.md"));
  auto config = test::read_json(temp.config_path());
  // The moved skill's folder is removed and the user's `/other` stays in front. `gone` could not
  // be copied, so its path is added instead and its row remains in the list.
  EXPECT_EQ(config["skills"]["load"]["extraDirs"], Json::parse(R"(["/other","/nowhere"])"));
  EXPECT_EQ(config["plugins"], Json::parse(R"({"entries":{"openai":{}},"allow":["openai"]})"));
  EXPECT_EQ(item(*listed, "weather").source, "builtin");
  // Besides the version probes, one run of the listing, one validation since
  // the file named a local skill among the plug-ins, and one of the save that
  // drops it there (the release prints no schema: only it judges the plug-ins).
  std::vector<Json> runs;
  for (const auto& record : temp.records())
    if (record["argv"] != Json::parse(R"(["--version"])") &&
        record["argv"] != Json::parse(R"(["config","schema"])"))
      runs.push_back(record["argv"]);
  // The order matters as well: leftovers are cleared and the configuration is saved before
  // OpenClaw is asked for its skills, so the report already reflects the changed file.
  EXPECT_EQ(runs, (std::vector<Json>{Json::parse(R"(["config","validate","--json"])"),
                                     Json::parse(R"(["config","validate","--json"])"),
                                     Json::parse(R"(["skills","list","--json"])")}));
}

// The first listing of many local skills kept outside the managed folder
// lists each of their folders once, after the user's own, in the registry's
// order; the next listing finds them all listed and writes nothing.
TEST(SkillListCommand, a_first_listing_of_many_skills_kept_outside_lists_each_folder_once) {
  test::TempHome temp;
  temp.install_managed_fake();
  forget_reported_plugin_ids_for_tests();
  temp.use_scenario(
      {{"rules", {{{"args", {"skills", "list", "--json"}}, {"stdout", R"({"skills":[]})"}}}}});
  constexpr std::size_t kOutside = 20000;
  LocalSkillRegistry registry;
  // The user has already listed the folder of `outside-00007`. It keeps its place in front and the
  // loop below skips it, so the expected list has 2 + 19999 = 20001 entries, none twice.
  Json expected = Json::parse(R"(["/mine/kept", "/nowhere/outside-00007"])");
  for (std::size_t i = 0; i < kOutside; ++i) {
    auto id = fmt::format("outside-{:05}", i);
    auto folder = "/nowhere/" + id;
    registry[id] = {.id = id, .name = id, .description = "", .source_path = folder};
    if (i != 7) expected.push_back(folder);
  }
  ASSERT_TRUE(write_local_skill_registry(config::lock_config_write(), registry));
  // The `gateway` part has nothing to do with skills and must come through the rewrite unchanged.
  temp.write(temp.config_path(), R"(// the user's own
{
  skills: {load: {extraDirs: ["/mine/kept", "/nowhere/outside-00007"]}},
  gateway: {mode: "local"},
})");

  auto listed = get_skills_list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->skills.size(), kOutside);
  auto config = test::read_json(temp.config_path());
  EXPECT_EQ(config["skills"]["load"]["extraDirs"], expected);
  EXPECT_EQ(config["gateway"], Json::parse(R"({"mode":"local"})"));
  // The text after the first listing is kept and compared after the second: equal bytes show that
  // nothing was added or laid out anew once all folders are listed.
  auto written = test::read_text(temp.config_path());
  ASSERT_TRUE(get_skills_list());
  EXPECT_EQ(test::read_text(temp.config_path()), written);
}

TEST(SkillListCommand, an_unreadable_configuration_fails_the_listing_and_a_failed_run_does_not) {
  test::TempHome temp;
  temp.install_managed_fake();
  // The empty argument list fits every command, so each run of the fake fails with `boom`. That
  // text must arrive in `openclaw_error` while the call itself succeeds with an empty list.
  temp.use_scenario({{"rules", {{{"args", Json::array()}, {"stderr", "boom"}, {"exit", 1}}}}});
  auto listed = get_skills_list();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->skills.empty());
  EXPECT_EQ(listed->openclaw_error, "boom");
  // The opened brace is never closed. Unlike a failed run, a configuration that cannot be parsed
  // makes the whole call fail, because local skills cannot be merged with settings that are
  // unknown.
  temp.write(temp.config_path(), "{ broken");
  EXPECT_FALSE(get_skills_list());
}

// 2026.9.6 with a roster that has no `main` asks for an agent, and named one
// it cannot read a gateway password whose variable is not set: the local
// skills are still listed, beside OpenClaw's own reason, not as "no skills".
TEST(SkillListCommand, a_refused_openclaw_listing_keeps_the_local_skills_and_carries_its_reason) {
  test::TempHome temp;
  temp.install_managed_fake();
  // Whether the release asks for an agent is remembered in the process. An earlier test's answer
  // could otherwise change which of the two runs below is made.
  forget_agent_asking_release_for_tests();
  auto refusal = [](std::string_view answer) { return test::printed_by("2026.9.6", answer); };
  // The arguments of the second rule are also the beginning of the first one's, so the rule with
  // `--agent=ops` is placed ahead of it. Both answers exit with 1 and carry their reason on
  // standard output.
  temp.use_scenario({{"rules",
                      {{{"args", {"skills", "list", "--json", "--agent=ops"}},
                        {"stdout", refusal("skills-list-unset-password.json")},
                        {"exit", 1}},
                       {{"args", {"skills", "list", "--json"}},
                        {"stdout", refusal("skills-list-without-agent.json")},
                        {"exit", 1}}}}});
  // `ops` is marked as default, so it is the agent the second attempt has to name. There is no
  // `main`, and the password refers to a variable that is not set.
  temp.write(temp.config_path(),
             "{\n  agents: {list: [{id: 'ops', default: true}, {id: 'dev'}]},\n"
             "  gateway: {auth: {mode: 'password', password: '${SOME_UNSET_VAR}'}},\n}\n");
  // The skill already lies in the managed folder under its own id, so the listing has nothing to
  // move and the test is left with the two refusals.
  temp.write(temp.state / "skills" / "tool" / "SKILL.md", "---\nname: tool\n---\n");
  ASSERT_TRUE(write_local_skill_registry(
      config::lock_config_write(), {{"tool",
                                     {.id = "tool",
                                      .name = "Tool",
                                      .description = "",
                                      .source_path = path_text(temp.state / "skills" / "tool")}}}));

  auto listed = get_skills_list();

  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(ids(listed->skills), std::vector<std::string>{"tool"});
  ASSERT_TRUE(listed->openclaw_error);
  // The reason must come from the second run. The first refusal only asked for an agent, which the
  // retry has already supplied, so showing it would mislead the user.
  EXPECT_TRUE(listed->openclaw_error->starts_with(
      "gateway.auth.password is configured as a secret reference but is unavailable"))
      << *listed->openclaw_error;
  std::vector<Json> runs;
  // Only runs of `skills` are compared; version probes and other commands are ignored.
  for (const auto& record : temp.records())
    if (record["argv"][0] == "skills") runs.push_back(record["argv"]);
  // One plain attempt and one with the agent: after the second refusal there is no further try.
  EXPECT_EQ(runs, (std::vector<Json>{Json::parse(R"(["skills","list","--json"])"),
                                     Json::parse(R"(["skills","list","--json","--agent=ops"])")}));
}

}  // namespace
}  // namespace qm::commands::skills
