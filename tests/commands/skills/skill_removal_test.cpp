// Removing a skill: the local road with its files, the folders of the general
// road and what must never be deleted, the plug-in uninstall and the finishes.
#include <gtest/gtest.h>

#include <linux/fs.h>

#include "base/text.h"
#include "commands/config/store/config_hooks.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_removal.h"
#include "support/openclaw_answers.h"
#include "support/protected_files.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// The tests run uninstall_skill against a fake OpenClaw whose answers are set per test, then
// compare the answer text, the files left on disk, the recorded OpenClaw calls and the recorded
// gateway refreshes. Together these show which road a removal took, since a skill can be known
// from the local registry, a folder, a plug-in or OpenClaw's own report.
class SkillRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.install_managed_fake();
    // Reported plug-in ids are kept outside the fixture, so they are dropped before each test; ids
    // from one scenario could otherwise decide what the next removal does.
    forget_reported_plugin_ids_for_tests();
  }

  // `openclaw skills info` answers `info` for every skill; the rules after
  // it answer the other calls.
  void openclaw_answers(const Json& info, Json rules = Json::array()) {
    // A rule's args are only the leading words of a call: one for plugins uninstall also answers
    // plugins uninstall --force -- id. Tests that loop over cases call this again to set a new
    // scenario for each.
    rules.insert(rules.begin(), Json{{"args", {"skills", "info"}}, {"stdout", info.dump()}});
    temp.use_scenario({{"rules", rules}});
  }

  // Keeps every plugins call except plugins list, in the order they ran, so an unexpected plug-in
  // command shows up too and not just an uninstall.
  std::vector<Json> uninstall_calls() const {
    std::vector<Json> calls;
    for (const auto& record : temp.records())
      if (record["argv"][0] == "plugins" && record["argv"][1] != "list")
        calls.push_back(record["argv"]);
    return calls;
  }

  test::TempHome temp;
  test::RecordedRefreshes refreshes;
};

TEST_F(SkillRemoval, a_shared_package_folder_goes_with_the_last_skill_that_uses_it) {
  // The validation answer calls these ids stale, so plug-in entries under them count as leftovers
  // that a local removal may drop.
  openclaw_answers(Json::object(),
                   {{{"args", {"config", "validate", "--json"}},
                     {"stdout", test::validation_calling_stale({"alpha", "beta", "tool"})}}});
  temp.write(temp.root / "pack" / "alpha" / "SKILL.md", "a");
  temp.write(temp.root / "pack" / "beta" / "SKILL.md", "b");
  // One install registers both alpha and beta, and both share the copied folder skills/pack.
  ASSERT_TRUE(install_custom_skill((temp.root / "pack").string(), "local"));
  // Written after the install, because an install clears stale plug-in entries itself and would
  // leave nothing for the removal to do.
  temp.write(temp.config_path(), R"({"plugins":{"entries":{"alpha":{},"beta":{}}}})");
  auto folder = temp.state / "skills" / "pack";

  // While beta still uses the pack, removing alpha takes its registry row, its state and its
  // config entry but leaves the shared folder.
  EXPECT_EQ(uninstall_skill("alpha", std::nullopt), "本地技能 alpha 已移除");
  EXPECT_TRUE(fs::exists(folder / "beta" / "SKILL.md"));
  EXPECT_EQ(read_local_skill_registry().count("alpha"), 0u);
  EXPECT_EQ(read_local_skill_state().count("alpha"), 0u);
  EXPECT_EQ(test::read_json(temp.config_path())["plugins"]["entries"],
            Json::parse(R"({"beta":{}})"));

  EXPECT_EQ(uninstall_skill("beta", std::nullopt), "本地技能 beta 已移除");
  EXPECT_FALSE(fs::exists(folder));
  // The local road neither runs a plug-in uninstall nor asks for a gateway refresh.
  EXPECT_TRUE(uninstall_calls().empty());
  EXPECT_TRUE(refreshes.labels.empty());
}

TEST_F(SkillRemoval, the_local_road_reports_a_failed_file_write_instead_of_success) {
  openclaw_answers(Json::object(),
                   {{{"args", {"config", "validate", "--json"}},
                     {"stdout", test::validation_calling_stale({"alpha", "beta", "tool"})}}});
  temp.write(temp.root / "tool" / "SKILL.md", "x");
  for (auto file : {temp.state / "local-skill-metadata.json", temp.state / "local-skill-state.json",
                    temp.config_path()}) {
    // Each pass locks another of the three files a removal has to write. The skill is installed
    // anew every time, since the failed removal before may already have dropped some of its
    // records.
    ASSERT_TRUE(install_custom_skill((temp.root / "tool").string(), "local"));
    temp.write(temp.config_path(), R"({"plugins":{"entries":{"tool":{}}}})");
    // An immutable file can be neither written nor replaced by a rename, even by root, so it stops
    // both ways of saving. Setting the flag needs privileges and a file system that knows it;
    // without them the test is skipped.
    if (!test::set_file_flags(file, FS_IMMUTABLE_FL)) GTEST_SKIP() << "no immutable flag";
    auto removed = uninstall_skill("tool", std::nullopt);
    // Cleared before the expectation, so that the next install can write the file again and the
    // temporary folder can be deleted.
    test::set_file_flags(file, 0);
    EXPECT_FALSE(removed) << file;
  }
  // The folder is never deleted after a failure.
  EXPECT_TRUE(fs::exists(temp.state / "skills" / "tool" / "SKILL.md"));
}

TEST_F(SkillRemoval,
       a_local_skill_outside_the_managed_folder_keeps_its_folder_and_leaves_extra_dirs) {
  openclaw_answers(Json{{"source", "openclaw-extra"}});
  auto outside = temp.write(temp.root / "mine" / "SKILL.md", "x").parent_path();
  // The row is written by hand because an install would copy the skill into the managed folder. It
  // also decides the road: although OpenClaw reports a source of its own, the skill is removed as
  // a local one.
  temp.write(
      temp.state / "local-skill-metadata.json",
      Json{
          {"mine",
           {{"id", "mine"}, {"name", "M"}, {"description", ""}, {"source_path", outside.string()}}}}
          .dump());
  temp.write(temp.config_path(),
             Json{{"skills", {{"load", {{"extraDirs", {outside.string(), "/other"}}}}}}}.dump());
  EXPECT_EQ(uninstall_skill("mine", std::nullopt), "本地技能 mine 已移除");
  EXPECT_TRUE(fs::exists(outside / "SKILL.md"));
  // The folder stays on disk, but its path leaves extraDirs, so OpenClaw no longer loads the skill
  // from there. The unrelated /other is kept.
  EXPECT_EQ(test::read_json(temp.config_path())["skills"]["load"]["extraDirs"], Json({"/other"}));
  EXPECT_TRUE(uninstall_calls().empty());
}

// What OpenClaw reports may point anywhere: into its own install (a built-in
// skill), at the home folder, at a skills root. None of it may go.
TEST_F(SkillRemoval, folders_that_must_stay_are_never_deleted) {
  auto install_skill_dir = temp.home / "openclaw" / "skills" / "weather";
  // This folder, the home folder and the state folder each hold a SKILL.md with the matching name,
  // so only their place can be the reason they are kept.
  temp.write(install_skill_dir / "SKILL.md", "---\nname: weather\n---");
  temp.write(temp.home / "SKILL.md", "---\nname: weather\n---");
  temp.write(temp.state / "SKILL.md", "---\nname: weather\n---");
  auto agent_root = temp.home / ".agents" / "skills";
  temp.write(agent_root / "notes.txt", "mine");
  auto outside = temp.root / "outside";
  temp.write(outside / "keep.txt", "keep");
  fs::create_directories(temp.state / "skills");
  fs::create_directory_symlink(outside, temp.state / "skills" / "linked");

  struct Case {
    std::string id;
    Json info;
  };
  // The first two cases name the same folder, since a filePath stands for the folder around it.
  // The id skills is the last part of the skills roots' own paths and must not make a root look
  // like a skill.
  const std::vector<Case> cases{
      {"weather", {{"baseDir", install_skill_dir.string()}}},
      {"weather", {{"filePath", (install_skill_dir / "SKILL.md").string()}}},
      {"weather", {{"baseDir", temp.home.string()}}},
      {"weather", {{"baseDir", temp.state.string()}}},
      {"weather", {{"baseDir", "/"}}},
      {"skills", Json::object()},
      // Relative to the working folder, which is the state folder here.
      {"weather", {{"baseDir", "."}}},
      {"weather", {{"baseDir", "../state"}}},
  };
  // The working folder belongs to the whole process, so it is restored after the loop. Without the
  // change, "." would point at a folder with no matching SKILL.md and prove nothing about the
  // state folder.
  auto working = fs::current_path();
  fs::current_path(temp.state);
  for (const auto& c : cases) {
    openclaw_answers(c.info);
    EXPECT_EQ(uninstall_skill(c.id, std::nullopt),
              fail("卸载技能 " + c.id + " 失败：未找到可移除的安装来源"))
        << c.info;
  }
  fs::current_path(working);
  EXPECT_TRUE(fs::exists(install_skill_dir / "SKILL.md"));
  EXPECT_TRUE(fs::exists(agent_root / "notes.txt"));
  EXPECT_TRUE(fs::exists(temp.state / "SKILL.md"));

  // A local skill registered with the managed root as its folder leaves the
  // root and the other managed skills in place.
  temp.write(temp.state / "skills" / "other" / "SKILL.md", "o");
  // With a trailing slash std::filesystem sees an extra empty last part, so the two spellings
  // compare unequal as paths. Both must still be recognised as the managed root.
  for (auto root : {path_text(temp.state / "skills"), path_text(temp.state / "skills") + "/"}) {
    temp.write(
        temp.state / "local-skill-metadata.json",
        Json{{"all", {{"id", "all"}, {"name", "A"}, {"description", ""}, {"source_path", root}}}}
            .dump());
    openclaw_answers(Json::object());
    // The removal still succeeds: the registered skill goes, only the deletion of its folder is
    // left out.
    EXPECT_EQ(uninstall_skill("all", std::nullopt), "本地技能 all 已移除");
    EXPECT_EQ(test::read_text(temp.state / "skills" / "other" / "SKILL.md"), "o") << root;
  }

  // A link in the managed folder goes as a link; what it points at stays.
  openclaw_answers(Json::object());
  EXPECT_EQ(uninstall_skill("linked", std::nullopt), "技能 linked 已移除");
  // Looks at the link itself. Following it would also answer false for a link left behind with its
  // target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.state / "skills" / "linked")));
  EXPECT_EQ(test::read_text(outside / "keep.txt"), "keep");
}

// OpenClaw names the folder of a skill, and a SKILL.md may sit anywhere: in
// an agent's workspace beside its memory, in the user's documents, among the
// agents' own files. Only a folder below a skills root goes.
TEST_F(SkillRemoval, the_runtime_road_deletes_only_below_a_skills_root_and_never_an_agents_folder) {
  // The helper's workspace is written from the home folder and has to be expanded to be recognised
  // below. The comment, bare keys and trailing commas mean that a strict JSON reader would not get
  // as far as the agents.
  temp.write(temp.config_path(), R"(// two agents, as 2026.9.6 keeps them
{
  agents: {
    ownership: "explicit",
    defaults: { systemAgent: { agentId: "main" } },
    entries: {
      main: {},
      helper: { workspace: "~/bots/helper", model: "${HELPER_MODEL}" },
    },
  },
})");
  // main names no workspace: OpenClaw gives it a folder of its own.
  auto workspace = temp.state / "workspace-main";
  auto helper = temp.home / "bots" / "helper";
  auto documents = temp.home / "Documents";
  // The path contains workshop-skills, but it lies below agents and counts as agent data, not as a
  // skills root.
  auto workshop = temp.state / "agents" / "main" / "agent" / "workshop-skills" / "notes";
  auto credentials = temp.state / "credentials";
  for (const auto& folder : {workspace, helper, documents, workshop, credentials}) {
    temp.write(folder / "SKILL.md", "---\nname: notes\n---\n");
    temp.write(folder / "MEMORY.md", "mine");
  }

  // Each error begins with the folder that would have been deleted, so it also shows how the
  // report was resolved: the helper's SKILL.md path becomes the helper folder. Documents is no
  // agent's folder and is refused simply for lying below no skills root.
  const std::vector<std::pair<Json, std::string>> refused{
      {{{"baseDir", path_text(workspace)}}, path_text(workspace) + "): 拒绝删除智能体工作区"},
      {{{"filePath", path_text(helper / "SKILL.md")}},
       path_text(helper) + "): 拒绝删除智能体工作区"},
      {{{"baseDir", path_text(documents)}}, path_text(documents) + "): 拒绝删除技能目录之外的目录"},
      {{{"baseDir", path_text(workshop)}},
       path_text(workshop) + "): 拒绝删除 agents 目录下的智能体数据"},
      {{{"baseDir", path_text(credentials)}},
       path_text(credentials) + "): 拒绝删除 credentials 目录下的凭据"},
  };
  for (const auto& [info, error] : refused) {
    openclaw_answers(info);
    EXPECT_EQ(uninstall_skill("notes", std::nullopt), fail("删除运行时技能目录失败 (" + error))
        << info;
  }
  for (const auto& folder : {workspace, helper, documents, workshop, credentials})
    EXPECT_EQ(test::read_text(folder / "MEMORY.md"), "mine") << folder;

  // A skills folder of an agent's workspace is one OpenClaw reads.
  for (const auto& root : {helper / "skills", workspace / "skills"}) {
    // These are the same two workspaces that were refused above. The protection covers the
    // workspace folder itself, while a skill folder one level below its skills folder may go.
    temp.write(root / "notes" / "SKILL.md", "---\nname: notes\n---\n");
    openclaw_answers({{"baseDir", path_text(root / "notes")}});
    EXPECT_EQ(uninstall_skill("notes", std::nullopt), "技能 notes 已移除") << root;
    EXPECT_FALSE(fs::exists(root / "notes")) << root;
  }

  // A skills root the user named holds the agents' folders: the folder found
  // there by name is refused as well.
  temp.write(temp.config_path(), R"({skills: {load: {extraDirs: ["~/.openclaw"]}}})");
  openclaw_answers(Json::object());
  workspace = temp.state / "workspace";  // main's alone, without a roster
  temp.write(workspace / "SKILL.md", "---\nname: notes\n---\n");
  temp.write(workspace / "MEMORY.md", "mine");
  // OpenClaw reports no folder here, so it is looked up by id below the extra dir: workspace gives
  // ~/.openclaw/workspace. The message therefore starts differently from the one for a folder
  // OpenClaw reported.
  for (const auto& [id, error] : std::vector<std::pair<std::string, std::string>>{
           {"workspace", path_text(workspace) + "): 拒绝删除智能体工作区"},
           {"credentials", path_text(credentials) + "): 拒绝删除 credentials 目录下的凭据"},
           {"agents", path_text(temp.state / "agents") + "): 拒绝删除 agents 目录下的智能体数据"}})
    EXPECT_EQ(uninstall_skill(id, std::nullopt), fail("删除技能目录失败 (" + error)) << id;
  for (const auto& folder : {workspace, workshop, credentials})
    EXPECT_EQ(test::read_text(folder / "MEMORY.md"), "mine") << folder;
}

TEST_F(SkillRemoval, managed_and_agent_folders_go_and_their_config_with_them) {
  openclaw_answers(Json::object());
  // The folder is called other, so it can only be found through its front matter, where Web Search
  // gives the id web-search.
  temp.write(temp.state / "skills" / "other" / "SKILL.md", "---\nname: Web Search\n---");
  temp.write(temp.state / "workspace" / ".agents" / "skills" / "web-search" / "SKILL.md", "x");
  temp.write(temp.home / ".agents" / "skills" / "web-search" / "SKILL.md", "x");
  temp.write(temp.config_path(),
             R"({"plugins":{"allow":["web-search","a"]},"skills":{"entries":{"web-search":{}}}})");
  temp.write(temp.settings_path(), R"({"skills":{"hiddenSkillIds":["web-search"]}})");
  // The answer is 已卸载, not the 已移除 of a removal that found just a folder, because the id was
  // listed as a plug-in as well.
  EXPECT_EQ(uninstall_skill("web-search", std::nullopt), "技能 web-search 已卸载");
  EXPECT_FALSE(fs::exists(temp.state / "skills" / "other"));
  // Of the agent folders only the first root's.
  EXPECT_FALSE(fs::exists(temp.home / ".agents" / "skills" / "web-search"));
  EXPECT_TRUE(fs::exists(temp.state / "workspace" / ".agents" / "skills" / "web-search"));
  // The whole file is compared: a stays in the allow-list, and an emptied entries object is kept
  // as {} instead of being dropped.
  EXPECT_EQ(test::read_json(temp.config_path()),
            Json::parse(R"({"plugins":{"allow":["a"]},"skills":{"entries":{}}})"));
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"], Json::array());
  // The allow-list named it: the plug-in uninstall ran once, and answered.
  EXPECT_EQ(uninstall_calls(),
            Json::parse(R"([["plugins","uninstall","--force","--","web-search"]])"));
}

TEST_F(SkillRemoval, an_extra_dir_given_from_the_home_folder_is_an_agent_root) {
  openclaw_answers(Json::object());
  // The skill sits beside a file of the user's, so deleting the root instead of the one folder
  // below it would be noticed.
  temp.write(temp.home / "more" / "web-search" / "SKILL.md", "x");
  temp.write(temp.home / "more" / "notes.txt", "mine");
  temp.write(temp.config_path(), R"({"skills":{"load":{"extraDirs":["~/more"]}}})");
  EXPECT_EQ(uninstall_skill("web-search", std::nullopt), "技能 web-search 已移除");
  EXPECT_FALSE(fs::exists(temp.home / "more" / "web-search"));
  EXPECT_EQ(test::read_text(temp.home / "more" / "notes.txt"), "mine");
}

TEST_F(SkillRemoval, plugin_uninstalls_are_forced_and_their_failures_collected) {
  openclaw_answers(
      Json::object(),
      Json::parse(R"([{"args":["plugins","uninstall"],"stderr":"not found","exit":1}])"));
  // The blanks are trimmed for the calls but kept in the first part of the message. Both the id
  // and the package name are tried even though the first fails, and the errors are joined line by
  // line. In the calls, -- keeps -x from being read as an option.
  auto failed = uninstall_skill(" -x ", std::string(" @scope/pkg "));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "卸载技能  -x  失败：-x: not found\n@scope/pkg: not found");
  EXPECT_EQ(uninstall_calls(), Json::parse(R"([["plugins","uninstall","--force","--","-x"],
                                              ["plugins","uninstall","--force","--","@scope/pkg"]])"));
  // Emptying the record file lets the next count start from zero.
  temp.write(temp.root / "records.jsonl", "");
  // The id and the package name are the same here, so only one uninstall runs.
  EXPECT_FALSE(uninstall_skill("pkg", std::string("pkg")));
  EXPECT_EQ(uninstall_calls().size(), 1u);
}

TEST_F(SkillRemoval, a_skill_a_plugin_brings_is_switched_off_hidden_and_the_gateway_refreshed) {
  // The reported folder does not exist and the plug-in uninstall fails, so nothing can be deleted.
  // As OpenClaw still knows the skill from a source, the removal falls back to switching it off.
  openclaw_answers(Json{{"source", "openclaw-extra"}, {"baseDir", "/nowhere"}},
                   Json::parse(R"([{"args":["plugins","uninstall"],"stderr":"nope","exit":1}])"));
  temp.write(temp.config_path(), R"({"plugins":{"entries":{"web-search":{}}}})");
  EXPECT_EQ(uninstall_skill("Web Search", std::string("web-search")), "技能 Web Search 已卸载");
  // The plug-in entry goes, and a disabled skill entry takes its place under web-search, the id
  // made from Web Search.
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"plugins":{"entries":{}},
                            "skills":{"entries":{"web-search":{"enabled":false,"config":{}}}}})"));
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"],
            Json({"web-search"}));
  EXPECT_EQ(refreshes.labels, std::vector<std::string>{"技能卸载"});

  // A built-in skill is never taken for one OpenClaw knows from a source.
  openclaw_answers(Json{{"source", "openclaw-bundled"}, {"bundled", true}});
  EXPECT_EQ(uninstall_skill("weather", std::nullopt),
            fail("卸载技能 weather 失败：未找到可移除的安装来源"));
}

// The switch-off writes openclaw.json and the manager's own files, and the
// gateway hears of it once: prepared before the first write, so that a reload
// the gateway logs meanwhile is counted as this removal's.
TEST_F(SkillRemoval, a_switch_off_refreshes_once_prepared_before_its_first_write) {
  openclaw_answers(Json{{"source", "openclaw-extra"}, {"baseDir", "/nowhere"}},
                   Json::parse(R"([{"args":["plugins","uninstall"],"stderr":"nope","exit":1}])"));
  const std::string stored = R"({"plugins":{"entries":{"web-search":{}}}})";
  temp.write(temp.config_path(), stored);
  temp.write(temp.state / "skill-config-schemas.json", R"({"web-search":[]})");
  std::vector<std::string> config_when_prepared;
  std::vector<config::SavedForGateway> refreshed;
  config::install_config_hooks([&](config::ConfigHooks& hooks) {
    // The refresh has two stages: this outer function runs when the removal prepares and reads the
    // file at that moment, and the function it returns runs at the end with the label and what was
    // saved.
    hooks.prepare_gateway_refresh = [&] {
      config_when_prepared.push_back(test::read_text(temp.config_path()));
      return [&](std::string_view label, const config::SavedForGateway& saved) -> Status {
        EXPECT_EQ(label, "技能卸载");
        refreshed.push_back(saved);
        return ok();
      };
    };
  });

  EXPECT_EQ(uninstall_skill("web-search", std::nullopt), "技能 web-search 已卸载");
  // One element means it was prepared once, and the unchanged text means that happened before the
  // first write. Any later, the plug-in entry would already be gone from the file.
  EXPECT_EQ(config_when_prepared, std::vector<std::string>{stored});
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_TRUE(refreshed[0].config);
  EXPECT_FALSE(refreshed[0].listener);
  EXPECT_EQ(test::read_json(temp.settings_path())["skills"]["hiddenSkillIds"],
            Json({"web-search"}));
  // The stored form fields of the skill go too, so the switch-off leaves no row under its id.
  EXPECT_EQ(read_skill_config_schemas().count("web-search"), 0u);
}

}  // namespace
}  // namespace qm::commands::skills
