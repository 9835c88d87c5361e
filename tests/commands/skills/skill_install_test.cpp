// Installing skills: a local folder or zip registered as local skills, npm
// packages through `openclaw plugins install`, and the former catalogue entry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/stat.h>

#include "base/text.h"

#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_rules.h"
#include "support/log_capture.h"
#include "support/openclaw_answers.h"
#include "support/protected_files.h"
#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture and so its own home: it writes inputs below `temp`, calls the
// installation, then reads back the files in `temp.state`, the configuration, the settings and the
// recorded runs. What the process remembers about plug-in ids is not part of the fixture, which is
// why several tests clear it with `forget_reported_plugin_ids_for_tests`.
class SkillInstall : public ::testing::Test {
 protected:
  // Keeps the argument list of each recorded run and drops the rest of the record. The order of
  // the records is kept, so comparing the result with a full list checks which commands ran, how
  // often and in what sequence.
  std::vector<Json> openclaw_calls() const {
    std::vector<Json> calls;
    for (const auto& record : temp.records()) calls.push_back(record["argv"]);
    return calls;
  }
  test::TempHome temp;
};

TEST_F(SkillInstall, a_zip_becomes_a_registered_disabled_local_skill_in_the_managed_folder) {
  // Plug-in settings under the skill's id are an older install's leftovers
  // when the release calls them stale; the archive's name counts for nothing.
  forget_reported_plugin_ids_for_tests();
  temp.install_managed_fake();
  // Only `tool` is called stale here. `tool-zip`, `feishu` and `x` are not named in the answer, so
  // they must still be in the plug-in settings after the installation.
  temp.use_scenario({{"rules",
                      {{{"args", {"config", "validate", "--json"}},
                        {"stdout", test::validation_calling_stale({"tool"})}}}}});
  temp.write(temp.config_path(),
             R"({"plugins":{"allow":["tool","tool-zip","feishu"],"entries":{"tool":{},"x":{}}}})");
  // The hidden id is written `Tool` while the skill's id is `tool`. The installation has to find
  // it regardless of letter case, or the new skill would stay hidden; `other` must remain.
  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":["Tool","other"]}})");
  auto archive = test::write_zip(
      temp.root / "Tool.zip",
      {{.name = "tool/SKILL.md", .data = "---\nname: Tool\ndescription: 工具\n---\n"},
       {.name = "tool/run.mjs", .data = "run"},
       {.name = "tool/config.schema.json",
        .data = R"({"fields":[{"key":"k","label":"K","field_type":"text","required":true}]})"}});

  EXPECT_EQ(install_custom_skill(archive.string(), "local"), "本地技能安装成功: tool");

  // The outer `tool` comes from the installation and the inner one is the archive's own top
  // folder, so the program ends up at `skills/tool/tool/run.mjs`. The registry's `source_path`
  // names the outer folder, not the one that holds SKILL.md.
  auto managed = temp.state / "skills" / "tool";
  EXPECT_EQ(test::read_text(temp.state / "local-skill-bundles" / "tool" / "tool" / "run.mjs"),
            "run");
  EXPECT_EQ(test::read_text(managed / "tool" / "run.mjs"), "run");
  EXPECT_EQ(test::read_json(temp.state / "local-skill-metadata.json"),
            Json::parse(R"({"tool":{"id":"tool","name":"Tool","description":"工具","icon":"🧩",
                            "source_path":")" +
                        managed.string() + R"("}})"));
  // A new skill gets a state row that is switched off and has no settings, even though its schema
  // has a required field `k`.
  EXPECT_EQ(test::read_json(temp.state / "local-skill-state.json"),
            Json::parse(R"({"tool":{"enabled":false,"config":{}}})"));
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"], Json({"other"}));
  EXPECT_EQ(test::read_json(temp.config_path())["plugins"],
            Json::parse(R"({"allow":["tool-zip","feishu"],"entries":{"x":{}}})"));
  EXPECT_EQ(read_skill_config_schemas().at("tool").size(), 1u);

  // A reinstall replaces the row and keeps the switch and settings.
  temp.write(temp.state / "local-skill-state.json",
             R"({"tool":{"enabled":true,"config":{"k":"v"}}})");
  EXPECT_EQ(install_custom_skill(archive.string(), "local"), "本地技能安装成功: tool");
  EXPECT_EQ(test::read_json(temp.state / "local-skill-state.json"),
            Json::parse(R"({"tool":{"enabled":true,"config":{"k":"v"}}})"));
}

// A user's file with the Slack channel waiting for its package (2026.9 no
// longer brings it) and an older install's settings under `old-tool`: the
// release's own validation tells the two apart where it speaks (2026.9);
// where it says nothing (2026.5, a failed run) only what the manager wrote
// and recorded itself goes, and never a plug-in the release lists.
TEST_F(SkillInstall, a_local_skill_named_like_a_plugin_leaves_it_and_clears_only_true_leftovers) {
  // The comments, unquoted keys and trailing commas are part of the test: they are lost as soon as
  // the file is parsed and saved as plain JSON, so a byte comparison shows whether it was
  // rewritten. The `${SLACK_BOT_TOKEN}` reference must also stay as text and not be replaced by a
  // value.
  constexpr std::string_view kUsersFile = R"(// my gateway
{
  channels: { slack: { botToken: "${SLACK_BOT_TOKEN}" } },
  plugins: {
    allow: ["slack", "memory-core", "openai", "old-tool"],  // restricted on purpose
    entries: { slack: { enabled: true }, "old-tool": { enabled: true } },
  },
}
)";
  // The plug-in settings of `kUsersFile` as a value. A case that expects this value is also held
  // to the stricter text comparison in the loop below.
  const Json untouched = Json::parse(R"({"allow":["slack","memory-core","openai","old-tool"],
      "entries":{"slack":{"enabled":true},"old-tool":{"enabled":true}}})");
  // `old-tool` leaves both the allow-list and the entries, while `slack` stays in both although a
  // local skill of that name is installed in the same call.
  const Json cleared = Json::parse(
      R"({"allow":["slack","memory-core","openai"],"entries":{"slack":{"enabled":true}}})");
  // A rule's arguments are matched against the start of a command, as the package test below
  // shows, so an empty list answers every command with this failure.
  const Json failed_run = {{"args", Json::array()}, {"stderr", "boom"}, {"exit", 1}};
  auto validation = [](std::string_view release) {
    return Json{{"args", {"config", "validate", "--json"}},
                {"stdout", test::printed_by(release, "config-validate-plugin-ids.json")}};
  };
  auto listing = [](std::string_view ids) {
    return Json{{"args", {"plugins", "list", "--json"}},
                {"stdout", fmt::format(R"({{"plugins":[{}]}})", ids)}};
  };
  // `recorded` is what the settings hold under `skills.pluginEntryIds` before the installation and
  // `still_recorded` what must be left there afterwards. `plugins` is the expected plug-in part of
  // the configuration, either `untouched` or `cleared`.
  struct Case {
    std::string name;
    Json rules;
    std::vector<std::string> recorded;
    Json plugins;
    std::vector<std::string> still_recorded;
  };
  // An example from the table: with 2026.5.7 and `old-tool` recorded, the plug-in list names slack
  // and openai but not `old-tool`, so the id leaves both the file and the record. When the list
  // does report `old-tool`, the same record is not enough and everything stays.
  const std::vector<Case> cases = {
      {"2026.9 calls old-tool stale and knows slack, which it does not list",
       Json::array({validation("2026.9.6"), listing(R"({"id":"memory-core"},{"id":"openai"})")}),
       {},
       cleared,
       {}},
      {"2026.9's word stands over the manager's record",
       Json::array({validation("2026.9.6"), listing(R"({"id":"memory-core"},{"id":"openai"})")}),
       {"slack"},
       cleared,
       {"slack"}},
      {"2026.5 says nothing and nothing is recorded",
       Json::array({validation("2026.5.7")}),
       {},
       untouched,
       {}},
      {"2026.5 says nothing and the manager recorded old-tool",
       Json::array({validation("2026.5.7"), listing(R"({"id":"slack"},{"id":"openai"})")}),
       {"old-tool"},
       cleared,
       {}},
      {"a recorded id the plug-in list reports stays",
       Json::array({validation("2026.5.7"), listing(R"({"id":"slack"},{"id":"old-tool"})")}),
       {"old-tool", "slack"},
       untouched,
       {"old-tool", "slack"}},
      {"without any answer only the recorded id goes",
       Json::array({failed_run}),
       {"old-tool"},
       cleared,
       {}},
  };
  temp.install_managed_fake();
  auto package = temp.root / "pack";
  // One package holds both skills, so each case installs an id that belongs to a plug-in and an id
  // that is a leftover in a single call.
  temp.write(package / "slack" / "SKILL.md", "---\nname: slack\n---\n");
  temp.write(package / "old-tool" / "SKILL.md", "---\nname: old-tool\n---\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one process and one home. Without this, an answer remembered from the case
    // before could decide the next one.
    forget_reported_plugin_ids_for_tests();
    temp.use_scenario({{"rules", c.rules}});
    // The previous case may have changed both files, so each case starts by writing them again.
    temp.write(temp.config_path(), std::string(kUsersFile));
    temp.write(temp.settings_path(), Json{{"skills", {{"pluginEntryIds", c.recorded}}}}.dump());

    // The ids are reported in sorted order, not in the order in which the folders were created
    // above.
    EXPECT_EQ(install_custom_skill(package.string(), "local"), "本地技能安装成功: old-tool, slack");

    // Equal values would not show that the user's comments and layout survived, so a file that
    // should not change is compared as text. A cleared file is rewritten and can only be compared
    // by value; its channels are checked too, because removing plug-in settings must not touch
    // them.
    if (c.plugins == untouched) {
      EXPECT_EQ(test::read_text(temp.config_path()), kUsersFile);
    } else {
      auto stored = test::read_json(temp.config_path());
      EXPECT_EQ(stored["plugins"], c.plugins);
      EXPECT_EQ(stored["channels"], Json::parse(R"({"slack":{"botToken":"${SLACK_BOT_TOKEN}"}})"));
    }
    auto left = recorded_plugin_entry_ids(test::read_json(temp.settings_path()));
    EXPECT_EQ(left, std::set<std::string>(c.still_recorded.begin(), c.still_recorded.end()));
  }
}

// Every skill listing clears local skills' leftovers: a name the release
// knows, and a release that says nothing of names, are asked about once.
TEST_F(SkillInstall, each_release_is_asked_once_about_plugin_names_it_keeps) {
  temp.install_managed_fake();
  const std::string users_file = R"({plugins: {entries: {slack: {enabled: true}}}})";
  for (std::string release : {"2026.5.7", "2026.9.6"}) {
    SCOPED_TRACE(release);
    forget_reported_plugin_ids_for_tests();
    temp.use_scenario(
        {{"rules",
          {{{"args", {"--version"}}, {"stdout", "OpenClaw " + release + " (test)"}},
           {{"args", {"config", "validate", "--json"}},
            {"stdout", test::printed_by(release, "config-validate-plugin-ids.json")}}}}});
    temp.write(temp.config_path(), users_file);
    const std::vector<std::string> ids{"slack"};
    // Three calls stand for three listings. Each must succeed, and the single validation counted
    // below then proves that the second and third used the remembered answer.
    for (int listing = 0; listing < 3; ++listing)
      ASSERT_TRUE(clear_skill_plugin_leftovers(ids, "本地技能配置"));
    EXPECT_EQ(test::read_text(temp.config_path()), users_file);
    // Only the validation is counted; other runs, such as a version probe, may be recorded as well
    // and do not matter here.
    auto validations = std::ranges::count_if(openclaw_calls(), [](const Json& argv) {
      return argv == Json::parse(R"(["config","validate","--json"])");
    });
    EXPECT_EQ(validations, 1);
    // The record file grows through the whole test. Without emptying it, the second release would
    // be counted with the first one's validation and give 2.
    temp.write(temp.records_path(), "");
  }
}

// The manager's record names an entry, not what someone else put in it:
// without the release's word an entry holding more than its switch stays.
TEST_F(SkillInstall, a_recorded_plugin_entry_with_settings_of_its_own_is_no_leftover) {
  temp.install_managed_fake();
  forget_reported_plugin_ids_for_tests();
  temp.use_scenario({{"rules", {{{"args", Json::array()}, {"stderr", "boom"}, {"exit", 1}}}}});
  // Both ids are recorded as the manager's, so the record alone would let both go. What keeps them
  // is the content of their entries.
  const std::vector<std::string> ids{"old-tool", "hand-kept"};
  temp.write(temp.settings_path(), Json{{"skills", {{"pluginEntryIds", ids}}}}.dump());
  // One entry carries `config`, the other a `note` and a switch that is off: a further key beside
  // `enabled` is enough to keep an entry, whatever the key is called.
  const std::string users_file =
      R"({plugins: {entries: {"old-tool": {enabled: true, config: {apiKey: "mine"}},)"
      R"( "hand-kept": {enabled: false, note: "mine"}}}})";
  temp.write(temp.config_path(), users_file);
  ASSERT_TRUE(clear_skill_plugin_leftovers(ids, "本地技能配置"));
  EXPECT_EQ(test::read_text(temp.config_path()), users_file);

  // The switch alone is the manager's own and goes.
  temp.write(temp.config_path(), R"({"plugins":{"entries":{"old-tool":{"enabled":true}}}})");
  ASSERT_TRUE(clear_skill_plugin_leftovers(ids, "本地技能配置"));
  EXPECT_EQ(test::read_text(temp.config_path()).find("old-tool"), std::string::npos);
}

TEST_F(SkillInstall, a_zip_with_an_unsafe_entry_is_refused_and_writes_nothing) {
  // The good entry comes first, so unpacking entry by entry without checking the whole archive
  // would already have written SKILL.md when the bad path turns up.
  auto archive = test::write_zip(temp.root / "Tool.zip", {{.name = "tool/SKILL.md", .data = "x"},
                                                          {.name = "../x.txt", .data = "x"}});
  EXPECT_EQ(install_custom_skill(archive.string(), "local"),
            fail("zip 中包含不安全路径: ../x.txt"));
  EXPECT_FALSE(fs::exists(temp.state / "skills"));
  EXPECT_FALSE(fs::exists(temp.state / "local-skill-metadata.json"));
  EXPECT_FALSE(fs::exists(temp.root / "x.txt"));
  // This needs the bundle folder to exist, since `fs::is_empty` throws for a missing path. The
  // unpacking place may have been created, but nothing of the archive may be left in it.
  EXPECT_TRUE(fs::is_empty(temp.state / "local-skill-bundles"));
}

TEST_F(SkillInstall, a_folder_package_registers_every_skill_with_one_source_path) {
  auto package = temp.root / "My Pack";
  temp.write(package / "alpha" / "SKILL.md", "a");
  temp.write(package / "beta" / "SKILL.md", "b");
  EXPECT_EQ(install_custom_skill(package.string(), "local"), "本地技能安装成功: alpha, beta");
  auto registry = read_local_skill_registry();
  // The folder name `My Pack` becomes `my-pack` in the managed root. Both skills of the package
  // share this one folder, so their rows carry the same path.
  EXPECT_EQ(registry.at("alpha").source_path, (temp.state / "skills" / "my-pack").string());
  EXPECT_EQ(registry.at("beta").source_path, registry.at("alpha").source_path);

  // The file name is compared with its case: `skill.md` does not make a folder a skill, and a
  // package without any skill is an error rather than an empty success.
  auto only_lower = temp.root / "lower";
  temp.write(only_lower / "skill.md", "a");
  EXPECT_EQ(install_custom_skill(only_lower.string(), "local"),
            fail("安装失败: 未在本地包中发现可识别的 SKILL.md"));
}

// A skill folder may be anyone's: its set-user-ID program must not become
// one that runs as the user who installed it.
TEST_F(SkillInstall, a_skill_lands_in_the_managed_folder_without_set_id_or_sticky_bits) {
  auto folder = temp.root / "tool";
  temp.write(folder / "SKILL.md", "x");
  auto program = temp.write(folder / "bin" / "run", "#!/bin/sh\n");
  // 06755 is set-user-ID (04000) and set-group-ID (02000) on top of 0755. The call is asserted
  // because without these bits on the source the checks below would pass without proving anything.
  ASSERT_EQ(::chmod(program.c_str(), 06755), 0);
  auto sticky = temp.write(folder / "notes", "n");
  ASSERT_EQ(::chmod(sticky.c_str(), 01644), 0);
  // The archive stores the whole Unix mode, file type included, so the set-user-ID bit reaches the
  // installation by a second road: unpacking instead of copying a folder.
  auto archive = test::write_zip(
      temp.root / "Zipped.zip",
      {{.name = "zipped/SKILL.md", .data = "z"},
       {.name = "zipped/run", .data = "#!/bin/sh\n", .unix_mode = S_IFREG | 04755}});

  ASSERT_EQ(install_custom_skill(folder.string(), "local"), "本地技能安装成功: tool");
  ASSERT_EQ(install_custom_skill(archive.string(), "local"), "本地技能安装成功: zipped");
  auto managed = temp.state / "skills";
  // Four octal digits keep the leading one visible: a program that kept its set-user-ID bit would
  // read 4755 instead of 0755.
  auto mode_of = [](const fs::path& file) {
    return fmt::format("{:04o}", static_cast<unsigned>(fs::status(file).permissions()));
  };
  EXPECT_EQ(mode_of(managed / "tool" / "bin" / "run"), "0755");
  EXPECT_EQ(mode_of(managed / "tool" / "notes"), "0644");
  // The umask decides the rest of an unpacked file's bits.
  auto unpacked = fs::status(managed / "zipped" / "zipped" / "run").permissions();
  // 07000 covers the set-user-ID, set-group-ID and sticky bits together. The owner's execute bit
  // is checked separately, since dropping all mode bits would also pass this line but leave a
  // program that cannot run.
  EXPECT_EQ(unpacked & fs::perms(07000), fs::perms::none)
      << mode_of(managed / "zipped" / "zipped" / "run");
  EXPECT_NE(unpacked & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(SkillInstall, sources_and_kinds_the_installation_does_not_know_are_refused_as_given) {
  temp.write(temp.root / "tool.tar.gz", "x");
  // Each row is source, kind and expected error. The kind is compared exactly, so neither upper
  // case nor a leading space is forgiven, and the message repeats the input unchanged. An existing
  // file of an unknown type and a missing path get the same words.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"x", "NPM", "不支持的安装类型: NPM"},
      {"x", " npm", "不支持的安装类型:  npm"},
      {(temp.root / "tool.tar.gz").string(), "local",
       "不支持的本地技能来源: " + (temp.root / "tool.tar.gz").string()},
      {(temp.root / "missing").string(), "local",
       "不支持的本地技能来源: " + (temp.root / "missing").string()},
      // The managed root holds every managed skill; as one skill's folder its
      // removal would take them all.
      {(temp.state / "skills").string(), "local",
       "复制技能到标准目录失败 " + (temp.state / "skills" / "skills").string() +
           ": 技能目录包含标准技能目录"},
  };
  // The managed root has to exist and hold a skill; otherwise the last row would be refused as an
  // unknown source before the copy is attempted.
  temp.write(temp.state / "skills" / "tool" / "SKILL.md", "x");
  for (const auto& [source, kind, error] : cases)
    EXPECT_EQ(install_custom_skill(source, kind), fail(error)) << source << " " << kind;
}

TEST_F(SkillInstall, a_failed_registry_write_fails_the_installation_with_its_cause) {
  auto registry = temp.write(temp.state / "local-skill-metadata.json", "{}");
  // The immutable flag blocks writing, replacing and deleting the file, even for root, which
  // permission bits would not do. Setting it needs a file system that has the flag and the
  // privilege to use it, so the test is skipped otherwise.
  if (!test::set_file_flags(registry, FS_IMMUTABLE_FL))
    GTEST_SKIP() << "the file system has no immutable flag";
  temp.write(temp.root / "tool" / "SKILL.md", "x");
  testing::LogCapture log(log::kConfig);
  auto installed = install_custom_skill((temp.root / "tool").string(), "local");
  // The flag is cleared before the first assertion, because a failing ASSERT leaves the test at
  // once and an immutable file could not be deleted with the temporary home.
  test::set_file_flags(registry, 0);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("安装失败: 写入本地技能元数据失败: "))
      << installed.error();
  EXPECT_EQ(log.count("[技能库] ✗ 本地技能注册失败: 写入本地技能元数据失败"), 1);
  // The registry is written before the state, so a failure there must leave no state row for a
  // skill that was not registered.
  EXPECT_FALSE(fs::exists(temp.state / "local-skill-state.json"));
}

// The npm road against the fake `openclaw`: the source never reads as an
// option, and 2026.9's confirmations are given the way each release takes them.
TEST_F(SkillInstall, packages_install_after_a_separator_with_force_and_capabilities_when_asked) {
  temp.install_managed_fake();
  // The fake compares a rule's arguments with the start of a command, so the first rule fits any
  // package once the capabilities are accepted. Runs without a rule, such as those for `-rf` and
  // `clawhub:weather`, succeed.
  temp.use_scenario(Json::parse(R"({"rules":[
    {"args":["plugins","install","--force","--accept-capabilities"],"stdout":"installed"},
    {"args":["plugins","install","--force","--","@x/needs-caps"],
     "stdout":"Plugin declares capabilities; rerun with --accept-capabilities","exit":1},
    {"args":["plugins","install","--force","--","missing"],"stderr":"npm error 404 Not Found - EACCES","exit":1}
  ]})"));
  EXPECT_EQ(install_custom_skill("-rf", "npm"), "自定义技能 -rf 安装成功");
  EXPECT_EQ(install_custom_skill("@x/needs-caps", "npm"), "自定义技能 @x/needs-caps 安装成功");
  EXPECT_EQ(install_custom_skill("clawhub:weather", "npm"), "自定义技能 clawhub:weather 安装成功");
  auto failed = install_custom_skill("missing", "npm");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("安装失败：没有找到这个 npm 包")) << failed.error();
  // Four installations make five runs: only the package that asked for its capabilities is run
  // again, with the flag placed before the separator. The `clawhub:` source is installed without
  // `--force`, and the 404 is not retried.
  EXPECT_EQ(openclaw_calls(), Json::parse(R"([
    ["plugins","install","--force","--","-rf"],
    ["plugins","install","--force","--","@x/needs-caps"],
    ["plugins","install","--force","--accept-capabilities","--","@x/needs-caps"],
    ["plugins","install","--","clawhub:weather"],
    ["plugins","install","--force","--","missing"]])"));
}

TEST(SkillInstallErrors, the_first_matching_kind_words_the_failure) {
  // The order of the checks decides, not the position in the text: `EACCES then E404` mentions the
  // permission first and is still worded as a package that was not found.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"x package.json missing openclaw.hooks",
       "安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。"},
      {"EACCES then E404", "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。"},
      {"permission denied", "安装失败：当前环境没有足够权限执行安装。"},
      {"  boom \n", "安装失败：boom"},
  };
  // Every message must end with the raw error so that the cause is not lost, but trimmed: `  boom
  // \n` appears as `boom`.
  for (const auto& [raw, start] : cases) {
    auto message = classify_skill_install_error(raw);
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_TRUE(message.ends_with(std::string(trim(raw)))) << message;
  }
  EXPECT_EQ(classify_skill_install_error("Permission denied"),
            "安装失败：当前环境没有足够权限执行安装。\n\n请检查 OpenClaw 工作目录和 npm "
            "缓存目录的读写权限。\n\n原始错误：Permission denied");
}

// Switching the plug-in on never makes up an allow-list: one holding a single
// id would shut out every bundled plug-in.
TEST_F(SkillInstall, install_skill_switches_the_plugin_on_and_survives_a_failed_write) {
  temp.install_managed_fake();
  EXPECT_EQ(install_skill("voice", std::nullopt, "voice"),
            fail("当前版本已关闭云端技能目录；请使用“安装本地技能”从 npm 包或本地路径安装。"));
  // A call without a package name is refused before any `openclaw` process is started.
  EXPECT_TRUE(temp.records().empty());

  temp.write(temp.config_path(), R"({"plugins":{"entries":{"voice":{"config":{"a":1}}}}})");
  EXPECT_EQ(install_skill("voice", "@openclaw/voice-call", std::nullopt), "技能 voice 安装成功");
  EXPECT_EQ(test::read_json(temp.config_path())["plugins"],
            Json::parse(R"({"entries":{"voice":{"enabled":true}}})"));
  // Only an entry the installation made is the manager's own.
  auto recorded = [&] { return recorded_plugin_entry_ids(test::read_json(temp.settings_path())); };
  EXPECT_TRUE(recorded().empty());
  // Now there is an allow-list but no entry for `voice`. The id is appended after `feishu`, the
  // entry is created, and because the installation created it, the id is recorded.
  temp.write(temp.config_path(), R"({"plugins":{"allow":["feishu"]}})");
  EXPECT_EQ(install_skill("voice", "@openclaw/voice-call", std::nullopt), "技能 voice 安装成功");
  EXPECT_EQ(test::read_json(temp.config_path())["plugins"],
            Json::parse(R"({"allow":["feishu","voice"],"entries":{"voice":{"enabled":true}}})"));
  EXPECT_EQ(recorded(), std::set<std::string>{"voice"});

  auto config = temp.config_path();
  if (!test::set_file_flags(config, FS_IMMUTABLE_FL)) GTEST_SKIP() << "no immutable flag";
  testing::LogCapture log(log::kConfig);
  // The package itself installs, and only the following configuration write fails. The call
  // therefore reports success and leaves the failure as one warning in the log.
  auto installed = install_skill("other", "other-pkg", std::nullopt);
  test::set_file_flags(config, 0);
  EXPECT_EQ(installed, "技能 other 安装成功");
  EXPECT_EQ(log.count("warning\t[技能库] 安装后启用插件配置失败: "), 1) << log.text();
}

}  // namespace
}  // namespace qm::commands::skills
