// The full save: manager settings split off, media entries, protected-file locks, both files
// written.
#include <csignal>

#include <gtest/gtest.h>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_save.h"
#include "commands/config/store/config_write_lock.h"
#include "platform/atomic_file.h"
#include "support/fake_release.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

// Stand-ins for the protected-file owner: the list is the enabled
// `fileLocks.protectedPaths`; elevated requests and the registry are recorded.
struct LockRecorder {
  // Kept in call order, operation name beside its paths, so that a test can tell an unlock made
  // before a lock from one made after it.
  std::vector<std::pair<std::string, std::vector<std::string>>> requests;
  std::vector<FileLockEntry> registry;
  // Tells a registry replaced by an empty list from one that was not replaced at all; `registry`
  // is empty in both cases.
  bool registry_filled = false;

  // Two of the hooks hold `this`, so the recorder must outlive the saves made while they are in
  // place. A recorder local to a test is gone when TearDown resets the hooks, which does no harm
  // because no save runs in between.
  void install() {
    install_config_hooks([this](ConfigHooks& hooks) {
      // Reads the settings under /meta/manager, where the effective document carries them,
      // although on disk they lie in a settings file of their own.
      hooks.build_file_lock_list = [](const Json& effective) -> Result<std::vector<FileLockEntry>> {
        std::vector<FileLockEntry> entries;
        const Json* enabled = find_value(effective, "/meta/manager/fileLocks/enabled");
        const Json* paths = find_value(effective, "/meta/manager/fileLocks/protectedPaths");
        // `enabled` has to be the boolean true: a missing flag, false or the text "true" gives an
        // empty list, and so does a missing path list. An empty list is how switched-off locks
        // reach the save.
        if (!enabled || *enabled != true || !paths) return entries;
        // An entry is the path as written and its lower-cased key: "/a/One" becomes {"/a/One",
        // "/a/one"}. Comparing keys lets a path that was merely respelled count as the same file.
        for (const auto& path : *paths)
          entries.push_back({path.get<std::string>(), ascii_lower(path.get<std::string>())});
        return entries;
      };
      // Records the request and reports success, so the save goes on to its writes; a test that
      // needs a refusal replaces this one hook after install().
      hooks.request_privileged_lock = [this](std::string_view operation,
                                             const std::vector<std::string>& paths) -> Status {
        requests.emplace_back(std::string(operation), paths);
        return ok();
      };
      // The list replaces the former one and is not merged into it, so after several saves
      // `registry` shows what the last of them handed over.
      hooks.replace_file_lock_registry = [this](const std::vector<FileLockEntry>& entries) {
        registry = entries;
        registry_filled = true;
      };
    });
  }
};

// Hooks outlive a single test, so the fixture clears them on both sides of it. A test installs
// what it needs and then looks at the two files in its own temporary home.
class ConfigSave : public ::testing::Test {
 protected:
  // Cleared here as well as in TearDown, so that a hook left behind by another fixture in the same
  // process cannot reach these saves.
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  // Gives the settings as the settings file holds them. A test that sends them with a document has
  // to nest the result under meta.manager itself.
  Json locks(std::vector<std::string> paths, bool enabled = true) {
    return Json{{"fileLocks", {{"enabled", enabled}, {"protectedPaths", paths}}}};
  }
  test::TempHome temp;
};

// A document without `meta.manager` says nothing about the settings, so the stored ones stay; an
// empty object there would clear them, as the next test shows. The save also has to work with no
// hook set.
TEST_F(ConfigSave, a_document_without_manager_settings_keeps_the_stored_ones) {
  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":["x"]}})");
  // The write guard is a temporary that ends with this statement, so a later save in the same test
  // can take the lock again.
  ASSERT_TRUE(save_openclaw_config(lock_config_write(), Json::parse(R"({"gateway":{"port":2}})")));
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"gateway":{"port":2}})"));
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"skills":{"hiddenSkillIds":["x"]}})"));
}

// The old list is {"/a/One", "/b/two"} and the new one is empty, so both paths are released in a
// single request and nothing is locked.
TEST_F(ConfigSave, empty_manager_settings_release_every_protected_file) {
  LockRecorder recorder;
  recorder.install();
  temp.write(temp.settings_path(), locks({"/a/One", "/b/two"}).dump());
  ASSERT_TRUE(save_openclaw_config(lock_config_write(), Json::parse(R"({"meta":{"manager":{}}})")));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].first, "unlock");
  // The request carries the stored spelling, capital included, and not the lower-cased key used
  // for comparing.
  EXPECT_EQ(recorder.requests[0].second, (std::vector<std::string>{"/a/One", "/b/two"}));
  EXPECT_TRUE(recorder.registry_filled);
  EXPECT_TRUE(recorder.registry.empty());
  // Compared as text because the form matters here: the settings file stays as an empty object
  // with a final line break and is not deleted.
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
  // `meta` held nothing besides the manager settings, so splitting them off must take the key away
  // too, not leave an empty object in the main file.
  EXPECT_FALSE(test::read_json(temp.config_path()).contains("meta"));
}

// Two saves in a row, the second compared with what the first one stored.
TEST_F(ConfigSave, lock_changes_release_before_locking_and_an_unchanged_list_asks_nothing) {
  LockRecorder recorder;
  recorder.install();
  temp.write(temp.settings_path(), locks({"/keep", "/drop"}).dump());
  Json same = {{"meta", {{"manager", locks({"/KEEP", "/drop"})}}}};
  ASSERT_TRUE(save_openclaw_config(lock_config_write(), same));
  // Lock keys are compared, and "/KEEP" has the key of "/keep".
  EXPECT_TRUE(recorder.requests.empty());
  // The registry is handed over even when no lock changes, so it holds the full list of two after
  // a save that made no request.
  EXPECT_EQ(recorder.registry.size(), 2u);

  // By key, "/keep" is in both lists, "/drop" only in the old one and "/add" only in the new one.
  // That makes one unlock and one lock, and no request mentions "/keep".
  Json changed = {{"meta", {{"manager", locks({"/keep", "/add"})}}}};
  ASSERT_TRUE(save_openclaw_config(lock_config_write(), changed));
  // The recorder was not reset, so this count covers both saves; the first one added nothing to
  // it.
  ASSERT_EQ(recorder.requests.size(), 2u);
  EXPECT_EQ(recorder.requests[0],
            (std::pair<std::string, std::vector<std::string>>{"unlock", {"/drop"}}));
  EXPECT_EQ(recorder.requests[1],
            (std::pair<std::string, std::vector<std::string>>{"lock", {"/add"}}));
}

// With no readable configuration there is no old list to subtract, so "/a" and "/b" both count as
// new and nothing is unlocked.
TEST_F(ConfigSave, an_unreadable_current_configuration_locks_the_whole_new_list) {
  LockRecorder recorder;
  recorder.install();
  // An object that breaks off at its first key. The save has to succeed over it, or a damaged file
  // could not be replaced from the manager.
  temp.write(temp.config_path(), "{broken");
  ASSERT_TRUE(
      save_openclaw_config(lock_config_write(), {{"meta", {{"manager", locks({"/a", "/b"})}}}}));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0],
            (std::pair<std::string, std::vector<std::string>>{"lock", {"/a", "/b"}}));
}

TEST_F(ConfigSave, a_failed_lock_request_writes_neither_file) {
  LockRecorder recorder;
  recorder.install();
  // A second install changes the hooks in place. Only the request is replaced here; the recorder's
  // list builder has to stay, because without a list there would be no request to refuse.
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.request_privileged_lock = [](std::string_view,
                                       const std::vector<std::string>&) -> Status {
      return fail("用户取消了提权");
    };
  });
  // The hook's own message comes back unchanged as the result of the save.
  EXPECT_EQ(save_openclaw_config(lock_config_write(), {{"meta", {{"manager", locks({"/a"})}}}}),
            fail("用户取消了提权"));
  // The lock request comes before both writes. Neither file existed beforehand, so either one
  // appearing would mean that half of the save went through.
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));
  EXPECT_FALSE(std::filesystem::exists(temp.settings_path()));
}

TEST_F(ConfigSave, command_line_media_entries_are_pointed_at_the_built_in_scripts) {
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.ensure_builtin_media_scripts =
        [](const ConfigWriteGuard&) -> Result<std::vector<MediaScriptRoute>> {
      // A route is a command name, the capability it serves and the script's path. The test
      // creates none of these scripts; only the text of the entries is compared.
      return std::vector<MediaScriptRoute>{
          {"zhipu-image-understanding", "image", "/s/zhipu-image-understanding.sh"},
          {"qwen-audio-transcription", "audio", "/s/qwen-audio-transcription.sh"},
          {"other-image", "image", "/s/other-image.sh"},
      };
    };
  });
  auto image = [](Json entry) {
    return Json{{"tools", {{"media", {{"image", {{"models", {entry}}}}}}}}};
  };
  auto audio = [](Json entry) {
    return Json{{"tools", {{"media", {{"audio", {{"models", {entry}}}}}}}}};
  };
  // Default arguments depend on the script. This set belongs to image understanding; the cases
  // below expect the media path alone for other-image, and a language in place of the prompt for
  // audio transcription.
  const Json understanding = {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"};
  struct Case {
    Json in;
    Json expected_entry;  // null: unchanged
  };
  // The command is matched by its trimmed last path part, without extension or regard to case: "
  // /elsewhere/ZHIPU-IMAGE-UNDERSTANDING.bat " counts as zhipu-image-understanding. The type also
  // ignores case but is not trimmed, so "CLI" fits and " cli" does not. The route must serve the
  // section the entry stands in, which is why an image script under audio is left alone. A filled
  // argument list is kept, while missing, empty or non-list arguments get the defaults.
  const Case cases[] = {
      {image({{"type", "CLI"}, {"command", "  /elsewhere/ZHIPU-IMAGE-UNDERSTANDING.bat "}}),
       {{"type", "CLI"}, {"command", "/s/zhipu-image-understanding.sh"}, {"args", understanding}}},
      {image({{"type", "cli"}, {"command", "zhipu-image-understanding"}, {"args", {"x"}}}),
       {{"type", "cli"}, {"command", "/s/zhipu-image-understanding.sh"}, {"args", {"x"}}}},
      {image({{"type", "cli"}, {"command", "zhipu-image-understanding"}, {"args", "x"}}),
       {{"type", "cli"}, {"command", "/s/zhipu-image-understanding.sh"}, {"args", understanding}}},
      {image({{"type", "cli"}, {"command", "/S/OTHER-IMAGE.SH"}, {"args", Json::array()}}),
       {{"type", "cli"}, {"command", "/s/other-image.sh"}, {"args", {"{{MediaPath}}"}}}},
      {audio({{"type", "cli"}, {"command", "qwen-audio-transcription"}}),
       {{"type", "cli"},
        {"command", "/s/qwen-audio-transcription.sh"},
        {"args", {"{{MediaPath}}", "{{Language}}", "{{MaxChars}}"}}}},
      {audio({{"type", "cli"}, {"command", "zhipu-image-understanding"}}), nullptr},
      {image({{"type", " cli"}, {"command", "zhipu-image-understanding"}}), nullptr},
      {image({{"command", "zhipu-image-understanding"}}), nullptr},
      {image({{"type", "cli"}, {"command", "  "}}), nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_openclaw_config(lock_config_write(), c.in));
    auto saved = test::read_json(temp.config_path());
    // `media` has a single key in these documents, image or audio, so the first one names the
    // section to look in.
    auto section = c.in["tools"]["media"].begin().key();
    auto entry = saved["tools"]["media"][section]["models"][0];
    // Without an expected entry the input itself is expected, so an entry that matches no route
    // must come out unchanged in all its fields.
    auto expected = c.expected_entry.is_null() ? c.in["tools"]["media"][section]["models"][0]
                                               : c.expected_entry;
    EXPECT_EQ(entry, expected) << c.in.dump();
  }
}

// Newer releases keep every route in one list whose entries name the
// capabilities they serve; an entry without names serves them all.
TEST_F(ConfigSave, shared_list_entries_are_pointed_at_scripts_of_a_capability_they_serve) {
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.ensure_builtin_media_scripts =
        [](const ConfigWriteGuard&) -> Result<std::vector<MediaScriptRoute>> {
      return std::vector<MediaScriptRoute>{
          {"zhipu-image-understanding", "image", "/s/zhipu-image-understanding.sh"},
          {"zhipu-video-understanding", "video", "/s/zhipu-video-understanding.sh"},
      };
    };
  });
  const Json understanding = {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"};
  struct Case {
    Json entry;
    Json expected_command;  // null: unchanged
  };
  // One shared capability is enough: {"video", "image"} fits the image route although image comes
  // second. A missing `capabilities` serves everything, but an empty list serves nothing, so its
  // entry stays as it was.
  const Case cases[] = {
      {{{"type", "cli"},
        {"command", R"(C:\x\zhipu-image-understanding.cmd)"},
        {"capabilities", {"video", "image"}}},
       "/s/zhipu-image-understanding.sh"},
      {{{"type", "cli"}, {"command", "zhipu-video-understanding"}},
       "/s/zhipu-video-understanding.sh"},
      {{{"type", "cli"}, {"command", "zhipu-image-understanding"}, {"capabilities", {"audio"}}},
       nullptr},
      {{{"type", "cli"}, {"command", "zhipu-image-understanding"}, {"capabilities", Json::array()}},
       nullptr},
  };
  for (const auto& c : cases) {
    // The provider entry behind the tested one shows that entries of another kind keep their
    // content and their place in the list.
    Json document = {{"tools", {{"media", {{"models", {c.entry, {{"provider", "p"}}}}}}}}};
    ASSERT_TRUE(save_openclaw_config(lock_config_write(), document));
    auto saved = test::read_json(temp.config_path())["tools"]["media"]["models"];
    Json expected = c.entry;
    if (!c.expected_command.is_null()) {
      expected["command"] = c.expected_command;
      // The two matching cases carry no arguments of their own, so both receive the defaults.
      expected["args"] = understanding;
    }
    EXPECT_EQ(saved, Json::array({expected, {{"provider", "p"}}})) << c.entry.dump();
  }
}

// 2026.9 refuses the sections' route lists, `messages.tts` and the
// generation models of agents.defaults; a release that has them keeps the file
// as it is.
TEST_F(ConfigSave, media_places_a_release_refuses_are_moved_to_the_ones_it_reads) {
  // Fills the older and the newer places at once, so that the move has to settle conflicts: a
  // video model stands in both, and so does the voice of the edge provider.
  const Json document = Json::parse(R"({
    "agents": {"defaults": {"imageGenerationModel": {"primary": "a/i"},
      "videoGenerationModel": {"primary": "a/v"}, "mediaModels": {"video": {"primary": "b/v"}}}},
    "tools": {"media": {"audio": {"enabled": true, "models": [{"provider": "p", "model": "m"}]},
      "models": [{"provider": "q", "model": "n", "capabilities": ["image"]}]}},
    "messages": {"groupChat": {}, "tts": {"provider": "edge", "providers": {"edge": {"voice": "a"}}}},
    "tts": {"providers": {"edge": {"voice": "b"}}}
  })");
  // Where both places hold a value, the newer one wins: "b/v" stays over "a/v", and voice "b" over
  // "a". What only the older place had is carried over, such as "a/i" and the provider "edge". The
  // audio section's route goes ahead of the shared ones and gains the capability of the section it
  // came from.
  const Json moved = Json::parse(R"({
    "agents": {"defaults": {"mediaModels": {"image": {"primary": "a/i"}, "video": {"primary": "b/v"}}}},
    "tools": {"media": {"audio": {"enabled": true}, "models": [
      {"provider": "p", "model": "m", "capabilities": ["audio"]},
      {"provider": "q", "model": "n", "capabilities": ["image"]}]}},
    "messages": {"groupChat": {}},
    "tts": {"provider": "edge", "providers": {"edge": {"voice": "b"}}}
  })");
  struct Case {
    std::string version;
    bool older_places;
    Json expected;
  };
  const Case cases[] = {{"2026.9.107-save", false, moved}, {"2026.5.107-save", true, document}};
  for (const auto& c : cases) {
    // A home for each case, so that neither a configuration nor a release carries over from the
    // one before.
    test::TempHome home;
    Json keys = Json::parse(R"({"agents": {"defaults": {"mediaModels": {}}},
      "tools": {"media": {"models": {}, "audio": {"enabled": {}}}}, "messages": {"groupChat": {}},
      "tts": {}})");
    // The older places `document` uses become part of this release's schema. The schema is then
    // the difference between the cases, and the document must come back as it went in.
    if (c.older_places) {
      keys["agents"]["defaults"]["imageGenerationModel"] = Json::object();
      keys["agents"]["defaults"]["videoGenerationModel"] = Json::object();
      keys["tools"]["media"]["image"] = {{"models", Json::object()}};
      keys["tools"]["media"]["audio"]["models"] = Json::object();
      keys["messages"]["tts"] = Json::object();
    }
    test::use_release(home, c.version, test::object_schema(keys));
    ASSERT_TRUE(save_openclaw_config(lock_config_write(), document)) << c.version;
    EXPECT_EQ(test::read_json(home.config_path()), c.expected) << c.version;
  }
}

TEST_F(ConfigSave, failing_media_scripts_end_the_save_before_anything_is_written) {
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.ensure_builtin_media_scripts =
        [](const ConfigWriteGuard&) -> Result<std::vector<MediaScriptRoute>> {
      return fail("写入脚本失败");
    };
  });
  // The document is empty, so the scripts are prepared even for a save without media entries, and
  // their failure still ends it.
  EXPECT_EQ(save_openclaw_config(lock_config_write(), Json::object()), fail("写入脚本失败"));
  EXPECT_FALSE(std::filesystem::exists(temp.config_path()));
}

// Killed in the middle of writing openclaw.json, the save leaves the old file whole.
TEST_F(ConfigSave, a_kill_in_the_middle_of_the_save_leaves_the_old_configuration) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share these temporary paths
  temp.write(temp.config_path(), R"({"version":"old"})");
  // The block runs in a forked child, so the probe is set there and the kill does not touch the
  // test process, which goes on to look at the files the child left.
  EXPECT_EXIT(
      {
        platform::set_atomic_write_probe_for_tests(
            [](platform::AtomicWriteStage stage, const auto& target) {
              // The file name is checked beside the stage, so that the kill falls within the main
              // configuration and not within another atomic write. SIGKILL cannot be caught, so no
              // destructor or handler in the child gets to tidy up.
              if (stage == platform::AtomicWriteStage::kHalfWritten &&
                  target.filename() == "openclaw.json")
                std::raise(SIGKILL);
            });
        (void)save_openclaw_config(lock_config_write(), Json::parse(R"({"version":"new"})"));
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Compared byte for byte: the new content goes to a temporary file first, so a kill before it
  // takes the target's place leaves the old text.
  EXPECT_EQ(test::read_text(temp.config_path()), R"({"version":"old"})");
  // The child did die half-way through this very file: its temporary file is left.
  bool temporary_left = false;
  for (const auto& entry : std::filesystem::directory_iterator(temp.state))
    temporary_left |= entry.path().filename().string().starts_with(".openclaw.json.tmp-");
  EXPECT_TRUE(temporary_left);
}

}  // namespace
}  // namespace qm::commands::config
