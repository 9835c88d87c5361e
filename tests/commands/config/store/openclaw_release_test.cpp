// The installed release's version, learned once per release and kept across starts.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/config/store/openclaw_release.h"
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
  // The second call found its stamp unchanged and was answered from the kept entry, without
  // calling ask.
  EXPECT_EQ(asked, 1);
  // Another program's entry beside it leaves this one alone.
  EXPECT_EQ(
      kept_program_version("other", "stamp-o", [] { return std::optional<std::string>("o"); }),
      "o");
  answer = "v2";
  // A new stamp makes the kept v1 stale: ask runs once more, and v2 is then kept under stamp-b.
  EXPECT_EQ(kept_program_version("tool", "stamp-b", ask), "v2");
  EXPECT_EQ(kept_program_version("tool", "stamp-b", ask), "v2");
  EXPECT_EQ(asked, 2);
  // A program that could not answer is asked again the next time.
  for (auto failed : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Neither a missing nor an empty answer is kept, so both rounds ask under the same stamp,
    // which takes the count from 2 to 4.
    answer = failed;
    EXPECT_EQ(kept_program_version("tool", "stamp-c", ask), failed);
  }
  EXPECT_EQ(asked, 4);
  // ask would answer an empty text by now, so "o" can only come from the entry kept earlier.
  EXPECT_EQ(kept_program_version("other", "stamp-o", ask), "o");
  EXPECT_EQ(asked, 4);
}

TEST(OpenClawRelease, a_new_window_knows_the_unchanged_release_and_asks_an_updated_one) {
  test::TempHome temp;
  test::use_release(temp, "2026.1.60", Json::object());
  auto runs = [&] { return temp.records().size(); };
  // Each call is a new run of the test host, so an answer that costs no further program run has to
  // come from what an earlier run kept.
  auto system_info = [] {
    auto answers = test::run_test_host({test::host_request(1, "get_system_info")});
    return answers.at(1)["value"];
  };
  auto first = system_info();
  EXPECT_EQ(first["openclaw_version"], "OpenClaw 2026.1.60 (test)");
  EXPECT_TRUE(first["openclaw_installed"]);
  auto after_first = runs();
  // Without this check, the equal counts below would also hold if the program were never run at
  // all.
  EXPECT_GT(after_first, 0u);
  EXPECT_EQ(system_info(), first);
  EXPECT_EQ(runs(), after_first);
  // An update replaces the release's files.
  temp.write(temp.home / "openclaw" / "openclaw.mjs", "// entry of the update\n");
  // The program now answers 2026.1.61, so seeing 2026.1.60 below would mean that the kept version
  // outlived the update.
  test::use_release(temp, "2026.1.61", Json::object());
  EXPECT_EQ(system_info()["openclaw_version"], "OpenClaw 2026.1.61 (test)");
  // Asked directly in the test's own process this time, it must agree with what the host answered.
  EXPECT_EQ(installed_openclaw_version(), "OpenClaw 2026.1.61 (test)");
}

}  // namespace
}  // namespace qm::commands::config
