/*
 * Checks opening a folder through the desktop's opener, using a fake `xdg-open` script in a
 * temporary home. The fixture builds the script and puts its folder first on PATH, so the calls
 * under test start it instead of a real one. Each test then compares two things: the value or
 * error text returned, and the call log the script wrote beside itself. An empty log shows that a
 * path was refused before any process started.
 */
#include "commands/system/folder_opener.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands::system {
namespace {

// A stand-in system opener on PATH: records each call's arguments, one line
// per call with every argument in brackets, and ends with the code in
// `opener-exit` (0 without it). Nothing is ever opened for real.
class FolderOpener : public ::testing::Test {
 protected:
  FolderOpener() {
    auto bin = home_.root / "bin";
    auto opener = home_.write(bin / "xdg-open",
                              "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "printf '[%s]' \"$@\" >> \"$dir/calls\"\n"
                              "echo >> \"$dir/calls\"\n"
                              "[ -f \"$dir/opener-exit\" ] && exit $(cat \"$dir/opener-exit\")\n"
                              "exit 0\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The fake's folder comes first so that it wins over an installed opener. The system folders
    // stay because the script itself needs `dirname` and `cat`.
    home_.env.set("PATH", bin.string() + ":/usr/bin:/bin");
    // The space in the name matters: a path split on its way to the opener would be logged as two
    // bracketed arguments instead of one.
    folder_ = home_.root / "a folder";
    std::filesystem::create_directories(folder_);
  }

  // The script creates the log on its first call, so a missing file means no call and reads as "".
  std::string calls() const {
    auto file = home_.root / "bin" / "calls";
    return std::filesystem::exists(file) ? test::read_text(file) : "";
  }

  test::TempHome home_;
  std::filesystem::path folder_;
};

TEST_F(FolderOpener, an_existing_absolute_folder_goes_to_the_opener_as_one_argument) {
  EXPECT_EQ(open_directory(folder_.string()).value(), folder_.string());
  EXPECT_EQ(calls(), "[" + folder_.string() + "]\n");
}

TEST_F(FolderOpener, open_config_dir_opens_and_answers_the_state_folder) {
  EXPECT_EQ(open_config_dir().value(), home_.state.string());
  EXPECT_EQ(calls(), "[" + home_.state.string() + "]\n");
}

TEST_F(FolderOpener, blank_relative_missing_or_non_folder_paths_are_refused_before_any_start) {
  auto file = home_.write(home_.root / "file.txt", "x");
  // Paths are not trimmed before the absolute check: " /x" is refused as relative, and its error
  // shows two spaces, one after the colon and one from the path.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "目录路径不能为空"},
      {" \t ", "目录路径不能为空"},
      {"a folder", "目录路径必须是绝对路径: a folder"},
      {"-a", "目录路径必须是绝对路径: -a"},
      {" " + folder_.string(), "目录路径必须是绝对路径:  " + folder_.string()},
      {(home_.root / "gone").string(), "目录不存在: " + (home_.root / "gone").string()},
      {file.string(), "目录不存在: " + file.string()},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(open_directory(path).error(), error) << path;
  EXPECT_EQ(open_in_file_manager(" ").error(), "目录路径不能为空");
  EXPECT_EQ(calls(), "");
}

TEST_F(FolderOpener, a_failing_or_missing_opener_is_the_error_text) {
  home_.write(home_.root / "bin" / "opener-exit", "1\n");
  EXPECT_EQ(open_directory(folder_.string()).error(), "打开目录失败，退出码: 1");
  EXPECT_EQ(open_config_dir().error(), "打开目录失败，退出码: 1");

  // This folder is never created, so no opener can be found. The error then has the form without
  // an exit code, and only its prefix is compared.
  home_.env.set("PATH", (home_.root / "empty").string());
  auto missing = open_directory(folder_.string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("打开目录失败: ")) << missing.error();
}

}  // namespace
}  // namespace qm::commands::system
