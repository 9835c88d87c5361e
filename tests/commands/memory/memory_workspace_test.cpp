// The memory files of the agents' workspaces: the overview, reads by kind and
// by path, writes, and the paths that must never get through.
#include <gtest/gtest.h>

#include "commands/memory/memory_workspace.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::memory {
namespace {

namespace fs = std::filesystem;

// Checks which files of the agents' workspaces the memory commands list, read and write, and which
// they refuse. The fixture names two workspaces and an outside folder under one temporary root,
// and two_agents() points the configuration at the workspaces. The tests then lay out files and
// links before calling a command, because the outcome depends on what the links lead to on disk.
// Reads answer the resolved path, which can be handed back to a later read or write. A refusal is
// checked by its error text and, for writes, by the files left as they were.
constexpr std::string_view kOutside = "仅允许读取已配置 workspace 中的 Memory 文件";

class MemoryWorkspace : public ::testing::Test {
 protected:
  // The workspace folders are only named here and come into being when a test writes below them.
  // This lets one test look at a missing workspace and another put a link in its place.
  void SetUp() override {
    main_ws = temp.root / "ws-main";
    ops_ws = temp.root / "ws-ops";
    outside = temp.root / "outside";
    fs::create_directories(outside);
    // The known content lets a later test show that no write reached this file.
    temp.write(outside / "secret.md", "outside");
  }

  // Two agents; "ops" is the default, yet relative paths belong to "main".
  void two_agents() {
    // The order of this list is the order of the overview: `ops` is at index 0 and `main` at index
    // 1.
    Json config = {{"agents",
                    {{"list",
                      {{{"id", "ops"},
                        {"identity", {{"name", "运维"}}},
                        {"workspace", ops_ws.string()},
                        {"default", true}},
                       {{"id", "main"}, {"workspace", main_ws.string()}}}}}}};
    temp.write(temp.config_path(), config.dump());
  }

  test::TempHome temp;
  fs::path main_ws, ops_ws, outside;
};

// Joins path and category into one text, such as `MEMORY.md:root`, so a single comparison covers
// both.
std::vector<std::string> relative_paths(const std::vector<MemoryFileEntry>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.relative_path + ":" + file.category);
  return paths;
}

TEST_F(MemoryWorkspace, the_overview_lists_each_workspaces_memory_files) {
  two_agents();
  temp.write(main_ws / "MEMORY.md", "m");
  temp.write(main_ws / "DREAMS.md", "D");
  // Both spellings exist, yet one dreams file is listed: `DREAMS.md` wins. When neither exists,
  // the entry is named `dreams.md`, as for `ops` below.
  temp.write(main_ws / "dreams.md", "d");
  temp.write(main_ws / "memory" / "a" / "b" / "c" / "note.md", "");
  // One folder deeper than `note.md`, and absent from the list. The walk takes files up to three
  // folders below `memory` and no further.
  temp.write(main_ws / "memory" / "a" / "b" / "c" / "d" / "deep.md", "");
  temp.write(main_ws / "memory" / "notes.txt", "");
  // The extension is matched with its case, so `.MD` is left out just like `.txt`.
  temp.write(main_ws / "memory" / "NOTES.MD", "");
  temp.write(main_ws / "memory" / "dreaming" / "2025-01-02.md", "");

  auto overview = get_memory_workspace_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_EQ(overview->workspaces.size(), 2u);
  const auto& ops = overview->workspaces[0];
  EXPECT_EQ(ops.agent_id, "ops");
  EXPECT_EQ(ops.agent_name, "运维");
  EXPECT_EQ(ops.memory_dir, (ops_ws / "memory").string());
  // Nothing was written for this agent, so its folder does not exist. The two top files are listed
  // all the same, marked as missing, which is not an error.
  EXPECT_EQ(relative_paths(ops.files),
            (std::vector<std::string>{"MEMORY.md:root", "dreams.md:root"}));
  EXPECT_FALSE(ops.files[0].exists);
  EXPECT_FALSE(ops.files[1].exists);

  const auto& main = overview->workspaces[1];
  ASSERT_EQ(main.files.size(), 4u);
  EXPECT_EQ(main.files[0].path, (main_ws / "MEMORY.md").string());
  EXPECT_TRUE(main.files[0].exists);
  EXPECT_EQ(main.files[1].name, "DREAMS.md");
  // The two top files come first in a fixed order, so the walked notes start at index 2.
  auto notes = relative_paths({main.files.begin() + 2, main.files.end()});
  std::ranges::sort(notes);  // the listing order is the file system's
  EXPECT_EQ(notes, (std::vector<std::string>{"memory/a/b/c/note.md:memory",
                                             "memory/dreaming/2025-01-02.md:dreaming"}));
  EXPECT_EQ(overview->workspace.workspace_count, 2u);
  // The combined list holds the files of both agents: 2 for `ops` and 4 for `main`.
  EXPECT_EQ(overview->workspace.files.size(), 6u);
  EXPECT_EQ(overview->workspace.config_dir, temp.state.string());

  // The page has always received these keys in sorted order.
  auto written = OrderedJson::parse(answer_text(*overview));
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  written = written["workspace"]["files"][0];
  keys.clear();
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::ranges::is_sorted(keys));
}

// One entry that cannot be walked safely (a link out of the workspaces, a
// link loop) must not hide every workspace: it is passed over and named in
// the log, and the rest is listed.
TEST_F(MemoryWorkspace, the_overview_passes_over_entries_it_cannot_walk_safely_and_names_them) {
  two_agents();
  auto notes = main_ws / "memory";
  temp.write(notes / "kept.md", "");
  temp.write(main_ws / "shared" / "linked.md", "");
  fs::create_directory_symlink(main_ws / "shared", notes / "inside");  // stays in: walked
  const fs::path skipped[] = {notes / "root", notes / "out", notes / "escape.md",
                              notes / "loop.md"};
  // The root folder is a parent of the workspaces, so following this link would walk the whole
  // file system and come back to the workspace itself.
  fs::create_directory_symlink("/", skipped[0]);
  fs::create_directory_symlink(outside, skipped[1]);
  fs::create_symlink(outside / "secret.md", skipped[2]);
  // The relative target is resolved in the link's own folder, so the link points to itself and
  // cannot be resolved. The failure must cost this one entry and not the listing.
  fs::create_symlink("loop.md", skipped[3]);
  temp.write(ops_ws / "memory" / "ops.md", "");

  // The capture has to exist before the overview runs, or the messages about skipped entries would
  // be missed.
  testing::LogCapture log(log::kMemory);
  auto overview = get_memory_workspace_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_EQ(overview->workspaces.size(), 2u);
  EXPECT_EQ(relative_paths(overview->workspaces[0].files),
            (std::vector<std::string>{"MEMORY.md:root", "dreams.md:root", "memory/ops.md:memory"}));
  const auto& main = overview->workspaces[1].files;
  auto found = relative_paths({main.begin() + 2, main.end()});
  std::ranges::sort(found);
  // The linked note is listed under the path through the link, `memory/inside/linked.md`, not
  // under `shared` where it lies.
  EXPECT_EQ(found,
            (std::vector<std::string>{"memory/inside/linked.md:memory", "memory/kept.md:memory"}));
  // Each skipped path must be logged exactly once, so an entry neither vanishes silently nor is
  // repeated.
  for (const auto& path : skipped) EXPECT_EQ(log.count(path.string()), 1) << log.text();
}

TEST_F(MemoryWorkspace, without_agents_the_main_workspace_of_the_state_folder_is_listed) {
  auto overview = get_memory_workspace_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_EQ(overview->workspace.workspace_count, 1u);
  EXPECT_EQ(overview->workspaces[0].agent_id, "main");
  // No configuration file was written, so the folder comes from the state folder and the agent
  // falls back to `main`.
  EXPECT_EQ(overview->workspaces[0].workspace_path, (temp.state / "workspace").string());
  EXPECT_EQ(overview->dreaming.enabled, false);
}

TEST_F(MemoryWorkspace, the_dreaming_settings_count_only_when_well_typed) {
  struct Case {
    Json dreaming;
    bool enabled;
    std::string frequency;
    // The plug-ins' section kept in a file of its own.
    bool included = false;
  };
  // A flag given as text and a frequency given as a number count as unset and give false and an
  // empty text, without failing the overview. The same holds when the whole setting is a plain
  // text.
  const Case cases[] = {
      {{{"enabled", true}, {"frequency", "0 3 * * *"}}, true, "0 3 * * *"},
      {{{"enabled", "true"}, {"frequency", 5}}, false, ""},
      {"on", false, ""},
      {{{"enabled", true}, {"frequency", "0 4 * * *"}}, true, "0 4 * * *", true},
  };
  for (const auto& c : cases) {
    Json plugins = {{"entries", {{"memory-core", {{"config", {{"dreaming", c.dreaming}}}}}}}};
    Json config = {{"plugins", plugins}};
    if (c.included) {
      // The included file holds the value of the section alone, without a `plugins` key around it,
      // because the include stands in the place of that value.
      temp.write(temp.state / "plugins.json5", plugins.dump());
      config = Json::parse(R"({"plugins":{"$include":"./plugins.json5"}})");
    }
    temp.write(temp.config_path(), config.dump());
    auto overview = get_memory_workspace_overview();
    ASSERT_TRUE(overview) << overview.error();
    EXPECT_EQ(overview->dreaming.enabled, c.enabled) << c.dreaming;
    EXPECT_EQ(overview->dreaming.frequency, c.frequency) << c.dreaming;
  }
}

TEST_F(MemoryWorkspace, a_kind_reads_the_default_workspaces_top_file) {
  two_agents();
  temp.write(main_ws / "MEMORY.md", "记住这个");
  // The kind is trimmed and compared without regard to case, and the answer carries the plain form
  // `memory`.
  auto memory = read_memory_workspace_file("  Memory ");
  ASSERT_TRUE(memory) << memory.error();
  EXPECT_EQ(memory->kind, "memory");
  // The agent `ops` is marked as default in the roster, yet a kind is read from the workspace of
  // `main`.
  EXPECT_EQ(memory->agent_id, "main");
  EXPECT_EQ(memory->content, "记住这个");
  EXPECT_TRUE(memory->exists);

  auto dreams = read_memory_workspace_file("dreams");
  ASSERT_TRUE(dreams) << dreams.error();
  EXPECT_EQ(dreams->path, (main_ws / "dreams.md").string());
  // A missing file is a successful answer with `exists` false and empty content, so the page can
  // open it for a first write.
  EXPECT_FALSE(dreams->exists);
  EXPECT_EQ(dreams->content, "");

  // The kind must match in full: `dream` is not taken as a short form of `dreams`.
  EXPECT_EQ(read_memory_workspace_file("dream").error(), "仅支持 memory 或 dreams");
}

TEST_F(MemoryWorkspace, paths_inside_a_workspace_are_read_and_written) {
  two_agents();
  temp.write(main_ws / "MEMORY.md", "old");
  // A link inside the workspace to a file inside it is followed to the real path.
  fs::create_directories(main_ws / "memory");
  fs::create_symlink(main_ws / "MEMORY.md", main_ws / "memory" / "alias.md");

  auto relative = read_memory_workspace_path("memory/today.md");
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(relative->path, (main_ws / "memory" / "today.md").string());
  EXPECT_FALSE(relative->exists);
  EXPECT_EQ(relative->content, "");
  EXPECT_EQ(relative->kind, "workspace");

  auto aliased = read_memory_workspace_path((main_ws / "memory" / "alias.md").string());
  ASSERT_TRUE(aliased) << aliased.error();
  // The answer names the target of the link. `canonical` is applied to the expected path as well,
  // since the temporary root may itself be reached through a link.
  EXPECT_EQ(aliased->path, fs::canonical(main_ws / "MEMORY.md").string());
  EXPECT_EQ(aliased->content, "old");

  // Neither `new` nor `deeper` exists yet, so the write has to create the folders on its way.
  auto deeper = write_memory_workspace_path("memory/new/deeper/x.md", "# 新\n");
  ASSERT_TRUE(deeper) << deeper.error();
  EXPECT_TRUE(deeper->exists);
  EXPECT_EQ(test::read_text(main_ws / "memory" / "new" / "deeper" / "x.md"), "# 新\n");

  // An absolute path may lie in any configured workspace. Relative ones belong to `main`, so `ops`
  // is reached this way.
  auto other = write_memory_workspace_path((ops_ws / "MEMORY.md").string(), "ops");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(test::read_text(ops_ws / "MEMORY.md"), "ops");

  ASSERT_TRUE(write_memory_workspace_path((main_ws / "MEMORY.md").string(), "new"));
  EXPECT_EQ(test::read_text(main_ws / "MEMORY.md"), "new");

  EXPECT_EQ(read_memory_workspace_path("  ").error(), "文件路径不能为空");
}

// A workspace configured through a link: the canonical path a read answers
// is read and written again.
TEST_F(MemoryWorkspace, the_answered_path_of_a_linked_workspace_is_accepted) {
  auto real_ws = temp.root / "real-main";
  temp.write(real_ws / "MEMORY.md", "old");
  // The link takes the place of the workspace folder, so nothing may have been written below
  // `main_ws` before.
  fs::create_directory_symlink(real_ws, main_ws);
  two_agents();

  auto read = read_memory_workspace_path((main_ws / "MEMORY.md").string());
  ASSERT_TRUE(read) << read.error();
  // This path lies under `real-main`, while the configuration says `ws-main`. The check on the
  // next read must therefore compare with the resolved workspace too, or it would refuse a path it
  // had just answered.
  EXPECT_EQ(read->path, fs::canonical(real_ws / "MEMORY.md").string());
  auto again = read_memory_workspace_path(read->path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->content, "old");
  auto written = write_memory_workspace_path(read->path, "new");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test::read_text(real_ws / "MEMORY.md"), "new");
  // The real folder's neighbours stay out.
  EXPECT_EQ(read_memory_workspace_path((outside / "secret.md").string()).error(), kOutside);
}

TEST_F(MemoryWorkspace, no_path_leads_out_of_the_workspaces) {
  two_agents();
  fs::create_directories(main_ws / "memory");
  fs::create_symlink(outside / "secret.md", main_ws / "memory" / "escape.md");
  // The target does not exist. A write that followed this link would create `gone.md` outside, so
  // a link whose target is missing must be refused as well.
  fs::create_symlink(outside / "gone.md", main_ws / "memory" / "dangling.md");
  fs::create_symlink(outside, main_ws / "memory" / "out");

  // In `memory/out/new/note.md` the last two parts do not exist, so the existing part `memory/out`
  // has to be resolved to see where the path leads. `ws-main-other` begins with the same letters
  // as `ws-main`, which a plain text prefix test would accept; folders must be compared part by
  // part.
  const std::string paths[] = {
      "../../etc/passwd",
      "memory/../../outside/secret.md",
      (main_ws / "memory" / "escape.md").string(),
      "memory/dangling.md",
      "memory/out/secret.md",
      "memory/out/new/note.md",
      (temp.root / "ws-main-other" / "MEMORY.md").string(),
  };
  for (const auto& path : paths) {
    auto read = read_memory_workspace_path(path);
    ASSERT_FALSE(read) << path << ": " << read->content;
    EXPECT_EQ(read.error(), kOutside) << path;
    auto written = write_memory_workspace_path(path, "pwned");
    ASSERT_FALSE(written) << path;
    // Writes are refused with the same text as reads, although it speaks of reading.
    EXPECT_EQ(written.error(), kOutside) << path;
  }
  EXPECT_EQ(test::read_text(outside / "secret.md"), "outside");
  // These two would appear if a write had gone through the dangling link or created folders behind
  // the linked one.
  EXPECT_FALSE(fs::exists(outside / "gone.md"));
  EXPECT_FALSE(fs::exists(outside / "new"));
}

// The built-in names protect the files of that name in the state folder,
// where the default workspace lies.
TEST_F(MemoryWorkspace, a_protected_file_is_not_written) {
  auto workspace = temp.state / "workspace";
  auto agents_file = temp.write(workspace / "AGENTS.md", "rules");
  // The setting names only `notes.md`. `AGENTS.md` is refused because of its built-in name, so the
  // two paths below reach the lock in different ways.
  temp.write(temp.settings_path(),
             Json{{"fileLocks",
                   {{"enabled", true}, {"protectedPaths", {(workspace / "notes.md").string()}}}}}
                 .dump());
  // The first file exists and the second does not, so the lock also has to stop the creation of a
  // protected file.
  for (const auto& path : {agents_file, workspace / "notes.md"}) {
    auto written = write_memory_workspace_path(path.string(), "changed");
    ASSERT_FALSE(written) << path;
    // The error ends with the path as it was passed in, so the page can show which file is locked.
    EXPECT_EQ(written.error(),
              "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " + path.string());
  }
  EXPECT_EQ(test::read_text(agents_file), "rules");
  EXPECT_FALSE(fs::exists(workspace / "notes.md"));
}

}  // namespace
}  // namespace qm::commands::memory
