// The pause after a check of the release ran out: held against checks of
// the same release only, and ended by the answer of a check that started
// after the one that ran out, never by an older one.
#include "commands/config/release/unanswered_checks.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

using std::chrono::seconds;

// A check taken a moment after the one before it: the pause goes by which
// started first.
ReleaseCheckRun started_later() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ReleaseCheckRun();
}

TEST(UnansweredChecks, only_a_later_answer_ends_the_pause_of_the_same_release) {
  {
    test::TempHome temp;
    ReleaseCheckRun older;
    auto hung = started_later();
    auto later = started_later();
    hung.ran_out(seconds(60));
    auto pause = unanswered_release();
    ASSERT_TRUE(pause.has_value());
    EXPECT_EQ(unanswered_release_text(*pause),
              "OpenClaw 未在 60 秒内给出结果，10 分钟内不再等待它校验配置");
    older.answered();
    EXPECT_TRUE(unanswered_release().has_value());
    later.answered();
    EXPECT_FALSE(unanswered_release().has_value());

    // A check that ran out after a later one answered says nothing of the release now.
    ReleaseCheckRun slow;
    auto quick = started_later();
    quick.answered();
    slow.ran_out(seconds(60));
    EXPECT_FALSE(unanswered_release().has_value());
    ReleaseCheckRun().ran_out(seconds(60));
    EXPECT_TRUE(unanswered_release().has_value());
  }
  // Another state folder and configuration file: another release.
  test::TempHome other;
  EXPECT_FALSE(unanswered_release().has_value());
}

}  // namespace
}  // namespace qm::commands::config
