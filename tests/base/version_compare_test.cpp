/*
 * Checks how compare_versions orders two texts, each reduced to its first dotted number, with the
 * result telling how the second stands to the first.
 */
#include "base/version_compare.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(VersionCompare, the_first_dotted_number_counts_position_by_position) {
  using enum VersionOrder;
  struct Case {
    std::string first;
    std::string second;
    VersionOrder order;
  };
  // Parts compare as numbers, so 10 is above 9, and a missing part counts as 0. The 7 in "build 7
  // of" has no dot and is passed over.
  const std::vector<Case> cases{
      {"2026.3.1", "2026.3.2", kSecondNewer},
      {"2026.3.10", "2026.3.9", kSecondOlder},
      {"2026.3", "2026.3.0", kEqual},
      {" v0.0.21 ", "0.0.21", kEqual},
      {"OpenClaw 2026.3.1 (a1b2c3)", "2026.3.1", kEqual},
      {"build 7 of 1.2.3-beta.4", "1.2.3", kEqual},
      {"1.99999999999.2", "1.2", kEqual},  // a part beyond 32 bits is skipped
      {"1..2", "1.2", kEqual},
      {"nightly", "0.0.21", kNotComparable},
      {"0.0.21", "", kNotComparable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_versions(c.first, c.second), c.order) << c.first << " | " << c.second;
}

}  // namespace
}  // namespace qm
