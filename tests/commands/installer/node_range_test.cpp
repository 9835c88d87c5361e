// Node versions against the `engines.node` ranges of OpenClaw packages.
#include <gtest/gtest.h>

#include "commands/installer/environment_check.h"
#include "commands/installer/installer_fixture.h"
#include "commands/installer/node_range.h"

namespace qm::commands::installer {
namespace {

TEST(NodeRange, versions_are_judged_by_the_range) {
  struct Case {
    std::string version;
    std::string range;
    // Empty means the version or the range could not be read, which is a different answer from
    // false.
    std::optional<bool> in;
  };
  // Two separate spans: 24.16.0 up to but not including 25, and 26.1.0 upwards. 25.0.0 and 26.0.5
  // fall into the gap between them.
  const std::string newest = ">=24.16.0 <25 || >=26.1.0";
  // "^24.0.0" ends before 25.0.0 and "~24.3" before 24.4.0. The upper end of "22 - 24" covers the
  // whole of major 24, so 24.9.9 is in and 25.0.0 is out.
  const Case cases[] = {
      {"v24.24.0", newest, true},
      {"v24.15.9", newest, false},
      {"v25.0.0", newest, false},
      {"v26.0.5", newest, false},
      {"v26.1.0", newest, true},
      {"v22.14.0", ">=22.14.0", true},
      {"v22.13.1", ">=22.14.0", false},
      {"v24.1.0", "^24.0.0", true},
      {"v25.0.0", "^24.0.0", false},
      {"v24.3.9", "~24.3", true},
      {"v24.4.0", "~24.3", false},
      {"v24.9.9", "24.x", true},
      {"v24.9.9", "22 - 24", true},
      {"v25.0.0", "22 - 24", false},
      {"v24.0.0", ">= 24", true},
      {"v24.0.0", "", true},
      {"v24.0.0", ">=banana", std::nullopt},
      {"24", ">=22", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(node_version_in_range(c.version, c.range), c.in) << c.version << " " << c.range;
}

TEST(NodeRange, the_package_range_narrows_the_version_check) {
  const std::optional<std::string> newest = ">=24.16.0 <25 || >=26.1.0";
  EXPECT_TRUE(node_version_ok_for("v24.24.0", newest));
  EXPECT_FALSE(node_version_ok_for("v22.20.0", newest));
  EXPECT_TRUE(node_version_ok_for("v22.20.0", std::nullopt));
  // 20.0.0 satisfies ">=18" and is still refused: a package range can tighten the built-in minimum
  // but not loosen it.
  EXPECT_FALSE(node_version_ok_for("v20.0.0", std::optional<std::string>(">=18")));
  // A range that cannot be read falls back to the built-in rule instead of blocking the runtime.
  EXPECT_TRUE(node_version_ok_for("v24.0.0", std::optional<std::string>("not a range")));
  EXPECT_FALSE(node_version_ok_for(std::nullopt, newest));
}

class InstalledPackageRange : public InstallerTest {};

TEST_F(InstalledPackageRange, the_managed_node_is_checked_against_the_installed_package) {
  env().set("PATH", "/usr/bin:/bin");
  auto node = temp_home().write(home() / "openclaw" / ".runtime" / "node" / "bin" / "node",
                                "#!/bin/sh\necho v22.20.0\n");
  // The check runs this script to learn the version, so it needs the execute bit.
  std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  EXPECT_TRUE(check_environment_status().node_version_ok);

  temp_home().write(home() / "openclaw" / "package.json",
                    R"({"name":"openclaw","engines":{"node":">=24.16.0 <25 || >=26.1.0"}})");
  EXPECT_EQ(installed_openclaw_node_range(), ">=24.16.0 <25 || >=26.1.0");
  // The node has not changed: 22.20.0 passes the built-in rule but lies below the package's
  // 24.16.0.
  EXPECT_FALSE(check_environment_status().node_version_ok);
}

}  // namespace
}  // namespace qm::commands::installer
