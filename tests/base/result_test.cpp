// Propagating errors with the failed step named before them.
#include "base/result.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

Result<int> number(bool good) {
  if (good) return 7;
  return fail("Permission denied (os error 13)");
}

// Status has no value to hand on, so together with number() both uses of the macro are covered: as
// an expression and as a bare statement.
Status step(bool good) {
  if (good) return ok();
  return fail("No such file or directory (os error 2)");
}

TEST(TryContext, a_failure_reads_context_colon_error_and_a_success_passes_its_value) {
  int formed = 0;
  auto context = [&] {
    ++formed;
    return "temp";
  };
  // On success the macro yields 7 and the lambda goes on to 14. On failure it returns from the
  // lambda, so the multiplication is not reached.
  auto twice = [&](bool good) -> Result<int> {
    auto value = QM_TRY_CONTEXT(number(good), "创建临时目录失败 ({})", context());
    return value * 2;
  };
  EXPECT_EQ(twice(true), 14);
  // The context is formed only for a failure.
  EXPECT_EQ(formed, 0);
  EXPECT_EQ(twice(false).error(), "创建临时目录失败 (temp): Permission denied (os error 13)");
  EXPECT_EQ(formed, 1);

  auto run = [](bool good) -> Status {
    QM_TRY_CONTEXT(step(good), "创建 Node 目录失败");
    return ok();
  };
  EXPECT_TRUE(run(true));
  EXPECT_EQ(run(false).error(), "创建 Node 目录失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qm
