// The storage overview and its cleaning: the eight rows, the advice by age,
// links that add nothing, the total that counts partial downloads once, and
// the temporary folder where only this user's staging folders are touched.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "commands/storage/storage_cleanup.h"
#include "commands/storage/storage_usage.h"
#include "support/temp_home.h"

namespace qm::commands::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StorageCleanup : public ::testing::Test {
 protected:
  // Both variables are set before any call, so that the code measures and cleans below the test's
  // own root and not the machine's real folders.
  void SetUp() override {
    tmp = temp.root / "tmp";
    // The temporary folder is created, while the package cache below is only a path, so that tests
    // can start without it or put a link in its place.
    fs::create_directories(tmp);
    temp.env.set("TMPDIR", tmp.string());
    temp.env.set("XDG_CACHE_HOME", (temp.root / "cache").string());
    cache = temp.state / "cache" / "packages";
  }

  StorageCleanupOverview overview() {
    auto answer = get_storage_cleanup_overview();
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : StorageCleanupOverview{};
  }

  // Takes a new overview on each call, so a row shows the disk as it is now and not as it was
  // before a cleaning.
  StorageCleanupItem row(const std::string& id) {
    for (auto& item : overview().items)
      if (item.id == id) return item;
    // An unknown id is reported as a failure, and the empty row that follows only lets the test go
    // on.
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  // A folder of `bytes` bytes in one file.
  fs::path filled(const fs::path& folder, std::size_t bytes) {
    temp.write(folder / "data.bin", std::string(bytes, 'x'));
    return folder;
  }

  test::TempHome temp;
  fs::path tmp, cache;
};

TEST_F(StorageCleanup, a_fresh_machine_shows_eight_empty_rows_in_order) {
  auto answer = overview();
  EXPECT_EQ(answer.config_dir, temp.state.string());
  EXPECT_EQ(answer.temp_dir, tmp.string());
  EXPECT_EQ(answer.total_reclaimable_bytes, 0u);
  std::vector<std::string> ids, recommendations;
  for (const auto& item : answer.items) {
    ids.push_back(item.id);
    recommendations.push_back(item.recommendation);
    EXPECT_EQ(item.size_bytes, 0u) << item.id;
    EXPECT_EQ(item.entry_count, 0u) << item.id;
    // No time is reported when there is nothing to measure, rather than a time of zero.
    EXPECT_FALSE(item.last_updated_ms) << item.id;
    EXPECT_FALSE(item.recommended) << item.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"logs", "package-cache", "temp-files", "download-temp",
                                           "skills-overview", "memory-overview", "media-overview",
                                           "workspace-overview"}));
  // resize keeps the first four texts and fills the new places with the second one: four rows that
  // can be cleaned, then four that are only shown.
  std::vector<std::string> expected(4, "当前没有可清理内容");
  expected.resize(8, "当前没有检测到占用");
  EXPECT_EQ(recommendations, expected);
  EXPECT_EQ(answer.items[0].title, "运行日志");
  EXPECT_EQ(answer.items[3].description,
            "清理下载中断后留下的 `.download-*` 文件，不影响正式安装包。");
  EXPECT_EQ(answer.items[6].path, (temp.state / "media").string());
  EXPECT_EQ(answer.items[7].path, (temp.state / "workspace").string());
}

TEST_F(StorageCleanup, the_page_reads_camel_case_keys_in_the_rows_order) {
  auto text = answer_text(overview());
  // Json sorts its keys, which is enough to ask whether one exists; the order below needs
  // OrderedJson on the same text.
  auto json = Json::parse(text);
  EXPECT_TRUE(json.contains("totalReclaimableBytes"));
  auto first = OrderedJson::parse(text)["items"][0];
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "description", "path", "sizeBytes",
                                            "entryCount", "canClear", "recommended",
                                            "recommendation", "lastUpdatedMs"}));
  // A missing time is written as null and the key stays, so the page always finds it.
  EXPECT_TRUE(first["lastUpdatedMs"].is_null());
}

TEST_F(StorageCleanup, an_empty_package_cache_folder_shows_no_entries) {
  fs::create_directories(cache);
  auto item = row("package-cache");
  EXPECT_EQ(item.entry_count, 0u);
  // The empty folder's own time is reported although the folder is not counted as an entry.
  EXPECT_TRUE(item.last_updated_ms);
  EXPECT_EQ(item.recommendation, "当前没有可清理内容");
}

TEST_F(StorageCleanup, rows_measure_files_and_folders_below_them) {
  temp.write(temp.state / "logs" / "gateway.log", std::string(10, 'g'));
  // This log lies directly in the state folder, beside the logs folder.
  temp.write(temp.state / "stderr.log", std::string(5, 'e'));
  temp.write(temp.state / "skills" / "a" / "SKILL.md", std::string(7, 's'));
  temp.write(temp.state / "local-skill-state.json", "{}");
  temp.write(temp.state / "dreams.md", "d");
  temp.write(temp.state / "memory" / "x.md", "mm");
  temp.write(temp.state / "media" / "photos" / "cat.png", std::string(20, 'p'));

  auto answer = overview();
  // 10 bytes from logs and 5 from stderr.log. The count of 2 leaves out the logs folder itself.
  EXPECT_EQ(answer.items[0].size_bytes, 15u);
  EXPECT_EQ(answer.items[0].entry_count, 2u);
  // The row covers files in two places, so its path is the state folder they share.
  EXPECT_EQ(answer.items[0].path, temp.state.string());
  // skills folder, a, SKILL.md, and the state file.
  EXPECT_EQ(answer.items[4].size_bytes, 9u);
  EXPECT_EQ(answer.items[4].entry_count, 4u);
  EXPECT_EQ(answer.items[4].recommendation, "仅展示占用，不在这里直接清理");
  // dreams.md stands in for a missing DREAMS.md.
  EXPECT_EQ(answer.items[5].size_bytes, 3u);
  // The media folder itself is not counted: photos and cat.png.
  EXPECT_EQ(answer.items[6].size_bytes, 20u);
  EXPECT_EQ(answer.items[6].entry_count, 2u);
}

TEST_F(StorageCleanup, links_add_nothing_and_are_never_followed) {
  auto outside = filled(temp.root / "outside", 5000);
  auto workspace = temp.state / "workspace";
  // The only real content of the workspace: 4 bytes in one entry. If a link were followed, the
  // 5000 bytes outside would show up in the sum.
  temp.write(workspace / "notes.md", "1234");
  fs::create_directory_symlink(outside, workspace / "big");
  fs::create_symlink(outside / "data.bin", workspace / "big.bin");
  // A media folder that is itself a link is not measured either.
  fs::create_directory_symlink(outside, temp.state / "media");

  auto answer = overview();
  EXPECT_EQ(answer.items[7].size_bytes, 4u);
  EXPECT_EQ(answer.items[7].entry_count, 1u);
  EXPECT_EQ(answer.items[6].size_bytes, 0u);
  EXPECT_EQ(answer.items[6].entry_count, 0u);
}

TEST_F(StorageCleanup, partial_downloads_count_once_in_the_reclaimable_total) {
  temp.write(cache / "node.zip", std::string(100, 'n'));
  // The ending .download- and what follows puts this file into two rows, package-cache and
  // download-temp.
  temp.write(cache / "OpenClaw.zip.download-00ff", std::string(50, 'o'));
  temp.write(temp.state / "logs" / "gateway.log", std::string(10, 'g'));

  auto answer = overview();
  EXPECT_EQ(answer.items[1].size_bytes, 150u);
  EXPECT_EQ(answer.items[1].entry_count, 2u);
  EXPECT_EQ(answer.items[3].size_bytes, 50u);
  EXPECT_EQ(answer.items[3].path, cache.string());
  // 10 bytes of logs and 150 of package cache make 160. Adding the download-temp row as well would
  // give 210 and count its 50 bytes twice.
  EXPECT_EQ(answer.total_reclaimable_bytes, 160u);
}

TEST(StorageCleanupItem, advice_follows_the_age_of_the_newest_change) {
  // A fixed time is handed in instead of reading the clock, so the seven-day limit can be tested
  // exactly.
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000));
  auto ms_ago = [&](std::chrono::milliseconds ago) {
    // A negative distance gives a time in the future, which one case below uses.
    return static_cast<std::uint64_t>((now - ago).time_since_epoch() / 1ms);
  };
  CleanupRow clearable{"logs", "运行日志", "d", true, 0};
  CleanupRow shown_only{"media-overview", "媒体文件", "d", false, 1};
  struct Case {
    CleanupRow row;
    StorageUsage usage;
    std::chrono::system_clock::time_point now;
    bool recommended;
    std::string recommendation;
  };
  // Only whole days count: 6 days and 23 hours are 6 days and give no advice, exactly 7 days do. A
  // change in the future counts as 0 days old. Without a time, or with a clock before 1970, there
  // is no age and the neutral text is used. A size of 0 means nothing to clean, even with 3
  // entries and an old time. A row that is only shown is never recommended, however old it is.
  const Case cases[] = {
      {clearable, {ms_ago(6 * 24h + 23h), 10, 1}, now, false, "最近 6 天内仍有更新，可按需清理"},
      {clearable, {ms_ago(7 * 24h), 10, 1}, now, true, "最近 7 天未更新，建议优先清理"},
      {clearable, {ms_ago(-1h), 10, 1}, now, false, "最近 0 天内仍有更新，可按需清理"},
      {clearable, {std::nullopt, 10, 1}, now, false, "可按需清理"},
      {clearable,
       {ms_ago(1h), 10, 1},
       std::chrono::system_clock::time_point(-1s),
       false,
       "可按需清理"},
      {clearable, {ms_ago(30 * 24h), 0, 3}, now, false, "当前没有可清理内容"},
      {shown_only, {ms_ago(30 * 24h), 10, 1}, now, false, "仅展示占用，不在这里直接清理"},
      {shown_only, {ms_ago(30 * 24h), 10, 0}, now, false, "当前没有检测到占用"},
  };
  for (const auto& c : cases) {
    // The path is only passed along here; nothing is read from the disk.
    auto item = build_cleanup_item(c.row, "/x", c.usage, c.now);
    EXPECT_EQ(item.recommended, c.recommended) << c.recommendation;
    EXPECT_EQ(item.recommendation, c.recommendation);
  }
  auto item = build_cleanup_item(shown_only, "/x", {std::nullopt, 10, 1}, now);
  // One entry was measured and the row's last number is 1, so 1 - 1 = 0 are shown: the folder
  // itself is taken off the count.
  EXPECT_EQ(item.entry_count, 0u);
}

TEST(StorageUsage, sums_saturate_at_the_largest_value) {
  auto most = std::numeric_limits<std::uint64_t>::max();
  // Plain unsigned addition would wrap round to 3 here and make a huge folder look almost empty.
  EXPECT_EQ(saturating_add(most - 1, 5), most);
  EXPECT_EQ(saturating_add(2, 3), 5u);
}

TEST_F(StorageCleanup, the_default_workspace_follows_the_configured_text) {
  struct Case {
    Json value;
    fs::path expected;
  };
  auto state_ws = temp.state / "workspace";
  // Only "~/" and absolute paths are followed. A backslash after the tilde, a relative path, blank
  // text and a number all fall back to the workspace in the state folder.
  const Case cases[] = {
      {"~\\ws", state_ws},
      {"relative/ws", state_ws},
      {"  workspace ", state_ws},
      {"", state_ws},
      {42, state_ws},
      {"~/projects/ws", temp.home / "projects" / "ws"},
      {(temp.root / "abs").string(), temp.root / "abs"},
  };
  for (const auto& c : cases) {
    temp.write(temp.config_path(),
               Json{{"agents", {{"defaults", {{"workspace", c.value}}}}}}.dump());
    // The file is rewritten for each case, so the folder has to be read from it anew on each call.
    EXPECT_EQ(default_workspace_folder(), c.expected) << c.value.dump();
  }
  // A config that cannot be parsed also gives the default folder and no error.
  temp.write(temp.config_path(), "{ not json");
  EXPECT_EQ(default_workspace_folder(), state_ws);
}

TEST_F(StorageCleanup, temp_files_cleans_this_users_staging_folders_only) {
  filled(tmp / "quenlow-skill-install-123", 30);
  // Differs from the name above only in having no dash after "install", so it must not match the
  // prefix.
  filled(tmp / "quenlow-skill-installer", 30);
  temp.write(tmp / "unrelated.txt", "u");
  // The second place that is searched: a folder that carries this user's id in its name.
  auto own = tmp / ("quenlow-manager-" + std::to_string(::getuid()));
  fs::create_directories(own);
  // Only the owner may read, write or enter the folder.
  fs::permissions(own, fs::perms::owner_all);
  filled(own / "quenlow-openclaw-install", 40);
  filled(own / "quenlow-uninstall-trash", 2);
  // Another user's folder of such a name in the shared folder stays.
  bool as_root = ::getuid() == 0;
  // Giving a folder to another user needs root, so this part of the test runs only then.
  if (as_root) {
    // Its 1000 bytes would be noticed at once in the expected size of 72.
    filled(tmp / "quenlow-openclaw-node-runtime", 1000);
    ASSERT_EQ(::chown((tmp / "quenlow-openclaw-node-runtime").c_str(), 65534, 65534), 0);
  }

  // 30 from the skill install folder, 40 and 2 from the two folders of this user. The installer
  // folder, the text file and the foreign folder add nothing.
  EXPECT_EQ(row("temp-files").size_bytes, 72u);
  auto cleared = clear_storage_cleanup_target("temp-files");
  ASSERT_TRUE(cleared) << cleared.error();
  // The count is of staging folders removed, not of the files in them.
  EXPECT_EQ(*cleared, "已清理 3 个临时安装目录");
  EXPECT_FALSE(fs::exists(tmp / "quenlow-skill-install-123"));
  EXPECT_FALSE(fs::exists(own / "quenlow-openclaw-install"));
  EXPECT_TRUE(fs::exists(tmp / "quenlow-skill-installer" / "data.bin"));
  EXPECT_TRUE(fs::exists(tmp / "unrelated.txt"));
  // The user's own folder stays; only the staging folders in it go.
  EXPECT_TRUE(fs::exists(own));
  if (as_root) {
    EXPECT_TRUE(fs::exists(tmp / "quenlow-openclaw-node-runtime" / "data.bin"));
  }

  auto again = clear_storage_cleanup_target("temp-files");
  ASSERT_TRUE(again) << again.error();
  // With nothing left to clean the call still succeeds and reports 0.
  EXPECT_EQ(*again, "已清理 0 个临时安装目录");
}

TEST_F(StorageCleanup, a_link_among_the_leftovers_is_removed_as_a_link) {
  auto outside = filled(temp.root / "outside", 10);
  fs::create_directory_symlink(outside, tmp / "quenlow-skill-install-link");
  fs::create_directories(cache);
  fs::create_directory_symlink(outside, cache / "node.zip.download-1");
  fs::create_directory_symlink(outside, cache / "linked-folder");

  // The link is a leftover to be removed, yet the 10 bytes behind it are not its own and are not
  // reported.
  EXPECT_EQ(row("temp-files").size_bytes, 0u);
  // value_or turns an error into an empty text, so a failed cleaning shows up as a mismatch
  // instead of reading a value that is not there.
  ASSERT_EQ(clear_storage_cleanup_target("temp-files").value_or(""), "已清理 1 个临时安装目录");
  // Has to run before package-cache, which would remove the same link and leave 0 to count here.
  ASSERT_EQ(clear_storage_cleanup_target("download-temp").value_or(""),
            "已清理 1 个残留下载临时文件");
  ASSERT_EQ(clear_storage_cleanup_target("package-cache").value_or(""), "已清理下载缓存");
  // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
  // removed link from one whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "quenlow-skill-install-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "linked-folder")));
  EXPECT_TRUE(fs::exists(outside / "data.bin"));
}

TEST_F(StorageCleanup, a_package_cache_folder_that_is_a_link_keeps_its_target_filled) {
  auto outside = filled(temp.root / "outside", 10);
  temp.write(outside / "node.zip.download-1", "part");
  // Only the parent is created, because a link cannot be made where a folder already stands.
  fs::create_directories(cache.parent_path());
  fs::create_directory_symlink(outside, cache);

  // The cleaning answers with success but does not go through the link, so this message alone does
  // not prove that the folder is empty.
  ASSERT_EQ(clear_storage_cleanup_target("package-cache").value_or(""), "已清理下载缓存");
  ASSERT_EQ(clear_storage_cleanup_target("download-temp").value_or(""),
            "已清理 0 个残留下载临时文件");
  // The link that stands for the cache folder is kept as well.
  EXPECT_TRUE(fs::is_symlink(cache));
  EXPECT_TRUE(fs::exists(outside / "data.bin"));
  EXPECT_TRUE(fs::exists(outside / "node.zip.download-1"));
}

TEST_F(StorageCleanup, download_temp_and_package_cache_clean_their_entries) {
  temp.write(cache / "node.zip", "zip");
  temp.write(cache / "node.zip.download-abc", "part");
  filled(cache / "unpacked", 3);

  // Goes by name: only the file with .download- in it is removed, and the finished node.zip stays.
  auto parts = clear_storage_cleanup_target("download-temp");
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(*parts, "已清理 1 个残留下载临时文件");
  EXPECT_TRUE(fs::exists(cache / "node.zip"));

  auto all = clear_storage_cleanup_target("package-cache");
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, "已清理下载缓存");
  EXPECT_TRUE(fs::is_directory(cache));
  // The cleaning also removed the unpacked folder with its content, but not the cache folder
  // itself.
  EXPECT_TRUE(fs::is_empty(cache));

  // Removes the parent too, so the next cleaning has to create the whole path again.
  fs::remove_all(temp.state / "cache");
  ASSERT_EQ(clear_storage_cleanup_target("package-cache").value_or(""), "已清理下载缓存");
  EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(StorageCleanup, logs_are_emptied) {
  temp.write(temp.state / "logs" / "gateway.log", "old lines");
  temp.write(temp.state / "stdout.log", "old");
  auto runtime = temp.root / "runtime-logs";
  temp.write(runtime / "openclaw-2026-12-15.log", "runtime");
  // This call takes the folder of the runtime logs as an argument, which lets the test use one of
  // its own.
  auto cleared = clear_cleanup_target("logs", runtime);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, "已清空运行日志");
  // file_size throws for a missing file, so these checks also prove that the logs were cut to
  // nothing and not deleted.
  EXPECT_EQ(fs::file_size(temp.state / "logs" / "gateway.log"), 0u);
  EXPECT_EQ(fs::file_size(temp.state / "stdout.log"), 0u);
  EXPECT_EQ(fs::file_size(runtime / "openclaw-2026-12-15.log"), 0u);
}

TEST_F(StorageCleanup, only_the_four_clearable_ids_are_targets) {
  // Ids are compared exactly, with no trimming and no change of case, so "Logs" and "logs " are
  // refused. The rows that are only shown are refused in the same way, which protects skills,
  // memory, media and workspace from a wrong call.
  for (std::string target : {"Logs", "logs ", "", "skills-overview", "memory-overview",
                             "media-overview", "workspace-overview"}) {
    auto cleared = clear_storage_cleanup_target(target);
    ASSERT_FALSE(cleared) << target;
    EXPECT_EQ(cleared.error(), "不支持的清理目标: " + target);
  }
}

}  // namespace
}  // namespace qm::commands::storage
