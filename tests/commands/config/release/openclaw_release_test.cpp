// The installed release's version, learned once per release and kept across starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/config/release/openclaw_release.h"
#include "support/bounded_wait.h"
#include "support/fake_release.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

TEST(OpenClawRelease, a_kept_version_holds_while_its_stamp_does) {
  test::TempHome temp;
  int asked = 0;
  std::optional<std::string> answer = "v1";
  auto ask = [&]() -> std::optional<std::string> {
    ++asked;
    return answer;
  };
  EXPECT_EQ(kept_program_version("tool", "stamp-a", ask), "v1");
  EXPECT_EQ(kept_program_version("tool", "stamp-a", ask), "v1");
  EXPECT_EQ(asked, 1);
  // Another program's entry beside it leaves this one alone.
  EXPECT_EQ(
      kept_program_version("other", "stamp-o", [] { return std::optional<std::string>("o"); }),
      "o");
  answer = "v2";
  EXPECT_EQ(kept_program_version("tool", "stamp-b", ask), "v2");
  EXPECT_EQ(kept_program_version("tool", "stamp-b", ask), "v2");
  EXPECT_EQ(asked, 2);
  // A program that could not answer is asked again the next time.
  for (auto failed : {std::optional<std::string>(), std::optional<std::string>("")}) {
    answer = failed;
    EXPECT_EQ(kept_program_version("tool", "stamp-c", ask), failed);
  }
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(kept_program_version("other", "stamp-o", ask), "o");
  EXPECT_EQ(asked, 4);
}

// What is put in place of the kept versions (a FIFO, a link, a file far
// larger than a few versions) is none: the program is asked, and its answer
// kept as a file of the manager's own in that place.
TEST(OpenClawRelease, an_odd_versions_file_counts_as_none) {
  namespace fs = std::filesystem;
  const std::string planted = R"({"tool":{"stamp":"stamp-a","version":"planted"}})";
  struct Case {
    const char* what;
    std::function<void(const fs::path& kept, const fs::path& outside)> plant;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& kept, const fs::path&) { ::mkfifo(kept.c_str(), 0600); }},
      {"a link to /dev/zero",
       [](const fs::path& kept, const fs::path&) { fs::create_symlink("/dev/zero", kept); }},
      {"a link to a file elsewhere",
       [&](const fs::path& kept, const fs::path& outside) {
         std::ofstream(outside) << planted;
         fs::create_symlink(outside, kept);
       }},
      {"a file far larger than a few versions",
       [&](const fs::path& kept, const fs::path&) {
         std::ofstream(kept) << planted.substr(0, planted.size() - 1) << R"(,"padding":")"
                             << std::string(1 << 20, ' ') << "\"}";
       }},
  };
  for (const auto& c : cases) {
    test::TempHome temp;
    auto kept = temp.state / "cache" / "program-versions.json";
    auto outside = temp.root / "outside.json";
    fs::create_directories(kept.parent_path());
    c.plant(kept, outside);
    int asked = 0;
    auto version = test::without_waiting_on({kept}, [&] {
      return kept_program_version("tool", "stamp-a", [&] {
        ++asked;
        return std::optional<std::string>("v1");
      });
    });
    EXPECT_EQ(version, "v1") << c.what;
    EXPECT_EQ(asked, 1) << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept))) << c.what;
    EXPECT_EQ(test::read_json(kept)["tool"]["version"], "v1") << c.what;
    if (fs::exists(outside)) {
      EXPECT_EQ(test::read_text(outside), planted) << c.what;
    }
  }
}

TEST(OpenClawRelease, a_new_window_knows_the_unchanged_release_and_asks_an_updated_one) {
  test::TempHome temp;
  test::use_release(temp, "2026.1.60", Json::object());
  auto runs = [&] { return temp.records().size(); };
  auto system_info = [] {
    auto answers = test::run_test_host({test::host_request(1, "get_system_info")});
    return answers.at(1)["value"];
  };
  auto first = system_info();
  EXPECT_EQ(first["openclaw_version"], "OpenClaw 2026.1.60 (test)");
  EXPECT_TRUE(first["openclaw_installed"]);
  auto after_first = runs();
  EXPECT_GT(after_first, 0u);
  EXPECT_EQ(system_info(), first);
  EXPECT_EQ(runs(), after_first);
  // An update replaces the release's files.
  temp.write(temp.home / "openclaw" / "openclaw.mjs", "// entry of the update\n");
  test::use_release(temp, "2026.1.61", Json::object());
  EXPECT_EQ(system_info()["openclaw_version"], "OpenClaw 2026.1.61 (test)");
  EXPECT_EQ(installed_openclaw_version(), "OpenClaw 2026.1.61 (test)");
}

}  // namespace
}  // namespace qm::commands::config
