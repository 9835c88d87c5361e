// The manager's local-skill files: reading them leniently, writing them back
// without losing what a damaged file held, and the managed copy of a skill.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/stat.h>
#include "base/text.h"

#include "commands/config/store/config_write_lock.h"
#include "commands/skills/local_skill_files.h"
#include "platform/file_tree.h"
#include "support/bounded_wait.h"
#include "support/protected_files.h"
#include "support/temp_home.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary home. The skill files under test lie directly in temp.state,
// the managed copies in its "skills" folder.
class LocalSkillFiles : public ::testing::Test {
 protected:
  // Finds the backups of a damaged file by prefix, since the part after ".damaged-" varies.
  // Directory order is unspecified, so callers should rely on the count, not on positions among
  // several.
  std::vector<fs::path> copies_aside(std::string_view file) const {
    std::vector<fs::path> found;
    // directory_iterator throws on a folder that does not exist; no folder simply means no copies.
    if (!fs::exists(temp.state)) return found;
    for (const auto& entry : fs::directory_iterator(temp.state))
      if (entry.path().filename().native().starts_with(std::string(file) + ".damaged-"))
        found.push_back(entry.path());
    return found;
  }
  test::TempHome temp;
};

TEST_F(LocalSkillFiles, registry_and_state_rows_read_with_their_defaults_and_write_in_order) {
  // "tool" leaves out icon and source_path and carries an unknown member, "weather" sets
  // everything: defaults are filled in, and "extra" does not make the file count as damaged.
  temp.write(temp.state / "local-skill-metadata.json", R"({
    "tool": {"id": "tool", "name": "Tool", "description": "", "extra": 1},
    "weather": {"id": "weather", "name": "天气", "description": "d", "icon": "☀",
                "source_path": "/x/weather"}})");
  temp.write(temp.state / "local-skill-state.json",
             R"({"tool": {"config": {"apiKey": "k"}}, "weather": {"enabled": false}})");

  auto registry = read_local_skill_registry();
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry["tool"].icon, "🧩");
  EXPECT_FALSE(registry["tool"].source_path);
  EXPECT_EQ(registry["weather"].source_path, "/x/weather");
  auto state = read_local_skill_state();
  // A row without "enabled" counts as switched on, and one without "config" gets an empty object
  // rather than null.
  EXPECT_TRUE(state["tool"].enabled);
  EXPECT_EQ(state["tool"].config, Json({{"apiKey", "k"}}));
  EXPECT_FALSE(state["weather"].enabled);
  EXPECT_EQ(state["weather"].config, Json::object());

  ASSERT_TRUE(write_local_skill_registry(config::lock_config_write(), registry));
  // Compared as text because member order, the two-space indent and the explicit null are part of
  // the format. The default icon is now written out, and the unknown "extra" is gone.
  EXPECT_EQ(test::read_text(temp.state / "local-skill-metadata.json"),
            "{\n  \"tool\": {\n    \"id\": \"tool\",\n    \"name\": \"Tool\",\n"
            "    \"description\": \"\",\n    \"icon\": \"🧩\",\n    \"source_path\": null\n"
            "  },\n  \"weather\": {\n    \"id\": \"weather\",\n    \"name\": \"天气\",\n"
            "    \"description\": \"d\",\n    \"icon\": \"☀\",\n"
            "    \"source_path\": \"/x/weather\"\n  }\n}");
  ASSERT_TRUE(write_local_skill_state(config::lock_config_write(), state));
  EXPECT_EQ(test::read_json(temp.state / "local-skill-state.json"),
            Json::parse(R"({"tool": {"enabled": true, "config": {"apiKey": "k"}},
                            "weather": {"enabled": false, "config": {}}})"));
  // Settings hold keys: the state file is the user's alone.
  EXPECT_EQ(fs::status(temp.state / "local-skill-state.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // An empty registry is written as an empty object, not as an empty file.
  ASSERT_TRUE(write_local_skill_registry(config::lock_config_write(), {}));
  EXPECT_EQ(test::read_text(temp.state / "local-skill-metadata.json"), "{}");
}

TEST_F(LocalSkillFiles, a_damaged_file_reads_as_empty_and_is_copied_aside_before_a_write) {
  struct Case {
    std::string file;
    std::string text;
  };
  // One bad row spoils the whole file. The rows cover a missing member, a key given twice, wrong
  // types, text after the closing brace and a top level that is not an object.
  const std::vector<Case> cases = {
      {"local-skill-metadata.json", R"({"a": {"id": "a", "name": "A"}})"},  // no description
      {"local-skill-metadata.json", R"({"a": {"id": "a", "name": "A", "name": "B",
                                             "description": ""}})"},
      {"local-skill-metadata.json", R"({"a": {"id": 1, "name": "A", "description": ""}})"},
      {"local-skill-state.json", R"({"a": {"enabled": "yes"}})"},
      {"local-skill-state.json", R"({"a": {"config": []}})"},
      {"local-skill-state.json", R"({"a": {}} trailing)"},
      {"skill-config-schemas.json", R"({"a": [{"key": "k", "label": "K", "field_type": "text"}]})"},
      {"skill-config-schemas.json", R"([])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Several cases share a file name, so a copy left by the previous one would break the count of
    // exactly one below.
    for (const auto& old : copies_aside(c.file)) fs::remove(old);
    auto file = temp.write(temp.state / c.file, c.text);
    Status written;
    if (c.file == "local-skill-metadata.json") {
      EXPECT_TRUE(read_local_skill_registry().empty());
      written = write_local_skill_registry(config::lock_config_write(),
                                           {{"b", {.id = "b", .name = "B", .description = ""}}});
    } else if (c.file == "local-skill-state.json") {
      EXPECT_TRUE(read_local_skill_state().empty());
      written = write_local_skill_state(config::lock_config_write(), {{"b", {}}});
    } else {
      EXPECT_TRUE(read_skill_config_schemas().empty());
      written = write_skill_config_schemas(config::lock_config_write(), {{"b", {}}});
    }
    ASSERT_TRUE(written) << written.error();
    auto aside = copies_aside(c.file);
    ASSERT_EQ(aside.size(), 1u);
    // The copy has to match the damaged text byte for byte, as the write replaces the only other
    // place that held it.
    EXPECT_EQ(test::read_text(aside[0]), c.text);
    EXPECT_TRUE(test::read_json(file).contains("b"));
  }
  // A sound file, or a blank one, is simply replaced.
  for (const auto& old : copies_aside("local-skill-state.json")) fs::remove(old);
  // The file still holds the sound row "b" from the last state case, so this write covers a sound
  // file and the one after it a blank one.
  ASSERT_TRUE(write_local_skill_state(config::lock_config_write(), {}));
  temp.write(temp.state / "local-skill-state.json", "  \n");
  ASSERT_TRUE(write_local_skill_state(config::lock_config_write(), {}));
  EXPECT_TRUE(copies_aside("local-skill-state.json").empty());
}

// Only the manager writes these names: a link there was planted, and what it
// points at is neither read nor replaced; a FIFO there does not hold the read.
TEST_F(LocalSkillFiles, a_link_or_fifo_at_a_name_is_neither_read_nor_written_through) {
  // A valid registry on purpose: if the link were followed, the read would return "v", so an empty
  // result can only mean that it was not.
  const std::string mine = R"({"v": {"id": "v", "name": "V", "description": ""}})";
  auto victim = temp.write(temp.home / "victim.json", mine);
  // The victim went into the home folder, so the state folder may not exist yet, and creating the
  // link needs it.
  fs::create_directories(temp.state);
  auto registry = temp.state / "local-skill-metadata.json";
  fs::create_symlink(victim, registry);
  EXPECT_TRUE(read_local_skill_registry().empty());
  ASSERT_TRUE(write_local_skill_registry(config::lock_config_write(),
                                         {{"b", {.id = "b", .name = "B", .description = ""}}}));
  EXPECT_EQ(test::read_text(victim), mine);
  EXPECT_FALSE(fs::is_symlink(registry));
  EXPECT_TRUE(test::read_json(registry).contains("b"));
  // A link is not treated as a damaged file, so the victim's text is not copied into the state
  // folder either.
  EXPECT_TRUE(copies_aside("local-skill-metadata.json").empty());

  auto state = temp.state / "local-skill-state.json";
  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open would hang
  // here.
  EXPECT_TRUE(test::without_waiting_on({state}, [] { return read_local_skill_state(); }).empty());
}

TEST_F(LocalSkillFiles, a_damaged_file_that_cannot_be_copied_aside_is_not_overwritten) {
  auto file = temp.write(temp.state / "local-skill-metadata.json", "{broken");
  // Nothing can be made in the folder, not even by root.
  if (!test::set_file_flags(temp.state, FS_IMMUTABLE_FL))
    GTEST_SKIP() << "the file system has no immutable flag";
  auto written = write_local_skill_registry(config::lock_config_write(),
                                            {{"b", {.id = "b", .name = "B", .description = ""}}});
  // Cleared before the assertions: a failing ASSERT returns at once and would leave the folder
  // immutable, so that nothing in it could be deleted.
  test::set_file_flags(temp.state, 0);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("备份损坏的文件失败 (" + path_text(file) + "): "))
      << written.error();
  // The flag on the folder stops new names but not writes into an existing file, so the unchanged
  // text shows that the write gave up after the failed backup.
  EXPECT_EQ(test::read_text(file), "{broken");
}

TEST_F(LocalSkillFiles, schemas_keep_every_field_member_with_absent_ones_as_null) {
  // Between them the two fields set and omit options, placeholder and required, so both the
  // written and the null form of the optional members appear.
  SkillConfigSchemas schemas = {
      {"weather",
       {{.key = "city",
         .label = "城市",
         .field_type = "select",
         .options = std::vector<SkillSelectOption>{{"bj", "北京"}},
         .required = true},
        {.key = "apiKey", .label = "Key", .field_type = "password", .placeholder = "sk-"}}}};
  ASSERT_TRUE(write_skill_config_schemas(config::lock_config_write(), schemas));
  EXPECT_EQ(test::read_text(temp.state / "skill-config-schemas.json"),
            R"({
  "weather": [
    {
      "key": "city",
      "label": "城市",
      "field_type": "select",
      "placeholder": null,
      "options": [
        {
          "value": "bj",
          "label": "北京"
        }
      ],
      "required": true,
      "default_value": null,
      "help_text": null
    },
    {
      "key": "apiKey",
      "label": "Key",
      "field_type": "password",
      "placeholder": "sk-",
      "options": null,
      "required": false,
      "default_value": null,
      "help_text": null
    }
  ]
})");
  auto read = read_skill_config_schemas();
  ASSERT_EQ(read["weather"].size(), 2u);
  EXPECT_EQ(read["weather"][0].options->at(0).label, "北京");
  // The null written for absent options reads back as absent, not as an empty list.
  EXPECT_FALSE(read["weather"][1].options);
}

TEST_F(LocalSkillFiles, managed_paths_are_judged_by_whole_components) {
  auto managed = temp.state / "skills";
  EXPECT_TRUE(is_managed_skill_path(managed));
  EXPECT_TRUE(is_managed_skill_path(managed / "tool"));
  // The trailing slash adds an empty last component, which must not change the answer.
  EXPECT_TRUE(is_managed_skill_path(path_text(managed) + "/tool/"));
  // As text this path begins with the managed one, so a plain prefix comparison would accept it.
  EXPECT_FALSE(is_managed_skill_path(temp.state / "skills-old" / "tool"));
  // The ".." is resolved first: the path means "workspace" beside the managed folder, although its
  // leading components match.
  EXPECT_FALSE(is_managed_skill_path(managed / ".." / "workspace"));
  EXPECT_FALSE(is_managed_skill_path(temp.state));
}

TEST_F(LocalSkillFiles, a_skill_folder_is_copied_under_its_slug_replacing_the_older_copy_whole) {
  auto source = temp.root / "src" / "My Skill";
  temp.write(source / "SKILL.md", "new");
  temp.write(source / "lib" / "run.mjs", "x");
  // The link points at a folder that contains the source itself, so following it would copy the
  // tree into itself again and again.
  fs::create_directory_symlink(temp.root, source / "escape");
  auto target = temp.state / "skills" / "my-skill";
  temp.write(target / "SKILL.md", "old");
  // Has no counterpart in the source, so it would survive if the new files were merely laid over
  // the old copy.
  temp.write(target / "stale.txt", "old");

  auto copied = copy_local_skill_to_managed_dir(source);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, target);
  EXPECT_EQ(test::read_text(target / "SKILL.md"), "new");
  EXPECT_EQ(test::read_text(target / "lib" / "run.mjs"), "x");
  EXPECT_FALSE(fs::exists(target / "stale.txt"));
  // symlink_status looks at the link itself; a plain exists would follow it and also report false
  // for a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "escape")));
  // Nothing of the staging or the old copy stays beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.state / "skills"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"my-skill"});

  // A name without ASCII letters or digits; a source already managed stays.
  temp.write(temp.root / "天气" / "SKILL.md", "w");
  // Nothing in this name can go into a slug, so the fixed name "local-skill" is used instead.
  EXPECT_EQ(copy_local_skill_to_managed_dir(temp.root / "天气").value(),
            temp.state / "skills" / "local-skill");
  EXPECT_EQ(copy_local_skill_to_managed_dir(target).value(), target);
}

TEST_F(LocalSkillFiles, a_failed_copy_keeps_the_older_copy) {
  auto target = temp.state / "skills" / "tool";
  temp.write(target / "SKILL.md", "old");
  // The state folder's parent holds the managed folder: refused, not copied into itself.
  ASSERT_FALSE(copy_local_skill_to_managed_dir(temp.home));
  auto source = temp.root / "tool";
  temp.write(source / "SKILL.md", "new");
  temp.write(source / "run.mjs", "x");
  // The disk fills up half-way through the copy.
  platform::set_tree_copy_probe_for_tests([](const fs::path& file) -> Status {
    // Only run.mjs fails, so SKILL.md may already have been copied by then, which is the
    // half-finished state to be cleaned up.
    if (file.filename() == "run.mjs") return fail("No space left on device");
    return ok();
  });
  auto failed = copy_local_skill_to_managed_dir(source);
  // The probe is set for the whole process, so it is removed before any assertion can return and
  // let it fail later copies.
  platform::set_tree_copy_probe_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("复制技能到标准目录失败 " + path_text(target) + ": "))
      << failed.error();
  // Still "old" although the source says "new": the target is not touched until the whole copy has
  // succeeded.
  EXPECT_EQ(test::read_text(target / "SKILL.md"), "old");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.state / "skills"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tool"});
}

TEST(LocalSkillConfigRules, extra_dirs_and_plugin_entries_change_only_what_they_name) {
  struct Case {
    std::string before;
    bool add;
    std::string after;  // empty: unchanged
  };
  // Removing drops both "/p" entries but keeps "/q" and the number 1. Paths are matched by case,
  // so "/P" stays. An extraDirs that is not a list is left as it is, and removing from an empty
  // document adds no empty objects.
  const std::vector<Case> cases = {
      {R"({})", true, R"({"skills":{"load":{"extraDirs":["/p"]}}})"},
      {R"({"skills":{"load":{"extraDirs":["/p"]}}})", true, ""},
      {R"({"skills":{"load":{"extraDirs":["/q","/p",1,"/p"]}}})", false,
       R"({"skills":{"load":{"extraDirs":["/q",1]}}})"},
      {R"({"skills":{"load":{"extraDirs":["/P"]}}})", false, ""},
      {R"({"skills":{"load":{"extraDirs":"x"}}})", true, ""},
      {R"({})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    auto document = Json::parse(c.before);
    auto changed = put_local_skill_extra_dir(document, "/p", c.add);
    ASSERT_TRUE(changed);
    // Two layers: the assertion above checks that the call succeeded, the value inside tells
    // whether the document changed.
    EXPECT_EQ(*changed, !c.after.empty());
    if (!c.after.empty()) {
      EXPECT_EQ(document, Json::parse(c.after));
    }
  }
  // Unlike an odd extraDirs, a "skills" that is not an object is refused with an error.
  auto refused = Json::parse(R"({"skills":"x"})");
  EXPECT_EQ(put_local_skill_extra_dir(refused, "/p", true).error(), "skills 配置格式无效");

  auto document = Json::parse(R"({"plugins":{"entries":{"tool":{},"voice":{}},
                                  "allow":["tool","voice","Tool"]}})");
  // "absent" matches nothing and must do no harm. "tool" goes from both entries and allow, while
  // "Tool" differs in case and stays.
  std::vector<std::string> ids = {"tool", "absent"};
  EXPECT_TRUE(drop_local_skill_plugin_entries(document, ids));
  EXPECT_EQ(document, Json::parse(R"({"plugins":{"entries":{"voice":{}},
                                      "allow":["voice","Tool"]}})"));
  // A second run finds nothing left to drop, so the result tells whether anything changed.
  EXPECT_FALSE(drop_local_skill_plugin_entries(document, ids));
  // An empty allow list would load every plug-in.
  auto restricted = Json::parse(R"({"plugins":{"allow":["tool"]}})");
  // "tool" is the sole allowed id, so dropping it would leave the list empty; it is kept and no
  // change is reported.
  EXPECT_FALSE(drop_local_skill_plugin_entries(restricted, ids));
  EXPECT_EQ(restricted, Json::parse(R"({"plugins":{"allow":["tool"]}})"));
}

// A listing passes every local skill kept outside the managed folder, and a
// move every folder it left: each is looked up among the folders listed, so
// that a hundred thousand come and go in one pass each (reading the list anew
// for each took minutes), the user's own entries kept in their place.
TEST_F(LocalSkillFiles, many_folders_come_into_extra_dirs_and_leave_it_each_once) {
  // Searching the whole list for each folder would take up to 150000 times 150000, or 22.5
  // billion, comparisons, so a return to that shows in the running time.
  constexpr int kFolders = 150000;
  // The comment and the unquoted keys show that the config is read leniently. "/d/000003" is also
  // among the folders added below, and 7 is an entry that is not a path.
  temp.write(temp.config_path(), R"(// mine
{skills: {load: {extraDirs: ["/mine", "/d/000003", 7]}}, gateway: {mode: "local"}})");
  std::vector<std::string> folders;
  Json expected = Json::parse(R"(["/mine", "/d/000003", 7])");
  for (int i = 0; i < kFolders; ++i) {
    // Padded to six digits, so that 3 gives "/d/000003", the very entry the config already has.
    folders.push_back(fmt::format("/d/{:06}", i));
    // Number 3 keeps its early place and is not appended again; the others follow in the order
    // given, which makes 3 + 149999 = 150002 entries.
    if (i != 3) expected.push_back(folders.back());
  }
  folders.push_back("/d/000001");  // named twice, listed once

  // The first list is added, the second removed.
  ASSERT_TRUE(sync_local_skill_extra_dirs(folders, {}));
  auto config = test::read_json(temp.config_path());
  EXPECT_EQ(config["skills"]["load"]["extraDirs"], expected);
  EXPECT_EQ(config["gateway"], Json::parse(R"({"mode":"local"})"));

  // Removal goes by name alone: "/d/000003" leaves too, though it stood in the config before the
  // first call.
  ASSERT_TRUE(sync_local_skill_extra_dirs({}, folders));
  EXPECT_EQ(test::read_json(temp.config_path())["skills"]["load"]["extraDirs"],
            Json::parse(R"(["/mine", 7])"));
}

}  // namespace
}  // namespace qm::commands::skills
