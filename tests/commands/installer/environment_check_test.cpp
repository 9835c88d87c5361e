#include "commands/installer/environment_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/config/release/openclaw_release.h"
#include "commands/installer/installer_fixture.h"
#include "commands/process/probes.h"
#include "support/temp_home.h"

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

// Two releases side by side and `release`, a link to the one in use, run by
// a `node` that prints the version of the package.json beside the script it
// runs and notes each run. The launchers reach the release as the user's own
// programs do: a script, a version manager's shim, npm's link to the entry.
TEST(ReleaseSwitch, a_release_switched_under_its_launcher_reads_as_the_one_it_runs_now) {
  namespace fs = std::filesystem;
  struct Case {
    const char* launcher;
    // Whether the launcher leads to the release's own files, which then tell
    // an unchanged release without asking it.
    bool stamped;
    std::function<void(const test::TempHome&, const fs::path& node, const fs::path& release)>
        lay_out;
  };
  auto script = [](const fs::path& node, const fs::path& release) {
    return "#!/bin/sh\nexec '" + node.string() + "' '" + (release / "openclaw.mjs").string() +
           "' \"$@\"\n";
  };
  auto executable = [](const test::TempHome& temp, const fs::path& file, const std::string& text) {
    temp.write(file, text);
    fs::permissions(file, fs::perms::owner_all);
  };
  const Case cases[] = {
      {"a script in ~/.local/bin on the PATH", false,
       [&](const test::TempHome& temp, const fs::path& node, const fs::path& release) {
         executable(temp, temp.home / ".local/bin/openclaw", script(node, release));
       }},
      {"Volta's shim", false,
       [&](const test::TempHome& temp, const fs::path& node, const fs::path& release) {
         executable(temp, temp.home / ".volta/bin/volta-shim", script(node, release));
         fs::create_symlink("volta-shim", temp.home / ".volta/bin/openclaw");
       }},
      {"an asdf shim on the PATH", false,
       [&](const test::TempHome& temp, const fs::path& node, const fs::path& release) {
         executable(temp, temp.home / ".asdf/shims/openclaw", script(node, release));
       }},
      {"npm's link to the package's entry", true,
       [](const test::TempHome& temp, const fs::path&, const fs::path& release) {
         fs::create_directories(temp.home / ".npm-global/bin");
         fs::create_symlink(release / "openclaw.mjs", temp.home / ".npm-global/bin/openclaw");
       }},
      {"the managed install", true,
       [](const test::TempHome& temp, const fs::path& node, const fs::path& release) {
         for (const char* version : {"2026.5.7", "2026.9.6"}) {
           auto folder = release.parent_path() / "releases" / version / ".runtime/node/bin";
           fs::create_directories(folder);
           fs::create_symlink(node, folder / "node");
         }
         fs::create_symlink(release, temp.home / "openclaw");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    test::TempHome temp;
    auto runs = temp.root / "version-runs";
    auto node = temp.root / "bin" / "node";
    // It runs a script as Node runs its main module: links followed.
    executable(temp, node, R"sh(#!/bin/sh
script=$(readlink -f "$1")
case "$script" in
  *.mjs) echo run >> "$VERSION_RUNS"
         sed -n 's/.*"version":"\([^"]*\)".*/OpenClaw \1 (test)/p' "${script%/*}/package.json";;
  *) echo v24.1.0;;
esac
)sh");
    temp.env.set("VERSION_RUNS", runs.string());
    for (const char* version : {"2026.5.7", "2026.9.6"}) {
      auto folder = temp.root / "releases" / version;
      executable(temp, folder / "openclaw.mjs", "#!" + node.string() + "\n");
      temp.write(folder / "package.json",
                 std::string(R"({"name":"openclaw","version":")") + version + "\"}");
    }
    auto release = temp.root / "release";
    fs::create_directory_symlink(temp.root / "releases" / "2026.5.7", release);
    temp.env.set("PATH", (temp.home / ".local/bin").string() + ":" +
                             (temp.home / ".asdf/shims").string() + ":/usr/bin:/bin");
    c.lay_out(temp, node, release);
    auto asked = [&] {
      std::ifstream in(runs);
      int count = 0;
      for (std::string line; std::getline(in, line);) ++count;
      return count;
    };
    auto check = [&](const char* version, int runs_so_far, const char* step) {
      SCOPED_TRACE(step);
      auto expected = std::string("OpenClaw ") + version + " (test)";
      EXPECT_EQ(check_environment_status().openclaw_version, expected);
      EXPECT_EQ(asked(), runs_so_far);
      // The readers between checks take what the check read.
      EXPECT_EQ(config::installed_openclaw_version(), expected);
      EXPECT_EQ(asked(), runs_so_far);
    };
    check("2026.5.7", 1, "first check");
    // A check asks whatever its files say nothing of.
    check("2026.5.7", c.stamped ? 1 : 2, "unchanged");
    fs::remove(release);
    fs::create_directory_symlink(temp.root / "releases" / "2026.9.6", release);
    check("2026.9.6", c.stamped ? 2 : 3, "switched");
    // A new window knows the release it runs now.
    auto answers = test::run_test_host({test::host_request(1, "get_system_info")});
    EXPECT_EQ(answers.at(1)["value"]["openclaw_version"], std::string("OpenClaw 2026.9.6 (test)"));
    EXPECT_EQ(asked(), c.stamped ? 2 : 4);
  }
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
