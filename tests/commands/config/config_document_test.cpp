// openclaw.json and manager-settings.json: load migrations, the effective configuration, cleaning.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "commands/config/config_document.h"
#include "commands/config/config_hooks.h"
#include "commands/config/config_write_lock.h"
#include "commands/config/manager_settings.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

// Gives a test its own temporary home, so the files it writes are not seen by the next. The tests
// put openclaw.json and the settings file there, call the load, write or sanitize functions, and
// compare both the returned document and what is on disk. The hooks are cleared first because one
// test installs a path hook and does not remove it.
class ConfigDocument : public testing::Test {
 protected:
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  test::TempHome temp;
};

TEST_F(ConfigDocument, a_missing_file_is_an_empty_object_and_nothing_is_written) {
  EXPECT_EQ(load_openclaw_config(), Json::object());
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));

  // The settings live in a file of their own and appear under `meta.manager` only in the effective
  // configuration.
  temp.write(temp.settings_path(), R"({"preventSleep":{"enabled":true}})");
  EXPECT_EQ(load_effective_config(),
            Json::parse(R"({"meta":{"manager":{"preventSleep":{"enabled":true}}}})"));
}

TEST_F(ConfigDocument, manager_settings_move_out_of_openclaw_json_on_load) {
  // The stale entry shows that the moved settings replace the stored ones and are not merged with
  // them.
  temp.write(temp.settings_path(), R"({"stale":1})");
  temp.write(temp.config_path(),
             R"({"meta":{"manager":{"preventSleep":{"enabled":true}}},"gateway":{"port":1}})");
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  // `meta` goes too once `manager` was its only member; below, where `other` remains, it stays.
  EXPECT_EQ(*loaded, Json::parse(R"({"gateway":{"port":1}})"));
  EXPECT_EQ(test::read_json(temp.config_path()), *loaded);
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"preventSleep":{"enabled":true}})"));

  // A null `meta.manager` replaces the stored settings by an empty object.
  temp.write(temp.config_path(), R"({"meta":{"manager":null,"other":1}})");
  EXPECT_EQ(load_openclaw_config(), Json::parse(R"({"meta":{"other":1}})"));
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
}

TEST_F(ConfigDocument, bundled_discovery_is_added_only_for_a_non_empty_allow_list_without_it) {
  struct Case {
    std::string file;
    bool added;
  };
  // Only the first row changes: an empty list, a value that is no array, or a key already present,
  // even as false, leaves the file as it was.
  const Case cases[] = {
      {R"({"plugins":{"allow":["a"]}})", true},
      {R"({"plugins":{"allow":[]}})", false},
      {R"({"plugins":{"allow":"a"}})", false},
      {R"({"plugins":{"allow":["a"],"bundledDiscovery":false}})", false},
  };
  for (const auto& c : cases) {
    temp.write(temp.config_path(), c.file);
    auto expected = Json::parse(c.file);
    // The expectation is built from the input, so the check also covers that nothing else changed.
    if (c.added) expected["plugins"]["bundledDiscovery"] = "compat";
    EXPECT_EQ(load_openclaw_config(), expected) << c.file;
    EXPECT_EQ(test::read_json(temp.config_path()), expected) << c.file;
  }
}

TEST_F(ConfigDocument, files_are_written_pretty_sorted_and_unescaped) {
  ASSERT_TRUE(write_openclaw_config(Json::parse(R"({"b":"配置","a":[1]})")));
  // Keys come out sorted, non-ASCII text stays readable, and this file ends without a newline,
  // unlike the settings file below.
  EXPECT_EQ(test::read_text(temp.config_path()),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": \"配置\"\n}");
  // Settings that are not an object are stored as an empty one.
  ASSERT_TRUE(write_manager_settings(Json::array()));
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
}

TEST_F(ConfigDocument, load_errors_name_the_failed_step) {
  temp.write(temp.config_path(), "{not json");
  auto parsed = load_openclaw_config();
  ASSERT_FALSE(parsed);
  // Only the start is compared, as the rest of the message is the parser's own wording.
  EXPECT_TRUE(parsed.error().starts_with("解析配置文件失败: parse error at line 1"))
      << parsed.error();

  // The file has to go first, since a directory cannot be created in its place. Reading the
  // directory then fails with the system's error 21.
  std::filesystem::remove(temp.config_path());
  std::filesystem::create_directories(temp.config_path());
  EXPECT_EQ(load_openclaw_config().error(), "读取配置文件失败: Is a directory (os error 21)");
}

TEST_F(ConfigDocument, files_nested_too_deep_give_the_load_error_instead_of_a_crash) {
  // The brackets balance, so the text is well-formed JSON and only its depth, far past 256, can
  // refuse it.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  temp.write(temp.settings_path(), deep);
  // openclaw.json does not exist yet and reads as an empty object, so this error can only come
  // from the settings.
  auto effective = load_effective_config();
  ASSERT_FALSE(effective);
  EXPECT_NE(effective.error().find("JSON 嵌套超过 256 层"), std::string::npos) << effective.error();

  std::filesystem::remove(temp.settings_path());
  temp.write(temp.config_path(), deep);
  EXPECT_EQ(load_openclaw_config().error(), "解析配置文件失败: JSON 嵌套超过 256 层");
}

TEST_F(ConfigDocument, empty_settings_leave_an_existing_meta_alone) {
  temp.write(temp.config_path(), R"({"meta":{"lastTouchedVersion":"1"}})");
  temp.write(temp.settings_path(), "{}");
  // Empty settings add no `manager` member, not even an empty one.
  EXPECT_EQ(load_effective_config(), Json::parse(R"({"meta":{"lastTouchedVersion":"1"}})"));
}

// A load that is not under the lock must not write its migration over a save
// that holds it: it takes the lock and reads the file again.
TEST_F(ConfigDocument, a_migrating_load_waits_for_a_locked_save_and_reads_its_result) {
  // `meta.manager` gives the load something to migrate, which is what sends it to the lock.
  temp.write(temp.config_path(), R"({"meta":{"manager":{"a":1}},"version":"old"})");
  // Taken before the load starts, so the load cannot finish its migration ahead of the save.
  auto guard = lock_config_write();
  // The async policy forces a thread of its own; a deferred load would not run until `get`, and no
  // waiter would ever be counted.
  auto load = std::async(std::launch::async, [] { return load_openclaw_config(); });
  // It has read the old file and waits for the lock to migrate it.
  for (int i = 0; i < 500 && config_write_lock_waiters() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait is bounded at 500 times 10 ms, about five seconds, and one waiter proves the load is
  // blocked before the save is written.
  ASSERT_EQ(config_write_lock_waiters(), 1);
  ASSERT_TRUE(write_openclaw_config(Json::parse(R"({"version":"saved"})")));
  // Must come before `get`, which would otherwise wait for a load that is itself waiting for this
  // lock.
  guard.unlock();
  EXPECT_EQ(load.get(), Json::parse(R"({"version":"saved"})"));
  // The file is checked as well as the result: a migration of the old text would have overwritten
  // the save.
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"version":"saved"})"));
}

TEST_F(ConfigDocument, sanitize_drops_page_only_keys_and_ensures_agent_defaults) {
  // The visible prefix shows in the result that the workspace path went through the hook.
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.normalize_workspace_path = [](std::string_view text) {
      return "/norm/" + std::string(text);
    };
  });
  struct Case {
    std::string in;
    std::string out;
  };
  // Missing `agents.defaults` is created, but a root or `agents` of another type, null included,
  // is left alone. Model entries lose both spellings of the tags key and agent entries lose
  // `models`; list items that are not objects stay.
  const Case cases[] = {
      {R"({})", R"({"agents":{"defaults":{}}})"},
      {R"([1])", R"([1])"},
      {R"({"agents":5,"models":{"providers":{"p":{"models":[{"id":"m","managerTags":[],"manager_tags":1},"x"]}}}})",
       R"({"agents":5,"models":{"providers":{"p":{"models":[{"id":"m"},"x"]}}}})"},
      {R"({"agents":null})", R"({"agents":null})"},
      {R"({"agents":{"defaults":{"workspace":"ws"},"list":[{"id":"a","models":{}},3]}})",
       R"({"agents":{"defaults":{"workspace":"/norm/ws"},"list":[{"id":"a"},3]}})"},
  };
  // `sanitize_config` edits its argument in place, so the input is parsed anew for each row.
  for (const auto& c : cases) {
    auto document = Json::parse(c.in);
    sanitize_config(document);
    EXPECT_EQ(document, Json::parse(c.out)) << c.in;
  }
}

TEST(ScriptCommandStem, is_the_lower_case_file_name_without_extension) {
  // Both slash styles separate folders, and outer blanks are dropped. Only the last extension
  // goes, so `a.b.c` gives `a.b`; a name with nothing before its dot, or no file name at all, has
  // no stem.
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
