#include "commands/installer/environment_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/installer/installer_fixture.h"
#include "commands/process/probes.h"

namespace qm::commands::installer {
namespace {

class EnvironmentCheck : public InstallerTest {
 protected:
  EnvironmentCheck() {
    // Nothing of this machine's own OpenClaw may be found.
    env().set("PATH", "/usr/bin:/bin");
  }

  // Puts a managed `node` that runs `script` (a shell script body).
  void install_node(const std::string& script) {
    auto node = temp_home().write(home() / "openclaw" / ".runtime" / "node" / "bin" / "node",
                                  "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  }
};

TEST_F(EnvironmentCheck, an_empty_home_has_nothing_installed) {
  auto status = check_environment();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(answer_text(*status),
            R"({"node_installed":false,"node_version":null,"node_version_ok":false,)"
            R"("openclaw_installed":false,"openclaw_version":null,"config_dir_exists":false,)"
            R"("ready":false,"os":"linux"})");
  EXPECT_EQ(process::check_openclaw_installed(), false);
}

TEST_F(EnvironmentCheck,
       managed_node_printing_v22_passes_and_a_failing_one_counts_as_present_only) {
  install_node("echo v22.14.0");
  std::filesystem::create_directories(state());
  auto status = check_environment_status();
  EXPECT_TRUE(status.node_installed);
  EXPECT_EQ(status.node_version, "v22.14.0");
  EXPECT_TRUE(status.node_version_ok);
  EXPECT_TRUE(status.config_dir_exists);
  EXPECT_FALSE(status.ready);  // no OpenClaw yet

  install_node("echo broken >&2; exit 3");
  status = check_environment_status();
  EXPECT_TRUE(status.node_installed);
  EXPECT_EQ(status.node_version, std::nullopt);
  EXPECT_FALSE(status.node_version_ok);
}

TEST_F(EnvironmentCheck, openclaw_that_answers_an_empty_version_is_installed_and_ready_with_node) {
  // The managed form runs `node openclaw.mjs --version`: that run prints nothing.
  install_node(R"(case "$1" in *.mjs) exit 0;; esac; echo v24.1.0)");
  temp_home().write(home() / "openclaw" / "openclaw.mjs", "");
  auto status = check_environment_status();
  EXPECT_EQ(status.openclaw_version, "");
  EXPECT_TRUE(status.openclaw_installed);
  EXPECT_TRUE(status.ready);
  EXPECT_FALSE(status.config_dir_exists);
  EXPECT_EQ(process::check_openclaw_installed(), true);
}

TEST_F(EnvironmentCheck, the_release_is_asked_once_while_its_files_stay_as_they_were) {
  // The managed `node` notes each `openclaw --version` and fails it for an
  // entry script that says it is broken.
  auto runs = temp_home().root / "version-runs";
  install_node("case \"$1\" in *.mjs) echo run >> '" + runs.string() +
               "'; grep -q broken \"$1\" && exit 1; echo 'OpenClaw 2026.9.6 (test)';; "
               "*) echo v24.1.0;; esac");
  auto entry = home() / "openclaw" / "openclaw.mjs";
  temp_home().write(entry, "// entry\n");
  auto asked = [&] {
    std::ifstream in(runs);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  };
  auto check = [&](bool ready, int runs_so_far, const char* step) {
    SCOPED_TRACE(step);
    auto status = check_environment_status();
    EXPECT_EQ(status.ready, ready);
    EXPECT_EQ(status.openclaw_version,
              ready ? std::optional<std::string>("OpenClaw 2026.9.6 (test)") : std::nullopt);
    EXPECT_EQ(asked(), runs_so_far);
  };
  check(true, 1, "first");
  check(true, 1, "unchanged");
  check(true, 1, "unchanged again");

  // Replaced by a rename: another file of the same size and time.
  auto stale = std::filesystem::last_write_time(entry);
  temp_home().write(home() / "openclaw" / "entry.new", "// entry\n");
  std::filesystem::last_write_time(home() / "openclaw" / "entry.new", stale);
  std::filesystem::rename(home() / "openclaw" / "entry.new", entry);
  check(true, 2, "entry replaced");

  // A broken install never reads as ready, and a failed answer is not kept.
  temp_home().write(entry, "// broken\n");
  check(false, 3, "entry broken");
  check(false, 4, "still broken");
  temp_home().write(entry, "// entry again\n");
  check(true, 5, "entry mended");
  temp_home().write(home() / "openclaw" / "package.json", R"({"name":"openclaw"})");
  check(true, 6, "package.json written");
  install_node("case \"$1\" in *.mjs) echo run >> '" + runs.string() +
               "'; echo 'OpenClaw 2026.9.6 (test)';; *) echo v24.2.0;; esac");
  check(true, 7, "node replaced");
  std::filesystem::remove(entry);
  check(false, 7, "entry removed");
}

TEST(NodeVersion, major_twenty_two_or_more_is_supported) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases{
      {std::nullopt, false}, {"v21.9.0", false}, {"20.0.0", false}, {"v22.0.0", true},
      {"22", true},          {"v+23.1", true},   {"vvv24.0", true}, {"V22.1.0", false},
      {"v.22", false},       {"v-22", false},    {"v++22", false},  {"v99999999999.0", false},
      {"", false},
  };
  for (const auto& [version, supported] : cases)
    EXPECT_EQ(node_version_supported(version), supported) << version.value_or("(none)");
}

}  // namespace
}  // namespace qm::commands::installer
