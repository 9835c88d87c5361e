// The memory plug-in repair and the memory-search switch on openclaw.json.
#include <gtest/gtest.h>

#include "commands/memory/memory_plugin_settings.h"
#include "support/fake_release.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::memory {
namespace {

// Runs the plug-in repair and the search switch on a temporary openclaw.json and compares the
// saved document with the one before. A case writes its configuration, calls the command, checks
// the answer text and reads the file back, so unrelated keys are checked along with the changed
// ones. Raw text is compared where the file must stay untouched, parsed Json where only the
// meaning counts. The switch also asks for a gateway refresh, which the fixture records, and the
// repair does not. The schema of the installed release decides where the search flag is written.
constexpr std::string_view kRepaired =
    "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 "
    "`agents.defaults.memorySearch.enabled`。";

class MemoryPluginSettings : public ::testing::Test {
 protected:
  // Writes the document, runs the repair and returns what is then on disk, so a caller can check
  // the neighbours too. `said` is the expected answer, which differs when the release keeps the
  // switch elsewhere.
  Json repaired(const Json& document, std::string_view said = kRepaired) {
    temp.write(temp.config_path(), document.dump(2));
    auto answer = repair_memory_plugin_config();
    if (answer) {
      EXPECT_EQ(*answer, said);
    } else {
      // A non-fatal failure, because a function that returns a value cannot use the fatal
      // assertions. The file is still read and returned.
      ADD_FAILURE() << document << ": " << answer.error();
    }
    return test::read_json(temp.config_path());
  }

  test::TempHome temp;
  // Collects the label of each refresh asked for, and its `result` can be set to make the refresh
  // fail.
  test::RecordedRefreshes refresh;
};

// A missing or empty allow-list lets every bundled plug-in load: the repair
// keeps it so, where a made-up ["memory-core"] would shut out the providers.
TEST_F(MemoryPluginSettings,
       repair_names_memory_core_once_in_a_list_that_names_plugins_and_turns_search_on) {
  struct Case {
    const char* name;
    Json plugins;
    Json expected_allow;  // null: no allow-list
  };
  // `memory` is removed and `memory-core` goes to the end, unless it is already listed, in which
  // case it keeps its place. The number 3 is dropped as non-text, but the second `feishu` stays:
  // duplicates of other plug-ins are not the repair's concern. Null slots are treated like missing
  // ones.
  const Case cases[] = {
      {"no plugins key", Json(), nullptr},
      {"empty allow-list", {{"allow", Json::array()}}, Json::array()},
      {"old id among others",
       {{"allow", {"feishu", "memory", "openclaw-weixin"}}},
       {"feishu", "openclaw-weixin", "memory-core"}},
      {"core already in the middle, a number in the list",
       {{"allow", {"feishu", "memory-core", 3, "openclaw-weixin", "feishu"}}},
       {"feishu", "memory-core", "openclaw-weixin", "feishu"}},
      {"null slots, no allow-list", {{"slots", nullptr}}, nullptr},
      {"only the old id", {{"allow", {"memory"}}}, {"memory-core"}},
  };
  for (const auto& c : cases) {
    Json document = {{"gateway", {{"port", 18789}}},
                     {"channels", {{"feishu", {{"enabled", true}}}}}};
    // For the null case the key is left out entirely, so the repair meets a document without
    // `plugins` and not one with a null there.
    if (!c.plugins.is_null()) document["plugins"] = c.plugins;
    Json saved = repaired(document);
    // `value` yields null when the key is missing, which matches the null in `expected_allow`. An
    // empty list is not null, so the two outcomes stay distinct.
    EXPECT_EQ(saved["plugins"].value("allow", Json()), c.expected_allow) << c.name;
    EXPECT_EQ(saved["plugins"]["slots"]["memory"], "memory-core") << c.name;
    EXPECT_EQ(saved["agents"]["defaults"]["memorySearch"]["enabled"], true) << c.name;
    EXPECT_EQ(saved["gateway"], document["gateway"]) << c.name;
    EXPECT_EQ(saved["channels"], document["channels"]) << c.name;
  }
  // Checked once after the loop, so it covers all the cases: no repair asked for a refresh.
  EXPECT_TRUE(refresh.labels.empty());
}

TEST_F(MemoryPluginSettings,
       repair_keeps_the_neighbours_of_what_it_writes_and_a_second_run_changes_nothing) {
  Json document = Json::parse(R"({
    "plugins": {"allow": ["memory", "feishu"], "slots": {"memory": "none", "voice": "talk"},
                "entries": {"feishu": {"enabled": true}}},
    "agents": {"defaults": {"memorySearch": {"enabled": false, "provider": "local"},
                            "workspace": "~/work"}}
  })");
  Json saved = repaired(document);
  // Two plain strings in braces make a Json array. In the next check, the inner pairs with a text
  // first make an object.
  EXPECT_EQ(saved["plugins"]["allow"], Json({"feishu", "memory-core"}));
  // The value `none` is what disables the slot, so it is replaced, while the `voice` slot beside
  // it stays.
  EXPECT_EQ(saved["plugins"]["slots"], Json({{"memory", "memory-core"}, {"voice", "talk"}}));
  EXPECT_EQ(saved["plugins"]["entries"], document["plugins"]["entries"]);
  EXPECT_EQ(saved["agents"]["defaults"]["memorySearch"],
            Json({{"enabled", true}, {"provider", "local"}}));
  EXPECT_EQ(saved["agents"]["defaults"]["workspace"], "~/work");

  // Raw text is kept here, so the second run must leave the same bytes, including layout and key
  // order, and not merely the same meaning.
  auto once = test::read_text(temp.config_path());
  ASSERT_TRUE(repair_memory_plugin_config());
  EXPECT_EQ(test::read_text(temp.config_path()), once);
}

TEST_F(MemoryPluginSettings, repair_refuses_a_malformed_document_and_leaves_the_file_untouched) {
  struct Case {
    const char* document;
    const char* error;
  };
  // A null allow-list is refused although a missing one is accepted. In the last two cases the
  // earlier parts are well formed or absent, and the fault comes later in the document. The repair
  // must still write nothing, so all places are checked before the file is saved.
  const Case cases[] = {
      {R"({"plugins": {"allow": "memory"}})", "plugins.allow 配置格式无效"},
      {R"({"plugins": {"allow": {"0": "memory"}}})", "plugins.allow 配置格式无效"},
      {R"({"plugins": {"allow": null}})", "plugins.allow 配置格式无效"},
      {R"({"plugins": ["memory"]})", "plugins 配置格式无效"},
      {R"({"plugins": {"allow": [], "slots": "memory-core"}})", "plugins.slots 配置格式无效"},
      {R"({"agents": {"defaults": {"memorySearch": true}}})",
       "agents.defaults.memorySearch 配置格式无效"},
  };
  for (const auto& c : cases) {
    temp.write(temp.config_path(), c.document);
    auto answer = repair_memory_plugin_config();
    ASSERT_FALSE(answer) << c.document;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(test::read_text(temp.config_path()), c.document);
  }
}

TEST_F(MemoryPluginSettings, the_switch_saves_only_its_flag_then_refreshes_the_gateway) {
  temp.write(temp.config_path(),
             R"({"agents": {"defaults": {"memorySearch": {"provider": "local"}}},
                 "plugins": {"allow": ["memory"]}})");
  EXPECT_EQ(set_memory_search_enabled(false).value(), "Memory Search 已关闭");
  Json saved = test::read_json(temp.config_path());
  EXPECT_EQ(saved["agents"]["defaults"]["memorySearch"],
            Json({{"enabled", false}, {"provider", "local"}}));
  // The switch leaves the old plug-in id where it is. Cleaning the allow-list belongs to the
  // repair.
  EXPECT_EQ(saved["plugins"]["allow"], Json({"memory"}));
  // Exactly one refresh, under the label of this switch.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"Memory Search 开关"});

  EXPECT_EQ(set_memory_search_enabled(true).value(), "Memory Search 已开启");
  EXPECT_EQ(test::read_json(temp.config_path())["agents"]["defaults"]["memorySearch"]["enabled"],
            true);
}

// Configurations as users write them: JSON5 with comments, both roster
// forms, `${ENV}` references and keys the manager does not model.
TEST_F(MemoryPluginSettings, the_switch_back_and_forth_or_to_its_value_changes_nothing_in_meaning) {
  // The two files start with opposite values, so both directions are covered. The first has an
  // agent with its own `memorySearch.enabled` set to false, which a switch of the defaults must
  // not touch.
  const std::string files[] = {
      R"(// mine
{
  agents: {
    defaults: { memorySearch: { enabled: true, provider: 'openai', remote: { apiKey: '${OPENAI_API_KEY}' } },
                thinkingDefault: 'high' },
    list: [{ id: 'main', memorySearch: { enabled: false } }],
  },
  plugins: { allow: ['memory-core', 'telegram'], slots: { memory: 'memory-core' } },
})",
      R"({"agents": {"defaults": {"memorySearch": {"enabled": false, "extraPaths": ["notes"]}},
                  "entries": {"main": {"default": true}}},
         "channels": {"telegram": {"botToken": "${TG_TOKEN}"}}})",
  };
  for (const auto& text : files) {
    temp.write(temp.config_path(), text);
    // The first file has comments, bare keys, single quotes and trailing commas, which a strict
    // JSON parser would reject.
    const Json before = parse_json5(text).value();
    const bool on = before["agents"]["defaults"]["memorySearch"]["enabled"].get<bool>();

    // Set to the value it has: the file is left as the user wrote it, and no refresh.
    refresh.labels.clear();
    ASSERT_TRUE(set_memory_search_enabled(on)) << text;
    // Comparing the text shows that the comment and layout survive, which a parse and rewrite
    // could lose.
    EXPECT_EQ(test::read_text(temp.config_path()), text);
    EXPECT_TRUE(refresh.labels.empty());

    // Switched away and back: the same document, only the switch was touched on the way.
    ASSERT_TRUE(set_memory_search_enabled(!on)) << text;
    // The expected document is the original with a single value flipped, so a change anywhere else
    // in the file fails the comparison.
    Json away = before;
    away["agents"]["defaults"]["memorySearch"]["enabled"] = !on;
    EXPECT_EQ(test::read_json(temp.config_path()), away) << text;
    ASSERT_TRUE(set_memory_search_enabled(on)) << text;
    // Compared by value, so after two real changes the layout and comments are not part of what is
    // required.
    EXPECT_EQ(test::read_json(temp.config_path()), before) << text;
  }
}

TEST_F(MemoryPluginSettings, the_switch_on_an_empty_home_creates_the_path) {
  // No configuration file was written beforehand, so the missing levels down to `memorySearch`
  // must be created along with the file. The flag is then its sole member.
  EXPECT_EQ(set_memory_search_enabled(true).value(), "Memory Search 已开启");
  EXPECT_EQ(test::read_json(temp.config_path())["agents"]["defaults"]["memorySearch"],
            Json({{"enabled", true}}));
}

TEST_F(MemoryPluginSettings, a_failed_refresh_is_the_answer_although_the_switch_was_saved) {
  refresh.result = fail("重启 Gateway 失败: timeout");
  auto answer = set_memory_search_enabled(true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "重启 Gateway 失败: timeout");
  // The save comes before the refresh and is not rolled back when that fails. An error from the
  // switch therefore does not mean that the setting is unchanged.
  EXPECT_EQ(test::read_json(temp.config_path())["agents"]["defaults"]["memorySearch"]["enabled"],
            true);
}

// Each release refuses the other's place of the switch.
TEST_F(MemoryPluginSettings, the_switch_goes_where_the_installed_release_keeps_it) {
  struct Case {
    // The keys that the release's schema knows, from which the command finds the place of the
    // switch.
    Json schema_keys;
    Json old_place;            // what agents.defaults.memorySearch becomes
    Json new_place;            // what memory.search becomes
    const char* switch_error;  // the switch's answer when it cannot be put anywhere
    std::string_view repair_answer;
  };
  // The first schema knows the old place, the second the new one, the third neither. In the third
  // case the repair still succeeds and leaves the switch out of its answer, while the switch
  // itself has nothing else to do and answers an error.
  const Case cases[] = {
      {{{"agents", {{"defaults", {{"memorySearch", {{"enabled", {}}}}}}}}},
       {{"enabled", true}},
       nullptr,
       nullptr,
       kRepaired},
      {{{"agents", {{"defaults", {{"model", {}}}}}}, {"memory", {{"search", {{"enabled", {}}}}}}},
       nullptr,
       {{"enabled", true}},
       nullptr,
       "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽，并打开 "
       "`memory.search.enabled`。"},
      {{{"agents", {{"defaults", {{"model", {}}}}}}},
       nullptr,
       nullptr,
       "当前 OpenClaw 版本的配置中没有 Memory Search 开关"
       "（agents.defaults.memorySearch.enabled 或 memory.search.enabled）",
       "已修复 Memory 配置：启用 `memory-core`、恢复 Memory 插槽。"},
  };
  // `at` throws when the path is missing, so `contains` is asked first. A missing place becomes
  // null, which matches the `nullptr` in the table.
  auto place = [](const Json& saved, const Json::json_pointer& pointer) {
    return saved.contains(pointer) ? saved.at(pointer) : Json();
  };
  const Json::json_pointer old_place("/agents/defaults/memorySearch");
  const Json::json_pointer new_place("/memory/search");
  int release = 0;
  for (const auto& c : cases) {
    Json keys = c.schema_keys;
    // The repair also writes the allow-list and the slot, so these keys are added to all three
    // schemas and only the switch's place varies.
    keys["plugins"] = {{"allow", {}}, {"slots", {{"memory", {}}}}};
    test::use_release(temp, "2026.9." + std::to_string(++release), test::object_schema(keys));
    Json saved = repaired(Json::object(), c.repair_answer);
    EXPECT_EQ(saved["plugins"]["slots"]["memory"], "memory-core") << keys;
    EXPECT_EQ(place(saved, old_place), c.old_place) << keys;
    EXPECT_EQ(place(saved, new_place), c.new_place) << keys;

    // The repair has just turned search on. Without this reset the switch would find its value
    // already set and change nothing, which would prove nothing about where it writes.
    temp.write(temp.config_path(), "{}");
    refresh.labels.clear();
    auto switched = set_memory_search_enabled(true);
    if (c.switch_error) {
      ASSERT_FALSE(switched) << keys;
      EXPECT_EQ(switched.error(), c.switch_error);
      // The refusal comes before any save or refresh, so the file still holds the text written
      // above.
      EXPECT_EQ(test::read_text(temp.config_path()), "{}");
      EXPECT_TRUE(refresh.labels.empty());
      continue;
    }
    EXPECT_EQ(switched.value(), "Memory Search 已开启");
    saved = test::read_json(temp.config_path());
    EXPECT_EQ(place(saved, old_place), c.old_place) << keys;
    EXPECT_EQ(place(saved, new_place), c.new_place) << keys;
  }
}

TEST(MemoryPluginIds, the_step_skips_the_old_id_and_every_non_text) {
  // Step by step: 1 and `memory` are skipped, `a` is returned, null is skipped, `memory-core` is
  // returned, then the object and the last `memory` are skipped. The object is passed over
  // although it holds an id.
  Json list = {1, "memory", "a", nullptr, "memory-core", {{"id", "b"}}, "memory"};
  std::size_t position = 0;
  std::vector<std::string> ids;
  while (auto id = next_non_memory_plugin_id(list, position)) ids.push_back(*id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "memory-core"}));
  // The step moves `position` forward itself and ends at 7 here, past the trailing `memory`, so a
  // further call finds nothing either.
  EXPECT_EQ(position, list.size());
}

TEST(MemoryThroughHost, the_switch_without_its_flag_is_refused_before_it_runs) {
  test::TempHome temp;
  auto answers = test::run_test_host(
      {Json{{"id", 1}, {"cmd", "set_memory_search_enabled"}, {"args", Json::object()}}});
  ASSERT_EQ(answers.size(), 1u);
  // The index is the request's id and not a position: there is a single answer, and it belongs to
  // id 1.
  EXPECT_EQ(answers[1]["ok"], false);
  EXPECT_TRUE(answers[1]["error"].get<std::string>().find("enabled") != std::string::npos)
      << answers[1];
  // No file exists, so the request was turned down before the command could create one with a
  // default value.
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));
}

}  // namespace
}  // namespace qm::commands::memory
