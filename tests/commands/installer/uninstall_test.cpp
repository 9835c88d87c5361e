/*
 * Runs uninstall_openclaw against a temporary home folder and checks what is removed, what is kept
 * and which text comes back. The fixture puts fakes for npm and systemctl in place, and lay_out()
 * builds an installation for the tests that need a full one. After the call a test looks at the
 * file tree, the npm call log and the recorded gateway commands. Runs that get past the
 * preconditions share one check of the stop and unregister steps. Runs refused earlier must leave
 * the launcher, the data and the records as they were.
 */
#include "commands/installer/uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/args.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_fixture.h"
#include "commands/installer/launcher.h"
#include "platform/folder_removal.h"
#include "support/fake_systemctl.h"
#include "support/reserved_port.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

// The unknown key "x" is passed over, while a camelCase key counts as unknown too, so its field is
// reported missing. In the third input neither name matches, and the error names the first field,
// remove_node_runtime. A string is not converted to a boolean.
TEST(UninstallOptionsArgument, keys_are_snake_case_and_both_required) {
  auto read = [](const char* text) {
    return ArgDecoder<UninstallOptions>::decode(Json::parse(text));
  };
  auto both = read(R"({"remove_node_runtime": true, "remove_config_data": false, "x": 1})");
  ASSERT_TRUE(both.has_value()) << both.error();
  EXPECT_TRUE(both->remove_node_runtime);
  EXPECT_FALSE(both->remove_config_data);
  EXPECT_EQ(read(R"({"removeNodeRuntime": true, "removeConfigData": true})").error(),
            "missing field `remove_node_runtime`");
  EXPECT_EQ(read(R"({"remove_node_runtime": true, "remove_config_data": "yes"})").error(),
            "invalid type: string \"yes\", expected a boolean");
}

class Uninstall : public InstallerTest {
 protected:
  // Both members are built before this body runs, so port_.port() already has its value when the
  // config is written below.
  Uninstall() : systemctl_(temp() / "systemctl-bin", env()) {
    // npm as a recorder first in PATH: the machine's own global packages stay.
    auto npm = temp_home().write(temp() / "npm-bin" / "npm",
                                 "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\n");
    // Without the execute bit the PATH search would pass over this recorder and could reach a real
    // npm further along.
    fs::permissions(npm, fs::perms::owner_all);
    // The old PATH stays behind the fake because the recorder script itself needs dirname from the
    // system.
    env().set("PATH", (temp() / "npm-bin").string() + ":" + std::getenv("PATH"));
    temp_home().use_scenario({{"rules", Json::array()}});
    auto timings = installer_timings();
    // Cuts the pause after the gateway stop to a millisecond, so the tests don't sit through it.
    timings.after_gateway_stop = std::chrono::milliseconds(1);
    set_installer_timings(timings);
    // The gateway stop looks only at a port of this test's own.
    temp_home().write(temp_home().config_path(),
                      Json{{"gateway", {{"port", port_.port()}}}}.dump());
  }

  fs::path install() const { return home() / "openclaw"; }
  fs::path launcher() const { return home() / ".local" / "bin" / "openclaw"; }
  fs::path unit_file() const {
    return home() / ".config" / "systemd" / "user" / "OpenClawGateway.service";
  }
  fs::path outside() const { return temp() / "outside"; }

  // A deployed OpenClaw with its launcher, PATH file, leftover service, data,
  // and a link in the install folder to a folder outside it.
  void lay_out() {
    // The order matters in one place: the outside folder is written before the link to it is made.
    // A removal that followed the link instead of unlinking it would take keep.txt, which
    // expect_stopped_and_unregistered() reads afterwards.
    temp_home().install_managed_fake();
    temp_home().write(install() / "dist" / "index.js", "dist");
    temp_home().write(install() / "node_modules" / "dep" / "index.js", "dep");
    temp_home().write(install() / "package.json", "{}");
    temp_home().write(outside() / "keep.txt", "keep");
    fs::create_directory_symlink(outside(), install() / "linked");
    temp_home().write(launcher(), std::string(launcher_script()));
    temp_home().write(user_path_file(), "PATH=" + launcher().parent_path().string() + ":$PATH\n");
    temp_home().write(state() / "agents" / "main" / "agent.json", "{}");
    systemctl_.install_unit("active", unit_file());
  }

  // Names directly inside the install folder, hidden ones included. The iterator throws if the
  // folder is gone, so call this only where the folder is expected to remain.
  std::set<std::string> install_entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(install()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The recorder appends one line of arguments per call, so the text shows both how often npm ran
  // and with what.
  std::string npm_calls() const { return test::read_text(temp() / "npm-bin" / "calls"); }

  // Steps every uninstall takes before its removals.
  void expect_stopped_and_unregistered() {
    // symlink_status looks at the entry itself, so a launcher left behind as a dangling link would
    // still be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(launcher())));
    EXPECT_FALSE(fs::exists(unit_file()));
    // Comparing the whole text demands exactly one npm call; a second one would add a line and
    // fail here.
    EXPECT_EQ(npm_calls(),
              "uninstall -g --prefix " + (home() / ".npm-global").string() + " openclaw\n");
    // The stop may be recorded more than once, so this asks for at least one record whose full
    // argument list is "gateway stop".
    std::size_t stops = 0;
    for (const auto& record : temp_home().records())
      stops += record["argv"] == Json::array({"gateway", "stop"}) ? 1 : 0;
    EXPECT_GE(stops, 1u);
    // Only the installer's own folder and what it holds go.
    EXPECT_EQ(test::read_text(outside() / "keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(user_path_file()));
  }

  test::FakeSystemctl systemctl_;
  test::ReservedPort port_;
};

TEST_F(Uninstall, neither_option_keeps_only_the_runtime_and_the_data) {
  lay_out();
  auto result = uninstall_openclaw({.remove_node_runtime = false, .remove_config_data = false});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->message,
            "OpenClaw Core 已卸载，内置 Node Runtime 已保留，~/.openclaw 数据已保留");
  EXPECT_EQ(result->error, std::nullopt);

  // Equality with a single name also proves that dist, node_modules, package.json and the "linked"
  // entry are gone.
  EXPECT_EQ(install_entries(), std::set<std::string>{".runtime"});
  EXPECT_TRUE(fs::exists(fs::symlink_status(install() / ".runtime" / "node" / "bin" / "node")));
  EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));
  expect_stopped_and_unregistered();
}

TEST_F(Uninstall, both_options_remove_the_install_folder_and_the_state_folder) {
  lay_out();
  auto result = uninstall_openclaw({.remove_node_runtime = true, .remove_config_data = true});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->message,
            "OpenClaw Core 已卸载，内置 Node Runtime 已删除，如系统已单独安装 Node.js，node "
            "命令仍可能可用，~/.openclaw 数据已清空");
  EXPECT_FALSE(fs::exists(install()));
  EXPECT_FALSE(fs::exists(state()));
  expect_stopped_and_unregistered();
}

// lay_out() is left out on purpose: with both removals asked for and no installation laid out, the
// uninstall must still report success and not fail over absent files.
TEST_F(Uninstall, nothing_installed_succeeds) {
  auto result = uninstall_openclaw({.remove_node_runtime = true, .remove_config_data = true});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_FALSE(fs::exists(install()));
}

TEST_F(Uninstall, while_another_installer_operation_runs_nothing_is_touched) {
  lay_out();
  // The claim is kept in a local so that it is still held while the uninstall below tries to take
  // its own.
  auto running = claim_installer_operation();
  ASSERT_TRUE(running.has_value());
  auto result = uninstall_openclaw({.remove_node_runtime = true, .remove_config_data = true});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kInstallerBusyText);
  EXPECT_TRUE(fs::exists(launcher()));
  EXPECT_TRUE(fs::exists(install() / "dist" / "index.js"));
  // Empty records show that not even the gateway stop was sent, so the busy check comes before the
  // first step.
  EXPECT_TRUE(temp_home().records().empty());
}

TEST_F(Uninstall, folder_that_cannot_be_removed_rejects_after_the_earlier_steps) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes from read-only folders";
  lay_out();
  // Deleting a file needs write permission on its folder, so index.js can't be unlinked from dist
  // while the folder is read and execute only. Root is exempt from that rule, hence the skip
  // above.
  fs::permissions(install() / "dist", fs::perms::owner_read | fs::perms::owner_exec);
  auto result = uninstall_openclaw({.remove_node_runtime = false, .remove_config_data = true});
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // a folder the clean-up can't empty.
  fs::permissions(install() / "dist", fs::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("；兼容清理也失败："), std::string::npos) << result.error();
  // Data removal was asked for, yet the data is still there: the failed install folder ends the
  // run before the state folder is touched. The stop and unregister steps had already been done,
  // as the next check shows.
  EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));
  expect_stopped_and_unregistered();
}

TEST_F(Uninstall, a_linked_install_folder_is_refused_before_anything_and_its_target_is_kept) {
  // The install moved to another folder (with a file of the user's there),
  // and the install folder linked to the home itself.
  auto moved = temp() / "moved";
  temp_home().write(moved / "openclaw.mjs", "// entry\n");
  temp_home().write(moved / ".runtime" / "node" / "bin" / "node", "node");
  temp_home().write(moved / "canary.txt", "canary");
  temp_home().write(home() / "notes.txt", "mine");
  temp_home().write(state() / "agents" / "main" / "agent.json", "{}");
  temp_home().write(launcher(), std::string(launcher_script()));
  // Two targets with two runtime and two data choices give eight runs over one set of files. That
  // works only because each run must leave everything as it was, so a single wrong removal also
  // shows in later rounds.
  for (const auto& target : {moved, home()}) {
    // fs::remove takes away the link and not its target, and does nothing in the first round if no
    // entry is there yet.
    fs::remove(install());
    fs::create_directory_symlink(target, install());
    for (bool runtime : {false, true}) {
      for (bool data : {false, true}) {
        SCOPED_TRACE(target.string() + (runtime ? " runtime" : "") + (data ? " data" : ""));
        auto result =
            uninstall_openclaw({.remove_node_runtime = runtime, .remove_config_data = data});
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with("安装目录是一个链接")) << result.error();
        EXPECT_TRUE(fs::is_symlink(install()));
        EXPECT_EQ(test::read_text(moved / "canary.txt"), "canary");
        EXPECT_TRUE(fs::exists(moved / ".runtime" / "node" / "bin" / "node"));
        EXPECT_EQ(test::read_text(home() / "notes.txt"), "mine");
        EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));
        EXPECT_TRUE(fs::exists(launcher()));
        EXPECT_TRUE(temp_home().records().empty());
      }
    }
  }
}

TEST_F(Uninstall, a_mount_in_the_state_folder_is_left_where_it_was_and_named) {
  lay_out();
  auto mount = state() / "workspace" / "mnt";
  temp_home().write(mount / "disk.txt", "disk");
  // Makes any folder named "mnt" report a device number one higher than its real one, so the
  // removal sees a file system boundary without a real mount, which would need privileges.
  platform::set_removal_device_probe_for_tests([](const fs::path& folder, std::uint64_t& device) {
    if (folder.filename() == "mnt") device += 1;
  });
  auto result = uninstall_openclaw({.remove_node_runtime = true, .remove_config_data = true});
  // Reset right after the call, before an ASSERT can return, so that later tests don't inherit the
  // altered device numbers.
  platform::set_removal_device_probe_for_tests({});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string(platform::kMountsKeptText) + mount.string());
  EXPECT_EQ(test::read_text(mount / "disk.txt"), "disk");
  // The error doesn't mean that nothing was removed: agents, a sibling of the folder holding the
  // mount, and the install folder are gone. Only the path down to the mount has to stay.
  EXPECT_FALSE(fs::exists(state() / "agents"));
  EXPECT_FALSE(fs::exists(install()));
}

// Another user took the private temporary folder's name first.
void squat(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  }
}

TEST_F(Uninstall, a_squatted_temporary_folder_is_replaced_by_the_users_own) {
  lay_out();
  squat(private_temp());
  auto result = uninstall_openclaw({.remove_node_runtime = true, .remove_config_data = true});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_FALSE(fs::exists(install()));
  EXPECT_FALSE(fs::exists(state()));
  // The squatted folder must stay empty, which shows that nothing was left in it; the folder
  // checked next, under the home's cache, is used instead.
  EXPECT_TRUE(fs::is_empty(private_temp()));
  auto own = home() / ".cache" / ("quenlow-manager-" + std::to_string(::getuid()));
  struct stat st;
  // lstat doesn't follow links, so a link at this place would report its own mode and fail the
  // 0700 check. The mask leaves only the permission bits, without the file type.
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  expect_stopped_and_unregistered();
}

// With the first choice squatted and .cache a plain file, no folder can be created below it and
// both places for temporary data are lost. The uninstall must find this out before it stops the
// gateway, so the launcher, the unit, both folders and the empty records are all checked.
TEST_F(Uninstall, a_precondition_that_fails_stops_it_before_the_first_step) {
  lay_out();
  squat(private_temp());
  // The fallback's place taken as well: a file where the cache folder goes.
  temp_home().write(home() / ".cache", "not a folder");
  auto result = uninstall_openclaw({.remove_node_runtime = false, .remove_config_data = true});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("创建卸载临时目录失败: ")) << result.error();
  EXPECT_TRUE(fs::exists(launcher()));
  EXPECT_TRUE(fs::exists(unit_file()));
  EXPECT_TRUE(fs::exists(install() / "dist" / "index.js"));
  EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));
  EXPECT_TRUE(temp_home().records().empty());
}

}  // namespace
}  // namespace qm::commands::installer
