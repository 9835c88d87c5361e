// openclaw.json and manager-settings.json: load migrations, the effective configuration, cleaning.
#include <algorithm>
#include <future>
#include <thread>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/manager_settings.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

// Each test gets a new temporary home, since gtest builds the fixture again for every test. Most
// tests write the text of a file, run a load or a save, then compare both the returned document
// and what is left on disk, because a load may itself rewrite openclaw.json and the settings file.
class ConfigDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooks are installed for the whole process: the path hook that the sanitize test sets would
    // still be there for a later test, so each one starts from the defaults.
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  test::TempHome temp;
};

TEST_F(ConfigDocument, a_missing_file_is_an_empty_object_and_nothing_is_written) {
  EXPECT_EQ(load_openclaw_config(), Json::object());
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));

  temp.write(temp.settings_path(), R"({"preventSleep":{"enabled":true}})");
  // Stored settings show under `meta.manager` in the effective configuration only. With no
  // openclaw.json to read, `meta` is made just to hold them.
  EXPECT_EQ(load_effective_config(),
            Json::parse(R"({"meta":{"manager":{"preventSleep":{"enabled":true}}}})"));
}

TEST_F(ConfigDocument, manager_settings_move_out_of_openclaw_json_on_load) {
  temp.write(temp.settings_path(), R"({"stale":1})");
  // `stale` must be gone afterwards: `meta.manager` replaces the settings file instead of merging
  // into it. The move also leaves `meta` empty, so `meta` is dropped and only `gateway` remains.
  temp.write(temp.config_path(),
             R"({"meta":{"manager":{"preventSleep":{"enabled":true}}},"gateway":{"port":1}})");
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, Json::parse(R"({"gateway":{"port":1}})"));
  EXPECT_EQ(test::read_json(temp.config_path()), *loaded);
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"preventSleep":{"enabled":true}})"));

  // A null `meta.manager` replaces the stored settings by an empty object.
  temp.write(temp.config_path(), R"({"meta":{"manager":null,"other":1}})");
  // `meta` survives here because `other` still lives in it.
  EXPECT_EQ(load_openclaw_config(), Json::parse(R"({"meta":{"other":1}})"));
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
}

// OpenClaw refuses an `installer` section (it checks every key), so the
// mirror a user wrote there moves to the manager's settings, value kept.
TEST_F(ConfigDocument, an_installer_section_moves_into_the_manager_settings_on_load) {
  // The section merges key by key: the URL from openclaw.json wins over `old`, while `x` and
  // `preventSleep`, which it does not name, are kept.
  temp.write(temp.settings_path(),
             R"({"preventSleep":{"enabled":true},"installer":{"offlineManifestUrl":"old","x":1}})");
  temp.write(temp.config_path(),
             R"({"installer":{"offlineManifestUrl":"http://lan/mirror"},"gateway":{"port":1}})");
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, Json::parse(R"({"gateway":{"port":1}})"));
  EXPECT_EQ(test::read_json(temp.config_path()), *loaded);
  EXPECT_EQ(test::read_json(temp.settings_path()), Json::parse(R"({"preventSleep":{"enabled":true},
                            "installer":{"offlineManifestUrl":"http://lan/mirror","x":1}})"));

  // Beside a `meta.manager`, which replaces the stored settings first.
  temp.write(temp.config_path(),
             R"({"meta":{"manager":{"a":1}},"installer":{"offlineManifestUrl":"http://m"}})");
  // `preventSleep` and `x` from the step before must be absent below, which shows the order:
  // `{"a":1}` replaces the settings, then the mirror is merged in. The other way round, the
  // replacement would wipe the mirror just moved.
  EXPECT_EQ(load_openclaw_config(), Json::object());
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"a":1,"installer":{"offlineManifestUrl":"http://m"}})"));

  // From a hand-written file: its comments go with the move, and the log says so once.
  testing::LogCapture log(log::kConfig);
  temp.write(temp.config_path(),
             "{\n  // the team's mirror\n  installer: {offlineManifestUrl: 'http://c',},\n"
             "  meta: {manager: {a: 2}},\n}\n");
  // Two sections leave the file in this one load, so a warning given per section would be counted
  // as 2 below.
  EXPECT_EQ(load_openclaw_config(), Json::object());
  EXPECT_EQ(test::read_json(temp.settings_path())["installer"]["offlineManifestUrl"], "http://c");
  EXPECT_EQ(log.count("warning\t[配置] 迁移 openclaw.json 时已按标准 JSON 写入，原有注释已丢失"), 1)
      << log.text();
}

// The fake `openclaw` as a release whose schema has, or lacks, the key.
void use_release(test::TempHome& temp, const std::string& version, bool schema_has_key) {
  // `plugins` is the `properties` map of the schema, so each entry declares one key. nlohmann
  // reads a braced list of pairs that start with a string as an object, hence the doubled braces.
  Json plugins = {{"allow", {{"type", "array"}}}};
  if (schema_has_key) plugins["bundledDiscovery"] = {{"type", "string"}};
  test::use_release(temp, version,
                    {{"type", "object"},
                     {"properties", {{"plugins", {{"type", "object"}, {"properties", plugins}}}}}});
}

// The key is added in the answer only, where the release has it; a leftover
// that the release refuses the whole file for is taken out of the file at once.
TEST_F(ConfigDocument, bundled_discovery_is_added_only_where_the_release_has_the_key) {
  struct Case {
    std::string file;
    std::optional<bool> schema_has_key;  // none: no release installed
    std::string expected;
    bool rewritten = false;  // the load writes `expected` back
  };
  // The key is added only beside a non-empty `allow` array: `[]` and the string `"a"` get nothing,
  // and a value already there, even `false`, is kept. Where the release lacks the key, the value
  // `"compat"` is removed, while `"allowlist"` stays although the schema does not have it.
  const Case cases[] = {
      {R"({"plugins":{"allow":["a"]}})", true,
       R"({"plugins":{"allow":["a"],"bundledDiscovery":"compat"}})"},
      {R"({"plugins":{"allow":[]}})", true, R"({"plugins":{"allow":[]}})"},
      {R"({"plugins":{"allow":"a"}})", true, R"({"plugins":{"allow":"a"}})"},
      {R"({"plugins":{"allow":["a"],"bundledDiscovery":false}})", true,
       R"({"plugins":{"allow":["a"],"bundledDiscovery":false}})"},
      {R"({"plugins":{"allow":["a"]}})", false, R"({"plugins":{"allow":["a"]}})"},
      // What earlier versions wrote for every release is taken back where it is refused.
      {R"({"plugins":{"allow":["a"],"bundledDiscovery":"compat"}})", false,
       R"({"plugins":{"allow":["a"]}})", true},
      {R"({"plugins":{"allow":["a"],"bundledDiscovery":"allowlist"}})", false,
       R"({"plugins":{"allow":["a"],"bundledDiscovery":"allowlist"}})"},
      {R"({"plugins":{"allow":["a"]}})", std::nullopt, R"({"plugins":{"allow":["a"]}})"},
  };
  // Counted outside the loop so that the numbers run on, from 2026.1.1 to 2026.1.7 for the seven
  // cases with a release.
  int release = 0;
  for (const auto& c : cases) {
    // A home for each case, so that the last one, which installs no release, does not find the
    // release of the case before it.
    test::TempHome home;
    // A new version text each time: each release is learned anew.
    if (c.schema_has_key)
      use_release(home, "2026.1." + std::to_string(++release), *c.schema_has_key);
    home.write(home.config_path(), c.file);
    auto expected = Json::parse(c.expected);
    EXPECT_EQ(load_openclaw_config(), expected) << c.file;
    // A rewritten file is compared as parsed JSON, since the load lays it out anew. One that must
    // stay is compared as text, so even a change of spacing would fail.
    if (c.rewritten)
      EXPECT_EQ(test::read_json(home.config_path()), expected) << c.file;
    else
      EXPECT_EQ(test::read_text(home.config_path()), c.file);
  }
}

// Opening a page reads; the user's next save that changes something carries
// the key, and one that changes nothing still writes nothing.
TEST_F(ConfigDocument, bundled_discovery_waits_for_a_save_that_changes_the_file) {
  use_release(temp, "2026.1.97", true);
  // The comments, bare keys and single quotes would not survive a rewrite as standard JSON, so
  // comparing the text later shows whether anything was written.
  const std::string file = R"json5(// plug-ins we trust
{
  plugins: {
    allow: ['a', 'b'], // no others
  },
}
)json5";
  temp.write(temp.config_path(), file);
  const auto migrated =
      Json::parse(R"({"plugins":{"allow":["a","b"],"bundledDiscovery":"compat"}})");

  EXPECT_EQ(load_openclaw_config(), migrated);
  // The page's read, which loads under the lock.
  auto shown = get_config();
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ((*shown)["plugins"], migrated["plugins"]);
  const ConfigChange change{
      .label = "测试", .refresh_gateway = false, .write = ConfigWrite::kPlain};
  // The document handed to this edit already holds the added key and so differs from the file.
  // That difference alone must not count as a change, or opening and closing a page would rewrite
  // the user's file.
  ASSERT_TRUE(run_config_transaction(change, [](ConfigEdit&) { return ok(); }));
  EXPECT_EQ(test::read_text(temp.config_path()), file);

  // The edit itself only appends `c`. The key that appears in the file comes from the loaded
  // document, which is saved whole once something in it has changed.
  ASSERT_TRUE(run_config_transaction(change, [](ConfigEdit& edit) {
    edit.document()["plugins"]["allow"].push_back("c");
    return ok();
  }));
  EXPECT_EQ(test::read_json(temp.config_path()),
            Json::parse(R"({"plugins":{"allow":["a","b","c"],"bundledDiscovery":"compat"}})"));
}

TEST_F(ConfigDocument, a_release_schema_is_learned_once_and_kept_in_the_cache_folder) {
  use_release(temp, "2026.1.99", true);
  temp.write(temp.config_path(), R"({"plugins":{"allow":["a"]}})");
  ASSERT_TRUE(load_openclaw_config());
  auto cache = test::read_json(temp.state / "cache" / "openclaw-config-keys.json");
  // The cache is tied to the full version text the release reports, not to the bare number given
  // to `use_release`.
  EXPECT_EQ(cache["version"], "OpenClaw 2026.1.99 (test)");
  EXPECT_TRUE(key_tree_has(cache["keys"], {"plugins", "bundledDiscovery"}));
  // Counts the recorded runs of `openclaw config schema`. The records are read again on each call,
  // so the count can be taken before and after the second load.
  auto schema_calls = [&] {
    return std::ranges::count_if(temp.records(), [](const Json& call) {
      return call["argv"] == Json::array({"config", "schema"});
    });
  };
  EXPECT_EQ(schema_calls(), 1);
  // New content makes the second load decide about the key again. A count that stays at 1 shows it
  // did so from the keys already learned.
  temp.write(temp.config_path(), R"({"plugins":{"allow":["b"]}})");
  ASSERT_TRUE(load_openclaw_config());
  EXPECT_EQ(schema_calls(), 1);
}

// Any process of the user can write the cache; a refused one counts as none.
TEST_F(ConfigDocument, a_key_cache_nested_too_deep_is_learned_again_instead_of_a_crash) {
  use_release(temp, "2026.1.98", true);
  auto cache_file = temp.state / "cache" / "openclaw-config-keys.json";
  std::string deep;
  // Builds 200,000 objects, one inside the other, and closes them all, so the text is well formed.
  // Code that recurses once per level would run out of stack on it.
  for (int level = 0; level < 200'000; ++level) deep += R"({"a":)";
  deep += "{}" + std::string(200'000, '}');
  // The version matches the installed release, so this cache cannot be passed over as belonging to
  // another one. Only its depth is a reason to refuse it.
  temp.write(cache_file, R"json({"version":"OpenClaw 2026.1.98 (test)","keys":)json" + deep + "}");
  temp.write(temp.config_path(), R"({"plugins":{"allow":["a"]}})");
  EXPECT_EQ(load_openclaw_config(),
            Json::parse(R"({"plugins":{"allow":["a"],"bundledDiscovery":"compat"}})"));
  // That the file can be read here at all shows that the newly learned keys have replaced the deep
  // ones.
  auto cache = test::read_json(cache_file);
  EXPECT_EQ(cache["version"], "OpenClaw 2026.1.98 (test)");
  EXPECT_TRUE(key_tree_has(cache["keys"], {"plugins", "bundledDiscovery"}));
}

TEST(ConfigKeyTree, schema_forms_become_keys) {
  // One schema with every form the cases need: array items, `additionalProperties` as a schema, as
  // `true` and as `false`, `anyOf`, and a `$ref` into `$defs`.
  auto schema = Json::parse(R"({
    "type": "object",
    "properties": {
      "agents": {"type": "object", "properties": {
        "list": {"type": "array", "items": {"type": "object", "properties": {"id": {}}}}}},
      "models": {"type": "object", "additionalProperties": {
        "anyOf": [{"type": "string"}, {"type": "object", "properties": {"api": {}}}]}},
      "env": {"type": "object", "additionalProperties": true},
      "secret": {"$ref": "#/$defs/secret"}
    },
    "$defs": {"secret": {"type": "object", "properties": {"source": {}}}},
    "additionalProperties": false
  })");
  auto tree = config_key_tree(schema);
  struct Case {
    // An initializer_list does not own its elements. Their arrays live as long as `cases` because
    // the table is initialized in place; a Case copied to somewhere that outlives it would dangle.
    std::initializer_list<std::string_view> path;
    bool has;
  };
  // Array items are reached through the step `[]`. In `models.openai.api`, `openai` matches
  // because `additionalProperties` takes any name, and `api` comes from the object branch of
  // `anyOf`. `env` is open at any depth, while `meta` is unknown because the root names its
  // properties and allows no others.
  const Case cases[] = {
      {{"agents", "list", "[]", "id"}, true}, {{"agents", "list", "[]", "models"}, false},
      {{"models", "openai", "api"}, true},    {{"models", "openai", "other"}, false},
      {{"env", "ANY", "deeper"}, true},       {{"secret", "source"}, true},
      {{"secret", "other"}, false},           {{"meta"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_tree_has(tree, c.path), c.has) << fmt::format("{}", fmt::join(c.path, "."));
}

TEST_F(ConfigDocument, files_are_written_pretty_sorted_and_unescaped) {
  ASSERT_TRUE(write_openclaw_config(Json::parse(R"({"b":"配置","a":[1]})")));
  EXPECT_EQ(test::read_text(temp.config_path()),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": \"配置\"\n}");
  // Settings must be an object, so an array is stored as an empty one.
  ASSERT_TRUE(write_manager_settings(Json::array()));
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
}

TEST_F(ConfigDocument, load_errors_name_the_failed_step) {
  // Columns count from 1: the brace is 1, `not` is 2 to 4, the space is 5, and `j`, where the
  // colon was due, is 6.
  temp.write(temp.config_path(), "{not json");
  auto parsed = load_openclaw_config();
  ASSERT_FALSE(parsed);
  // Read as JSON5, "not" is a key: the text fails where the colon should be.
  EXPECT_EQ(parsed.error(), "解析配置文件失败: JSON5 语法错误 (第 1 行第 6 列): 意外的字符 'j'");

  std::filesystem::remove(temp.config_path());
  // A directory in the file's place makes reading fail whatever the user's rights are; a file
  // without read permission would still open for root.
  std::filesystem::create_directories(temp.config_path());
  EXPECT_EQ(load_openclaw_config().error(), "读取配置文件失败: Is a directory (os error 21)");
}

// A configuration as a user writes it, its model catalogue grown until the
// file holds more than `bytes` (or, with `at_most`, as many as fit within).
std::string catalogue_config(std::size_t bytes, bool at_most) {
  // `meta.manager` is there on purpose: it gives every load of this text a migration to do, so a
  // missing settings file shows that a refused load stopped before migrating.
  const std::string head =
      "// the team's gateway\n{\n  meta: {manager: {preventSleep: {enabled: true}}},\n"
      "  gateway: {port: 18999, auth: {token: '${GATEWAY_TOKEN}'}},\n"
      "  models: {providers: {big: {baseUrl: 'https://models.invalid/v1', apiKey: '${BIG_KEY}',"
      "\n    models: [\n";
  const std::string tail = "    ],\n  }}},\n}\n";
  std::string text = head;
  for (int n = 0;; ++n) {
    auto entry =
        fmt::format("      {{id: 'model-{}', name: '模型 {}', contextWindow: 128000}},\n", n, n);
    // Checked before the entry is added, so the result never exceeds `bytes`. The check for the
    // other mode comes after adding, so that result ends with the first entry that passes the
    // bound. Sizes are in bytes: entry 0 takes 64, with three for each Chinese character.
    if (at_most && text.size() + entry.size() + tail.size() > bytes) break;
    text += entry;
    if (!at_most && text.size() + tail.size() > bytes) break;
  }
  return text + tail;
}

TEST_F(ConfigDocument, a_file_over_the_size_limit_is_refused_and_nothing_is_written) {
  // The message spells out the limit, 8 × 1024 × 1024 = 8388608, so changing
  // `kConfigFileLimitBytes` means changing this text too.
  const std::string refused = "读取配置文件失败: openclaw.json 超过 8388608 字节";
  auto huge = catalogue_config(kConfigFileLimitBytes, false);
  ASSERT_GT(huge.size(), kConfigFileLimitBytes);
  temp.write(temp.config_path(), huge);
  for (const auto& load : {load_openclaw_config, load_effective_config}) {
    auto loaded = load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), refused);
  }

  // Neither road of a change replaces it: OpenClaw may still read the file.
  for (auto unreadable : {UnreadableConfig::kFail, UnreadableConfig::kCopyAside}) {
    // Stays false only if the transaction gives up before it calls the edit.
    bool edited = false;
    auto changed = run_config_transaction(
        {.label = "测试", .refresh_gateway = false, .unreadable = unreadable}, [&](ConfigEdit&) {
          edited = true;
          return ok();
        });
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), refused);
    EXPECT_FALSE(edited);
  }
  EXPECT_EQ(test::read_text(temp.config_path()), huge);
  EXPECT_FALSE(std::filesystem::exists(temp.settings_path()));
  // openclaw.json must be the only entry in the folder, so a copy put aside or a leftover
  // temporary file would fail here.
  for (const auto& entry : std::filesystem::directory_iterator(temp.state))
    EXPECT_EQ(entry.path(), temp.config_path());

  // A file within the limit loads, its manager settings moved out as ever.
  auto largest = catalogue_config(kConfigFileLimitBytes, true);
  ASSERT_LE(largest.size(), kConfigFileLimitBytes);
  temp.write(temp.config_path(), largest);
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  // The reference comes back as written. If a load replaced it by the variable's value, the next
  // save would put the secret into the file.
  EXPECT_EQ((*loaded)["models"]["providers"]["big"]["apiKey"], "${BIG_KEY}");
  EXPECT_EQ(test::read_json(temp.settings_path())["preventSleep"]["enabled"], true);
}

TEST_F(ConfigDocument, files_nested_too_deep_give_the_load_error_instead_of_a_crash) {
  // The brackets balance, so this is valid JSON and only the depth limit can refuse it.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  temp.write(temp.settings_path(), deep);
  auto effective = load_effective_config();
  ASSERT_FALSE(effective);
  EXPECT_NE(effective.error().find("JSON 嵌套超过 256 层"), std::string::npos) << effective.error();

  // With the settings file gone, the error below can come only from openclaw.json.
  std::filesystem::remove(temp.settings_path());
  temp.write(temp.config_path(), deep);
  EXPECT_EQ(load_openclaw_config().error(), "解析配置文件失败: JSON 嵌套超过 256 层");
}

TEST_F(ConfigDocument, empty_settings_leave_an_existing_meta_alone) {
  temp.write(temp.config_path(), R"({"meta":{"lastTouchedVersion":"1"}})");
  // Empty settings must not add `"manager":{}` to the `meta` that OpenClaw keeps for itself.
  temp.write(temp.settings_path(), "{}");
  EXPECT_EQ(load_effective_config(), Json::parse(R"({"meta":{"lastTouchedVersion":"1"}})"));
}

// A load that is not under the lock must not write its migration over a save
// that holds it: it takes the lock and reads the file again.
TEST_F(ConfigDocument, a_migrating_load_waits_for_a_locked_save_and_reads_its_result) {
  temp.write(temp.config_path(), R"({"meta":{"manager":{"a":1}},"version":"old"})");
  // Taken before the load starts. Otherwise the load could finish its migration first and there
  // would be nothing to wait for.
  auto guard = lock_config_write();
  auto load = std::async(std::launch::async, [] { return load_openclaw_config(); });
  // It has read the old file and waits for the lock to migrate it.
  for (int i = 0; i < 500 && config_write_lock_waiters() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 × 10 ms = 5 s, so the count is checked here: with no waiter, the
  // save below would race nothing.
  ASSERT_EQ(config_write_lock_waiters(), 1);
  ASSERT_TRUE(write_openclaw_config(Json::parse(R"({"version":"saved"})")));
  guard.unlock();
  // A load that went on with its first read would answer `"old"` and write that over the save.
  EXPECT_EQ(load.get(), Json::parse(R"({"version":"saved"})"));
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"version":"saved"})"));
}

TEST_F(ConfigDocument, sanitize_drops_page_only_keys_and_adds_nothing) {
  // The prefix makes it visible in the results which paths went through the hook.
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.normalize_workspace_path = [](std::string_view text) {
      return "/norm/" + std::string(text);
    };
  });
  struct Case {
    std::string in;
    std::string out;
  };
  // An agent's `models` and a provider model's `managerTags` and `manager_tags` are dropped.
  // Values of an unexpected type (`5`, `null`, `3`, `"x"`, a top-level array) pass through
  // untouched. Paths that start with `~` or `${` do not get the `/norm/` prefix.
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"({"agents":{"list":[{"id":"a","models":{}}]}})", R"({"agents":{"list":[{"id":"a"}]}})"},
      {R"([1])", R"([1])"},
      {R"({"agents":5,"models":{"providers":{"p":{"models":[{"id":"m","managerTags":[],"manager_tags":1},"x"]}}}})",
       R"({"agents":5,"models":{"providers":{"p":{"models":[{"id":"m"},"x"]}}}})"},
      {R"({"agents":null})", R"({"agents":null})"},
      {R"({"agents":{"defaults":{"workspace":"ws"},"list":[{"id":"a","models":{}},3]}})",
       R"({"agents":{"defaults":{"workspace":"/norm/ws"},"list":[{"id":"a"},3]}})"},
      // The user's portable forms stay as written.
      {R"({"agents":{"defaults":{"workspace":"~/agents"}}})",
       R"({"agents":{"defaults":{"workspace":"~/agents"}}})"},
      {R"({"agents":{"defaults":{"workspace":"${CLAW_ROOT}/ws"}}})",
       R"({"agents":{"defaults":{"workspace":"${CLAW_ROOT}/ws"}}})"},
  };
  for (const auto& c : cases) {
    auto document = Json::parse(c.in);
    sanitize_config(document);
    EXPECT_EQ(document, Json::parse(c.out)) << c.in;
  }
}

TEST(ScriptCommandStem, is_the_lower_case_file_name_without_extension) {
  // Both kinds of slash separate folders, outer spaces are trimmed, and only the last extension
  // goes: `a.b.c` gives `a.b`. Where no stem is left, as in `.hidden` with its only dot in front,
  // the answer is none, not an empty string.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"(C:\tools\Image-Gen.PY)", "image-gen"},
      {" /opt/model-script/zhipu-image-understanding.cmd ", "zhipu-image-understanding"},
      {"a.b.c", "a.b"},
      {".hidden", std::nullopt},
      {"folder/", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [command, stem] : cases)
    EXPECT_EQ(script_command_stem(command), stem) << command;
}

}  // namespace
}  // namespace qm::commands::config
