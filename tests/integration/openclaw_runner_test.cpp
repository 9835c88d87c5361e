// The runners against the real OpenClaw laid out by setup-openclaw.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "base/json.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/installer/environment_check.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm::commands::cli {
namespace {

// A fixture that links the prepared install into a fresh home instead of copying it. Configuration
// belongs to one test, but the release tree is shared, so a test must not write below
// `home/openclaw`.
class RealOpenclaw : public ::testing::Test {
 protected:
  void SetUp() override {
    install = test::real_openclaw_install();
    // A skip here ends SetUp before `temp` is filled, and gtest then does not run the test body,
    // so the tests may use `temp` unchecked.
    if (!test::real_openclaw_present(install))
      GTEST_SKIP() << "no OpenClaw at " << install << "; run tests/integration/setup-openclaw.sh";
    temp.emplace();
    std::filesystem::create_directory_symlink(install, temp->home / "openclaw");
  }
  std::filesystem::path install;
  std::optional<test::TempHome> temp;
};

TEST_F(RealOpenclaw, the_managed_runtime_answers_its_version_and_reads_the_configuration) {
  auto version =
      text_result(run_openclaw({.args = {"--version"}, .limit = std::chrono::seconds(60)}));
  ASSERT_TRUE(version) << version.error();
  EXPECT_TRUE(version->starts_with("OpenClaw ")) << *version;

  temp->write(temp->config_path(), R"({"gateway":{"port":18790}})");
  auto port = text_result(
      run_openclaw({.args = {"config", "get", "gateway.port"}, .limit = std::chrono::seconds(60)}));
  ASSERT_TRUE(port) << port.error();
  // The printed line break is cut off: for "18790\n" the last other character is at 4, so five
  // characters stay. Output of line breaks alone gives npos + 1 = 0, an empty string that fails
  // the comparison.
  EXPECT_EQ(std::string(port->substr(0, port->find_last_not_of("\r\n") + 1)), "18790");

  // The file sets the port alone, so asking for `gateway.bind` must come back as an error that
  // names the key, not as an empty value.
  auto missing = text_result(
      run_openclaw({.args = {"config", "get", "gateway.bind"}, .limit = std::chrono::seconds(60)}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gateway.bind"), std::string::npos) << missing.error();
}

// A `~/` path of openclaw.json is the user's, not one inside the install
// folder that the next update clears.
TEST_F(RealOpenclaw, a_workspace_under_the_home_resolves_under_the_real_home) {
  temp->write(temp->config_path(), R"({"agents":{"defaults":{"workspace":"~/ws"}}})");
  auto listed = text_result(
      run_openclaw({.args = {"agents", "list", "--json"}, .limit = std::chrono::seconds(120)}));
  ASSERT_TRUE(listed) << listed.error();
  // Text printed before the list is skipped. Without a '[' find gives npos, which std::min lowers
  // to the size, so substr returns an empty string instead of throwing and the next assertion
  // shows the output.
  auto agents = parse_json(listed->substr(std::min(listed->find('['), listed->size())));
  ASSERT_TRUE(agents && agents->is_array() && !agents->empty()) << *listed;
  EXPECT_EQ((*agents)[0].value("workspace", ""), (temp->home / "ws").string()) << *listed;
}

// The user's own launcher runs the release in a folder that they switch from
// the other release to this one: a script (nothing of it shows the release,
// so every check asks) and npm's link to the package's entry (its files show
// the release).
TEST_F(RealOpenclaw, a_release_switched_under_the_launcher_reads_as_the_one_it_runs_now) {
  namespace fs = std::filesystem;
  auto other = test::real_openclaw_version() == "2026.5.7" ? "2026.9.6" : "2026.5.7";
  // For an install at X/openclaw-2026.5.7/install, two parents up is X, and the other release is
  // looked for at X/openclaw-2026.9.6/install.
  auto before =
      install.parent_path().parent_path() / ("openclaw-" + std::string(other)) / "install";
  if (!test::real_openclaw_present(before)) GTEST_SKIP() << "no OpenClaw at " << before;
  // This removes the link made by SetUp, not the install behind it, so that the launcher is what
  // leads to a release.
  fs::remove(temp->home / "openclaw");
  auto release = temp->root / "release";
  auto node = install / ".runtime" / "node" / "bin";
  // The script starts `node` by name, so a Node must be on this PATH. ~/.npm-global/bin is left
  // off it, so the second launcher has to be found without its help.
  temp->env.set("PATH",
                (temp->home / ".local/bin").string() + ":" + node.string() + ":/usr/bin:/bin");
  const std::pair<const char*, std::function<void()>> launchers[] = {
      {"a script in ~/.local/bin",
       [&] {
         // The script names the path through `release`, so moving that link changes what runs
         // while the script itself stays the same.
         auto script = temp->write(
             temp->home / ".local/bin/openclaw",
             "#!/bin/sh\nexec node '" + (release / "openclaw.mjs").string() + "' \"$@\"\n");
         fs::permissions(script, fs::perms::owner_all);
       }},
      {"npm's link to the package's entry",
       [&] {
         fs::create_directories(temp->home / ".npm-global/bin");
         fs::create_symlink(release / "openclaw.mjs", temp->home / ".npm-global/bin/openclaw");
       }},
  };
  for (const auto& [launcher, lay_out] : launchers) {
    SCOPED_TRACE(launcher);
    fs::remove(release);
    fs::create_directory_symlink(before, release);
    lay_out();
    auto first = installer::check_environment_status().openclaw_version;
    ASSERT_TRUE(first) << "no version";
    EXPECT_NE(first->find(other), std::string::npos) << *first;
    // The switch happens within one process: a version remembered from the first check would show
    // up below as the other release.
    fs::remove(release);
    fs::create_directory_symlink(install, release);
    auto now = installer::check_environment_status().openclaw_version;
    ASSERT_TRUE(now) << "no version";
    EXPECT_NE(now->find(test::real_openclaw_version()), std::string::npos) << *now;
    EXPECT_EQ(config::installed_openclaw_version(), now);
    // Both places are cleared whichever was used, so the next round finds its own launcher alone;
    // removing a path that does not exist is no error.
    fs::remove(temp->home / ".local/bin/openclaw");
    fs::remove(temp->home / ".npm-global/bin/openclaw");
  }
}

}  // namespace
}  // namespace qm::commands::cli
