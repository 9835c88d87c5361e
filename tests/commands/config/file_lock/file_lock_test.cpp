/*
 * Checks how a config becomes the list of protected files and how that list decides whether a
 * write may go on. Settings are read from the config, bare names are searched below the state
 * folder, other texts are resolved to paths, and each file found gives one entry with a path and a
 * key. The files are made in a temporary folder and never really locked, so neither root nor the
 * helper is needed. A test must create its files before it builds the list, because missing files
 * give no entry.
 */
#include "commands/config/file_lock/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/protected_files.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

// Creating the parents here is also what brings the state folder into being; a test that writes
// nothing runs without one.
void write_file(const fs::path& path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A chain of folders named "d" below `top`, made and removed through folder
// descriptors, since its paths are too long for the system to resolve.
class DeepFolders {
 public:
  // Each step works relative to the descriptor of the current folder, so the length of the full
  // path never matters. A failed open leaves fd_ at -1, which ends the loop and makes the last
  // check fail.
  DeepFolders(const fs::path& top, int depth) : depth_(depth) {
    fd_ = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd_ >= 0; ++i) {
      EXPECT_EQ(::mkdirat(fd_, "d", 0755), 0);
      // The child must be opened before the parent is closed, since openat resolves "d" through
      // the parent's descriptor.
      int child = ::openat(fd_, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd_);
      fd_ = child;
    }
    EXPECT_GE(fd_, 0);
  }
  ~DeepFolders() {
    // Files go first, because a folder can only be removed when it is empty.
    for (const auto& name : files_) ::unlinkat(fd_, name.c_str(), 0);
    for (int i = 0; i < depth_ && fd_ >= 0; ++i) {
      // Climbs one level, then removes the "d" just left. After depth_ rounds fd_ is the top
      // folder again, which stays.
      int parent = ::openat(fd_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd_);
      fd_ = parent;
      ::unlinkat(fd_, "d", AT_REMOVEDIR);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor and remove the same folders a second time.
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;

  void write_at_bottom(const std::string& name) {
    int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // The name is kept even if the file could not be made; the destructor's unlinkat then fails
    // without effect.
    files_.push_back(name);
  }

 private:
  int depth_;
  int fd_ = -1;  // the deepest folder
  std::vector<std::string> files_;
};

// Puts the lock settings under meta.manager.fileLocks, the place the settings reader takes them
// from.
Json locks_config(bool enabled, Json paths = Json::array()) {
  Json config;
  config["meta"]["manager"]["fileLocks"] = {{"enabled", enabled}, {"protectedPaths", paths}};
  return config;
}

class FileLockList : public ::testing::Test {
 protected:
  FileLockLocations locations() const {
    auto state = state_dir();
    // Resolves a listed text: an empty one gives no path, an absolute one stays, and "notes/a.md"
    // becomes <state>/notes/a.md. The folder is captured by value because the function outlives
    // this call.
    return {state, [state](std::string_view text) -> std::optional<fs::path> {
              if (text.empty()) return std::nullopt;
              fs::path path(text);
              return path.is_absolute() ? path : state / path;
            }};
  }
  fs::path state_dir() const { return temp_ / "state"; }

  test::TempFolder temp_;
};

TEST(FileLockKey, folds_separators_but_keeps_letter_case) {
  EXPECT_EQ(lock_key("C:\\Users\\Ann\\AGENTS.md"), "C:/Users/Ann/AGENTS.md");
  EXPECT_NE(lock_key("/home/ann/Notes.md"), lock_key("/home/ann/notes.md"));
  // The byte 0xFF is not valid UTF-8, so the key holds the replacement character U+FFFD instead.
  // Keys are also names in the helper's JSON state, which needs valid text.
  EXPECT_EQ(lock_key(fs::path(std::string("/tmp/A\xff"))), "/tmp/A\xEF\xBF\xBD");
}

TEST(FileLockKey, bare_names_have_no_separator) {
  EXPECT_TRUE(is_bare_file_name("AGENTS.md"));
  // Only a separator makes a text a path, so the empty text counts as bare; callers have to drop
  // it themselves.
  EXPECT_TRUE(is_bare_file_name(""));
  EXPECT_FALSE(is_bare_file_name("notes/a.md"));
  EXPECT_FALSE(is_bare_file_name("notes\\a.md"));
}

TEST(FileLockSettingsTest, builtin_names_come_first_then_trimmed_new_texts) {
  auto settings = read_file_lock_settings(
      locks_config(true, Json::array({"  notes/a.md ", "AGENTS.md", "", "   ", 5, "notes/a.md"})));
  EXPECT_TRUE(settings.enabled);
  std::vector<std::string> expected(kBuiltinProtectedNames.begin(), kBuiltinProtectedNames.end());
  expected.push_back("notes/a.md");
  EXPECT_EQ(settings.names, expected);

  Json text_flag = locks_config(true);
  // Only a JSON boolean turns the lock on; the text "true" leaves it off.
  text_flag["meta"]["manager"]["fileLocks"]["enabled"] = "true";
  EXPECT_FALSE(read_file_lock_settings(text_flag).enabled);
  EXPECT_FALSE(read_file_lock_settings(Json::object()).enabled);
  EXPECT_EQ(read_file_lock_settings(Json::array()).names.size(), kBuiltinProtectedNames.size());
}

TEST_F(FileLockList, normalisation_is_lexical_until_the_file_exists) {
  write_file(state_dir() / "real" / "a.md");
  fs::create_directory_symlink(state_dir() / "real", state_dir() / "link");
  EXPECT_EQ(normalize_lock_path("/nowhere/./x/../y//z"), fs::path("/nowhere/y/z"));
  // A ".." at the root stays at the root, and one that would climb out of a relative path is
  // dropped: "a/../../b" becomes "b".
  EXPECT_EQ(normalize_lock_path("/../x"), fs::path("/x"));
  EXPECT_EQ(normalize_lock_path("a/../../b"), fs::path("b"));
  // This file exists, so the link in its path is followed to the real folder.
  EXPECT_EQ(normalize_lock_path(state_dir() / "link" / "." / "a.md"),
            fs::canonical(state_dir() / "real" / "a.md"));
}

TEST_F(FileLockList, is_empty_while_locks_are_off) {
  // A file that would match is present, so an empty list can only come from the lock being off.
  write_file(state_dir() / "workspace" / "AGENTS.md");
  for (const auto& config : {Json::object(), locks_config(false)}) {
    auto list = build_file_lock_list(config, locations());
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->empty());
  }
}

TEST_F(FileLockList, bare_names_match_exactly_under_the_state_folder_without_following_links) {
  write_file(state_dir() / "workspace" / "AGENTS.md");
  write_file(state_dir() / "agents" / "ops" / "workspace" / "AGENTS.md");
  // Differs from the built-in name only in case, so it must not match.
  write_file(state_dir() / "other" / "agents.md");
  write_file(temp_ / "outside" / "AGENTS.md");
  write_file(temp_ / "outside" / "deeper" / "AGENTS.md");
  fs::create_directories(state_dir() / "linked");
  // Two ways out of the state folder, a link to a file and a link to a folder; neither target may
  // appear in the list.
  fs::create_symlink(temp_ / "outside" / "AGENTS.md", state_dir() / "linked" / "AGENTS.md");
  fs::create_directory_symlink(temp_ / "outside" / "deeper", state_dir() / "linked-folder");

  auto list = build_file_lock_list(locks_config(true), locations());
  ASSERT_TRUE(list) << list.error();
  // A set, because the test does not fix the order in which the search finds files.
  std::set<fs::path> paths;
  for (const auto& entry : *list) {
    paths.insert(entry.path);
    EXPECT_EQ(entry.key, lock_key(entry.path));
  }
  auto real_state = fs::canonical(state_dir());
  EXPECT_EQ(paths, (std::set<fs::path>{real_state / "workspace" / "AGENTS.md",
                                       real_state / "agents" / "ops" / "workspace" / "AGENTS.md"}));
}

TEST_F(FileLockList, paths_that_name_one_file_give_one_entry_and_missing_paths_none) {
  write_file(state_dir() / "notes" / "a.md");
  auto list = build_file_lock_list(
      locks_config(true, {"notes/a.md", (state_dir() / "notes" / ".." / "notes" / "a.md").string(),
                          "notes/missing.md"}),
      locations());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().path, fs::canonical(state_dir() / "notes" / "a.md"));
}

TEST_F(FileLockList, bare_names_are_found_below_folders_deeper_than_a_path_can_name) {
  write_file(state_dir() / "workspace" / "AGENTS.md");
  // The chain alone is 2,500 * 2 = 5,000 characters, above Linux's PATH_MAX of 4,096.
  constexpr int kDepth = 2500;  // "d/" 2,500 times: longer than the longest resolvable path
  DeepFolders deep(state_dir() / "workspace", kDepth);
  deep.write_at_bottom("AGENTS.md");

  auto list = build_file_lock_list(locks_config(true), locations());
  // Cut short because an error may contain the whole 5,000-character path.
  ASSERT_TRUE(list) << list.error().substr(0, 200);
  std::string chain;
  for (int i = 0; i < kDepth; ++i) chain += "d/";
  // Only the short part can go through canonical; the rest is appended as text. The chain ends in
  // "/", so the file name follows without another separator.
  auto workspace = fs::canonical(state_dir() / "workspace");
  std::set<std::string> paths;
  for (const auto& entry : *list) paths.insert(entry.path);
  EXPECT_EQ(paths, (std::set<std::string>{(workspace / "AGENTS.md").string(),
                                          (workspace / chain).string() + "AGENTS.md"}));
}

TEST_F(FileLockList, a_listed_folder_fails_the_whole_list) {
  fs::create_directories(state_dir() / "notes");
  // The "/./" ending shows that the text is normalised before the folder check. One such entry
  // fails the whole list instead of being skipped.
  auto list = build_file_lock_list(locks_config(true, {"notes/./"}), locations());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "文件锁名单仅支持文件或文件名，不能是目录: " +
                              fs::canonical(state_dir() / "notes").string());
}

TEST_F(FileLockList, missing_state_folder_gives_no_files_for_bare_names) {
  // No file was written, so the state folder does not exist; the search treats that as nothing
  // found, not as an error.
  auto list = build_file_lock_list(locks_config(true), locations());
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->empty());
}

TEST_F(FileLockList, write_guard_refuses_existing_protected_files_only) {
  write_file(state_dir() / "workspace" / "AGENTS.md");
  write_file(state_dir() / "notes" / "a.md");
  write_file(state_dir() / "workspace" / "MEMORY.md");
  write_file(temp_ / "elsewhere" / "AGENTS.md");
  auto config = locks_config(true, {"notes/a.md", "notes/later.md"});
  auto refusal = [](const fs::path& path) {
    return "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " + path.string();
  };
  auto real_state = fs::canonical(state_dir());

  struct Case {
    fs::path target;
    // No value means the write is allowed; otherwise this is the full message expected.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {state_dir() / "workspace" / "AGENTS.md", refusal(real_state / "workspace" / "AGENTS.md")},
      {state_dir() / "notes" / "a.md", refusal(real_state / "notes" / "a.md")},
      // A listed path counts before it exists; a bare name only for existing files.
      {state_dir() / "notes" / "later.md", refusal(real_state / "notes" / "later.md")},
      {state_dir() / "new-workspace" / "SOUL.md", std::nullopt},
      {state_dir() / "workspace" / "MEMORY.md", std::nullopt},
      {temp_ / "elsewhere" / "AGENTS.md", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_not_file_locked(config, locations(), c.target);
    if (c.error) {
      ASSERT_FALSE(checked) << c.target;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      // The streamed message is evaluated only when the check fails, so error() is never asked of
      // a successful result.
      EXPECT_TRUE(checked) << c.target << ": " << checked.error();
    }
  }
  // The same listed file may be written once the lock is off, though it is still on the list.
  EXPECT_TRUE(check_not_file_locked(locks_config(false, {"notes/a.md"}), locations(),
                                    state_dir() / "notes" / "a.md"));
}

}  // namespace
}  // namespace qm::commands::config
