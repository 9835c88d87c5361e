// Reading local skill packages: unpacking an archive into its bundle folder,
// finding the skills below a folder, reading a SKILL.md's front matter, and
// the settings forms of config.schema.json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands/packages/archive_extraction.h"
#include "commands/packages/package_timings.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_packages.h"
#include "commands/skills/skill_schemas.h"
#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh TempHome, so bundles, sources and stored rows of one test are not seen by
// the next. The tests put an older bundle or a broken stored file in place, call the function, and
// then look at the disk as well as the answer, since an error alone does not show what was left
// behind.
class SkillPackages : public ::testing::Test {
 protected:
  fs::path bundles() const { return temp.state / "local-skill-bundles"; }
  test::TempHome temp;
};

TEST_F(SkillPackages, an_archive_unpacks_below_its_bundle_name_and_replaces_an_older_bundle) {
  // The archive has no stale.txt, so unpacking on top of the older folder instead of replacing it
  // would leave this file and fail the last check on it.
  temp.write(bundles() / "tool" / "stale.txt", "old");
  // The bundle name comes from the archive's file name, here Tool.zip to tool. The entries keep
  // their own top folder, hence the doubled tool/tool in the paths below. Backslashes in an entry
  // name count as separators, so tool\lib\run.mjs lands in tool/lib.
  auto archive = test::write_zip(
      temp.root / "Tool.zip",
      {{.name = "tool/SKILL.md", .data = "---\nname: Tool\n---\n"},
       {.name = "tool\\lib\\run.mjs", .data = "run"},
       // A link entry becomes a file holding the link's text.
       {.name = "tool/escape", .data = "/etc/passwd", .unix_mode = S_IFLNK | 0777}});
  auto bundle = unpack_skill_archive(archive);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(*bundle, bundles() / "tool");
  EXPECT_EQ(test::read_text(*bundle / "tool" / "SKILL.md"), "---\nname: Tool\n---\n");
  EXPECT_EQ(test::read_text(*bundle / "tool" / "lib" / "run.mjs"), "run");
  // symlink_status looks at the entry itself. A check that follows links would find a regular file
  // behind a real link to /etc/passwd and pass wrongly.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*bundle / "tool" / "escape")));
  EXPECT_FALSE(fs::exists(*bundle / "stale.txt"));
  // Nothing but the bundle is left in the bundles folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(bundles()), fs::directory_iterator()), 1);
}

TEST_F(SkillPackages, an_archive_with_an_unsafe_name_writes_nothing_and_keeps_the_older_bundle) {
  temp.write(bundles() / "tool" / "SKILL.md", "old");
  for (std::string name : {"../x.txt", "tool/../../x.txt", "..\\x.txt", "C:/x.txt", "/x.txt"}) {
    // The unsafe entry comes second, after a good SKILL.md. Code that wrote entries as it met them
    // would already have replaced "old" with "new" when it reached the bad name, so every name has
    // to be checked before the older bundle is touched.
    auto archive =
        test::write_zip(temp.root / "Tool.zip",
                        {{.name = "tool/SKILL.md", .data = "new"}, {.name = name, .data = "x"}});
    // The message quotes the name as the archive spells it, so ..\x.txt keeps its backslash here
    // even though it is judged as a path that climbs out.
    EXPECT_EQ(unpack_skill_archive(archive), fail("zip 中包含不安全路径: " + name));
    EXPECT_EQ(test::read_text(bundles() / "tool" / "SKILL.md"), "old") << name;
    // The one entry is the older bundle; a half-filled work folder left beside it would make the
    // count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(bundles()), fs::directory_iterator()), 1)
        << name;
    EXPECT_FALSE(fs::exists(temp.root / "x.txt")) << name;
  }
}

TEST_F(SkillPackages, an_archive_unpacking_past_the_installer_limit_is_refused_whole) {
  temp.write(bundles() / "tool" / "SKILL.md", "old");
  packages::PackageTimings timings;
  // The limit counts unpacked bytes: the single entry unpacks to 200, well past 64.
  timings.unpacked_archive_bytes = 64;
  packages::set_package_timings(timings);
  auto archive = test::write_zip(temp.root / "Tool.zip",
                                 {{.name = "tool/SKILL.md", .data = std::string(200, '0')}});
  auto unpacked = unpack_skill_archive(archive);
  // The timings are set outside the fixture and would outlive this test, so they are put back
  // before the first expectation. Otherwise later tests would still refuse archives above 64
  // bytes.
  packages::set_package_timings({});
  EXPECT_EQ(unpacked, fail(packages::too_large_text(64, archive)));
  EXPECT_EQ(test::read_text(bundles() / "tool" / "SKILL.md"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(bundles()), fs::directory_iterator()), 1);
}

TEST_F(SkillPackages, archives_without_a_usable_name_or_file_are_refused_by_name) {
  // Nothing in this file name can be used for a bundle name, and the entry's folder a is not taken
  // as a substitute.
  auto chinese = test::write_zip(temp.root / "天气.zip", {{.name = "a/SKILL.md", .data = ""}});
  EXPECT_EQ(unpack_skill_archive(chinese),
            fail("无法从 zip 文件名推断 bundle 名称: " + chinese.string()));
  auto missing = temp.root / "x.zip";
  auto unopened = unpack_skill_archive(missing);
  ASSERT_FALSE(unopened);
  // Only the start of the message is fixed; the cause after the colon is left open and is printed
  // when the check fails.
  EXPECT_TRUE(unopened.error().starts_with("打开 zip 文件 " + missing.string() + " 失败: "))
      << unopened.error();
  EXPECT_FALSE(fs::exists(bundles() / "x"));
}

TEST_F(SkillPackages, every_skill_md_below_a_folder_is_a_skill_named_by_its_folder) {
  auto package = temp.root / "pack";
  temp.write(package / "alpha" / "SKILL.md",
             "---\nname: \"Web Search\"\ndescription: Looks things up\n---\n");
  // This skill lies two levels down and has no front matter. Its folder name is turned into the id
  // beta-tool, which then also serves as the display name.
  temp.write(package / "nested" / "Beta Tool" / "SKILL.md", "# no front matter");
  // The file name must match in case as well, so skill.md makes no skill.
  temp.write(package / "lower" / "skill.md", "---\nname: x\n---");
  // A folder name that yields no id drops this skill only; the scan goes on and still succeeds.
  temp.write(package / "天气" / "SKILL.md", "---\nname: x\n---");
  // A linked folder is not entered, a linked SKILL.md not read.
  temp.write(temp.root / "outside" / "SKILL.md", "---\nname: outside\n---");
  fs::create_directory_symlink(temp.root / "outside", package / "linked");
  fs::create_directories(package / "file-link");
  fs::create_symlink(temp.root / "outside" / "SKILL.md", package / "file-link" / "SKILL.md");

  auto found = find_package_skills(package);
  ASSERT_TRUE(found) << found.error();
  // Of the six folders only alpha and Beta Tool count. The others are passed over without an
  // error.
  ASSERT_EQ(found->size(), 2u);
  const auto& alpha = found->at("alpha");
  EXPECT_EQ(alpha.name, "Web Search");
  EXPECT_EQ(alpha.description, "Looks things up");
  EXPECT_EQ(alpha.icon, "🧩");
  EXPECT_FALSE(alpha.source_path);
  const auto& beta = found->at("beta-tool");
  EXPECT_EQ(beta.name, "beta-tool");
  EXPECT_EQ(beta.description, "本地自定义技能");
}

TEST(SkillMdFrontMatter, name_and_description_come_only_from_the_leading_block) {
  struct Case {
    std::string content;
    std::string name;
    std::string description;
  };
  // Case by case: spaces and both pairs of double quotes are stripped and CRLF is accepted; the
  // later of two names wins and the body's name is ignored; a block that is never closed is still
  // read, and its empty values replace the defaults; a blank line before the first --- means there
  // is no block, so the id and the default description are used.
  const std::vector<Case> cases{
      {"---\r\nname:  \"\"Web Search\"\"  \r\ndescription: d\r\n---\r\n", "Web Search", "d"},
      {"---\nname: 'quoted'\nname: later\n---\nname: body\n", "later", "本地自定义技能"},
      {"---\nname:\ndescription:\n", "", ""},
      {"\n---\nname: x\n---", "id", "本地自定义技能"},
      {"", "id", "本地自定义技能"},
  };
  for (const auto& c : cases) {
    auto entry = local_skill_entry_from_skill_md(c.content, "id");
    EXPECT_EQ(entry.name, c.name) << c.content;
    EXPECT_EQ(entry.description, c.description) << c.content;
  }
  // Only double quotes are stripped. The second case above cannot show this, because its quoted
  // name is overwritten.
  EXPECT_EQ(local_skill_entry_from_skill_md("---\nname: 'q'\n---", "id").name, "'q'");
}

TEST(LocalSkillConfigSchema, forms_read_strictly_and_by_either_key_or_position) {
  const std::string field = R"({"key":"k","label":"L","field_type":"text","required":true})";
  struct Case {
    std::string text;
    std::optional<std::string> error;  // none: reads with one field
  };
  // The first three cases hold the same complete field and differ only in the outer form: a key,
  // the other key with blanks around it, or an array by position. The rest fail: "true" is not
  // turned into a boolean, fields and config_fields are one field under two names, and a repeated
  // key is an error instead of the last value winning.
  const std::vector<Case> cases{
      {R"({"fields":[)" + field + "]}", std::nullopt},
      {R"( {"skill_id":null,"config_fields":[)" + field + "]} \n", std::nullopt},
      {R"(["id",[)" + field + "]]", std::nullopt},
      {R"({"fields":[{"key":"k","label":"L","field_type":"t"}]})", "missing field `required`"},
      {R"({"fields":[{"key":"k","label":"L","field_type":"t","required":"true"}]})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"fields":[],"config_fields":[]})", "duplicate field `fields`"},
      {R"({"fields":[{"key":"k","key":"k","label":"L","field_type":"t","required":true}]})",
       "duplicate field `key`"},
      {R"("text")", R"(invalid type: string "text", expected struct LocalSkillConfigSchema)"},
  };
  for (const auto& c : cases) {
    auto schema = parse_local_skill_config_schema(c.text);
    if (!c.error) {
      ASSERT_TRUE(schema) << c.text << ": " << schema.error();
      EXPECT_EQ(schema->fields.size(), 1u) << c.text;
    } else {
      EXPECT_EQ(schema, fail(*c.error)) << c.text;
    }
  }
}

TEST_F(SkillPackages, forms_below_a_package_are_stored_by_skill_slug_keeping_other_rows) {
  const std::string two_fields =
      R"({"config_fields":[{"key":"city","label":"城市","field_type":"text","required":true},
                           {"key":"apiKey","label":"Key","field_type":"password","required":false}]})";
  auto package = temp.root / "pack";
  temp.write(package / "Weather Bot" / "config.schema.json", two_fields);
  // A skill_id in the file goes before the folder name: this row is stored as my-tool, not other.
  // The form above has none and takes weather-bot from its folder.
  temp.write(
      package / "other" / "config.schema.json",
      R"({"skill_id":"My Tool","fields":[{"key":"a","label":"A","field_type":"t","required":false}]})");
  // Without fields this form is passed over before its unusable skill_id matters. The same id with
  // one field, in zzz below, fails the whole build.
  temp.write(package / "empty" / "config.schema.json", R"({"skill_id":"天气","fields":[]})");
  // Someone broke the stored file: it is copied aside before the rows are rewritten.
  temp.write(temp.state / "skill-config-schemas.json", "{broken");

  auto ids = build_local_skill_schema(package);
  ASSERT_TRUE(ids) << ids.error();
  // A directory is read in no fixed order, so the ids have to be sorted for this comparison to
  // hold.
  EXPECT_EQ(*ids, (std::vector<std::string>{"my-tool", "weather-bot"}));
  auto stored = read_skill_config_schemas();
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["weather-bot"].size(), 2u);
  // The part of the copy's name after "damaged-" is not fixed, so the folder is searched by prefix
  // and the copy is known by its content.
  bool copied_aside = false;
  for (const auto& entry : fs::directory_iterator(temp.state))
    copied_aside |=
        entry.path().filename().native().starts_with("skill-config-schemas.json.damaged-") &&
        test::read_text(entry.path()) == "{broken";
  EXPECT_TRUE(copied_aside);

  // One unusable file stores nothing of its package.
  temp.write(
      package / "zzz" / "config.schema.json",
      R"({"skill_id":"天气","fields":[{"key":"a","label":"A","field_type":"t","required":false}]})");
  // If this emptied form were stored before zzz is found unusable, weather-bot would lose its two
  // fields. Finding both afterwards shows that all files are read before any row is written.
  temp.write(package / "Weather Bot" / "config.schema.json", R"({"fields":[]})");
  EXPECT_EQ(build_local_skill_schema(package), fail("config.schema.json 缺少可用的 skill_id"));
  EXPECT_EQ(read_skill_config_schemas()["weather-bot"].size(), 2u);
  // A package folder that does not exist is an error, not a package without forms.
  auto unread = build_local_skill_schema(temp.root / "nothing-here");
  ASSERT_FALSE(unread);
  EXPECT_TRUE(
      unread.error().starts_with("读取目录 " + (temp.root / "nothing-here").string() + " 失败: "))
      << unread.error();
}

}  // namespace
}  // namespace qm::commands::skills
