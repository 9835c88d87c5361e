/*
 * Drives install_openclaw from the served archive to the finished setup, over a fake install that
 * has files of its own. The package is unpacked into a work folder, the old entries are set aside,
 * the new ones move in, and then the old ones are deleted. Tests break this path with bad
 * manifests, bad packages, failing writes or folders left as an interrupted run would leave them,
 * and check that a whole install remains. The last tests cover work folder names and the tree copy
 * by themselves.
 */
#include "commands/installer/openclaw_deployment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "commands/installer/deployment_fixture.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/launcher.h"
#include "commands/packages/staging.h"
#include "platform/file_tree.h"
#include "platform/folder_removal.h"
#include "platform/zip_archive.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

class OpenClawDeployment : public DeploymentTest {
 protected:
  void SetUp() override {
    // One answer serves both version reads: `node --version` and
    // `node openclaw.mjs --version`.
    temp_home().install_managed_fake();
    temp_home().use_scenario({{"rules", {{{"args", {"--version"}}, {"stdout", "2026.5.7\n"}}}}});
    // Neither old.js nor stray.txt is in the package, so they tell the old install from the new
    // one. dist exists in both, which shows whether folders are replaced or merged.
    temp_home().write(install() / "dist" / "old.js", "old");
    temp_home().write(install() / "stray.txt", "stray");
  }

  // The two config manifests have different shapes, a flat object and a list of entries, so a full
  // install reads both. The value of x.text is a string made of digits, to catch its turning into
  // a number. Without dist the package lacks a required folder and must be refused.
  std::vector<test::ZipFixtureEntry> package(bool with_dist = true) const {
    std::vector<test::ZipFixtureEntry> entries{
        file("package/openclaw.mjs", "// new entry\n"),
        file("package/node_modules/dep/index.js", "dep"),
        file("package/extensions/dingtalk/package.json", "{\"name\":\"dingtalk\"}"),
        file("package/extensions/dingtalk/index.js", "ding"),
        file("package/config-manifests/openclaw-config.json",
             R"({"gateway.port": 18790, "x.text": "12345"})"),
        file("package/config-manifests/openclaw-config.linux.json",
             R"({"entries": [{"path": "x.first", "value": true}]})"),
    };
    if (with_dist) entries.push_back(file("package/dist/index.js", "dist"));
    return entries;
  }

  // Picks the "config set" calls out of what the fake recorded, in the order they ran. Other runs,
  // such as the version reads, are dropped, and the size test guards the two index reads.
  std::vector<std::vector<std::string>> config_sets() {
    std::vector<std::vector<std::string>> sets;
    for (const auto& record : temp_home().records()) {
      auto argv = record["argv"].get<std::vector<std::string>>();
      if (argv.size() > 1 && argv[0] == "config" && argv[1] == "set") sets.push_back(argv);
    }
    return sets;
  }
};

TEST_F(OpenClawDeployment, payload_without_dist_fails_naming_it_and_leaves_the_install_as_it_was) {
  publish("OpenClaw.zip", package(false));
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->message, "OpenClaw 安装失败");
  ASSERT_TRUE(result->error.has_value());
  EXPECT_TRUE(result->error->starts_with("OpenClaw 资源缺少必要内容: ")) << *result->error;
  EXPECT_TRUE(result->error->ends_with("/package/dist")) << *result->error;
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
  EXPECT_TRUE(fs::exists(install() / "dist" / "old.js"));
  EXPECT_TRUE(fs::exists(install() / "stray.txt"));
  // The launcher belongs to the setup after the move-in, so a refused package must not have
  // produced one.
  EXPECT_FALSE(fs::exists(home() / ".local" / "bin" / "openclaw"));
}

TEST_F(OpenClawDeployment, package_replaces_the_install_and_is_set_up_for_the_user) {
  // dingtalk also ships with the package, my-ext does not. The install removes the user's copy of
  // the first, which the packaged one replaces, and leaves the second alone.
  temp_home().write(state() / "extensions" / "dingtalk" / "package.json", "{}");
  temp_home().write(state() / "extensions" / "my-ext" / "package.json", "{}");
  publish("OpenClaw.zip", package());
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_EQ(result->message, "OpenClaw 安装成功：2026.5.7");
  // The work after the move-in is a step of its own: the write step ends
  // before it starts, and it ends only with the install.
  EXPECT_EQ(progress_of("openclaw-write").back(), 100);
  // The whole sequence is compared, so a repeated, missing or reordered percentage fails as well.
  EXPECT_EQ(progress_of("openclaw-setup"), (std::vector<int>{0, 10, 40, 60, 100}));
  auto lines = logged();
  // Gives the index of a log line, or lines.size() when it is absent, so a missing left-hand line
  // fails the comparisons below.
  auto at = [&](const std::string& text) { return std::ranges::find(lines, text) - lines.begin(); };
  EXPECT_LT(at("[进度] openclaw-write|100|写入 OpenClaw 目录"),
            at("[进度] openclaw-setup|0|初始化 OpenClaw 配置"));
  EXPECT_LT(at("[进度] openclaw-setup|100|初始化 OpenClaw 配置"),
            at("[安装] OpenClaw 安装完成，当前版本 2026.5.7"));

  // The package's entries, the runtime kept, everything else gone.
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// new entry\n");
  EXPECT_TRUE(fs::exists(install() / "dist" / "index.js"));
  EXPECT_FALSE(fs::exists(install() / "dist" / "old.js"));
  EXPECT_FALSE(fs::exists(install() / "stray.txt"));
  // The fake's node is a symlink. That it still is one shows the runtime was kept in place, not
  // copied or replaced.
  EXPECT_TRUE(fs::is_symlink(runtime() / "node" / "bin" / "node"));
  // Hidden work folders beside the install are gone.
  for (const auto& entry : fs::directory_iterator(home()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".openclaw-install")) << entry.path();

  EXPECT_EQ(test::read_text(home() / ".local" / "bin" / "openclaw"), launcher_script());
  EXPECT_EQ(test::read_text(user_path_file()),
            "PATH=" + (home() / ".local" / "bin").string() + ":$PATH\n");
  auto config = test::read_json(temp_home().config_path());
  // regex_match has to cover the whole string, so the token is exactly 48 lowercase hex digits,
  // the length of 24 bytes.
  EXPECT_TRUE(std::regex_match(config["gateway"]["auth"]["token"].get<std::string>(),
                               std::regex("[0-9a-f]{48}")));
  // The package carries this folder as extensions/dingtalk; the setup puts it under
  // dist/extensions.
  EXPECT_TRUE(fs::exists(install() / "dist" / "extensions" / "dingtalk" / "index.js"));
  EXPECT_FALSE(fs::exists(state() / "extensions" / "dingtalk"));
  EXPECT_TRUE(fs::exists(state() / "extensions" / "my-ext"));

  // The Linux manifest first, every value as JSON text, then the workspace.
  using Args = std::vector<std::string>;
  // The inner quotes keep "12345" a string under --strict-json, while 18790 is set as a number.
  // The workspace path is plain text and goes without that flag. In each call "--" ends the
  // options, so a value that starts with a dash is not taken for one.
  EXPECT_EQ(
      config_sets(),
      (std::vector<Args>{
          {"config", "set", "--strict-json", "--", "x.first", "true"},
          {"config", "set", "--strict-json", "--", "gateway.port", "18790"},
          {"config", "set", "--strict-json", "--", "x.text", "\"12345\""},
          {"config", "set", "--", "agents.defaults.workspace", (state() / "workspace").string()},
      }));
  EXPECT_FALSE(fs::exists(state() / "cache" / "packages" / "linux-x64-openclaw.zip"));
}

TEST_F(OpenClawDeployment, missing_runtime_is_deployed_first) {
  // Removes the fake's node as well, so the install has no runtime until the published one is
  // deployed.
  fs::remove_all(runtime());
  publish("node.zip", {file("bin/node", node_script("v24.24.0"), 0755)});
  publish("OpenClaw.zip", package());
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  auto lines = logged();
  auto at = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  // The runtime has to be in place before the install folder is written. The two comparisons chain
  // three log lines: gap noticed, archive at hand, OpenClaw being written.
  EXPECT_LT(at("[安装] 检测到内置 Node Runtime 缺失，开始自动补装"),
            at("[安装] 已获取安装镜像的 Node.js Runtime 资源，准备部署"));
  EXPECT_LT(at("[安装] 已获取安装镜像的 Node.js Runtime 资源，准备部署"),
            at("[安装] 正在写入 OpenClaw 安装目录"));
}

// The digest check fails closed: only a manifest that was read and lists no
// digest lets an archive through unchecked.
TEST_F(OpenClawDeployment,
       a_manifest_that_cannot_be_read_refuses_the_archive_before_it_is_unpacked) {
  publish("OpenClaw.zip", package());
  // Taken after publish, so this text is a valid manifest that lists the archive. The HTTP 500
  // case sends it unchanged, which leaves the status as the sole reason to refuse it.
  auto manifest = manifest_.dump();
  struct Case {
    std::string name;
    test::HttpTestResponse answer;
    std::string reason;  // the start of the manifest's own error
    // Short only where the stall is the case: a busy machine may need
    // seconds to send the 4 MiB of the "too large" one.
    std::chrono::milliseconds limit = std::chrono::seconds(60);
  };
  // The time-out case announces one byte more than it sends and then stalls; the truncated one
  // announces ten more. The endless answer runs past the limit of 4194304 bytes, which is 64
  // blocks of 64 KiB. The deep one nests 300 arrays where 256 are allowed.
  const std::vector<Case> cases{
      {"server error", {.status = 500, .body = manifest}, "请求离线清单失败: HTTP 500"},
      {"absent", {.status = 404}, "请求离线清单失败: HTTP 404"},
      {"time-out",
       {.body = manifest, .content_length = manifest.size() + 1, .stall = true},
       "解析离线清单失败: ",
       std::chrono::milliseconds(500)},
      {"truncated",
       {.body = manifest, .content_length = manifest.size() + 10},
       "解析离线清单失败: "},
      {"too large",
       {.body = std::string(64 * 1024, ' '), .chunked = true, .endless = true},
       "解析离线清单失败: manifest.json 超过 4194304 字节"},
      {"too deep",
       {.body = std::string(300, '[') + std::string(300, ']')},
       "解析离线清单失败: JSON 嵌套超过 256 层"},
      {"not JSON", {.body = "<html>mirror</html>"}, "解析离线清单失败: "},
  };
  // The folder the archive would be unpacked into. Its absence after a case shows the refusal came
  // before unpacking.
  auto staging = packages::installer_temp_root().value() / "quenlow-openclaw-install";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in each round, so the 500 ms of the time-out case do not carry over to the
    // truncated one after it.
    auto timings = installer_timings();
    timings.manifest_total = c.limit;
    set_installer_timings(timings);
    server_.route("/base/manifest.json", c.answer);
    auto result = install_openclaw();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->message, "OpenClaw 安装失败");
    // Compared as a prefix, because some reasons are followed by detail from the parser or the
    // connection.
    auto prefix =
        "读取资源清单 manifest.json 失败，无法校验 linux-x64/OpenClaw.zip 的 SHA-256，"
        "资源包已删除: " +
        c.reason;
    EXPECT_TRUE(result->error.value_or("").starts_with(prefix)) << result->error.value_or("");
    EXPECT_FALSE(fs::exists(state() / "cache" / "packages" / "linux-x64-openclaw.zip"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(temp_home().records().empty());  // neither node nor openclaw was run
    // The rounds share one install, so each refusal has to leave it intact for the next.
    EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
    EXPECT_TRUE(fs::exists(install() / "stray.txt"));
  }
}

TEST_F(OpenClawDeployment, second_install_while_one_runs_is_refused) {
  auto running = claim_installer_operation();
  ASSERT_TRUE(running.has_value());
  auto result = install_openclaw();
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error, std::string(kInstallerBusyText));
  // The claim is checked before anything is fetched, the manifest included.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OpenClawDeployment, unlistable_install_folder_stops_before_anything_is_removed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  publish("OpenClaw.zip", package());
  // Write and execute without read: files inside can still be opened or renamed by name, but the
  // folder cannot be listed. The listing is therefore the step that fails.
  fs::permissions(install(), fs::perms::owner_write | fs::perms::owner_exec);
  auto result = install_openclaw();
  // Restored before the checks, so that a failed one cannot leave behind a folder that the cleanup
  // is unable to list.
  fs::permissions(install(), fs::perms::owner_all);
  EXPECT_FALSE(result->success);
  EXPECT_TRUE(result->error->starts_with("读取安装目录失败: ")) << *result->error;
  EXPECT_TRUE(fs::exists(install() / "stray.txt"));
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
}

// The old install's entries are deleted only once the new ones are in: the
// moment its deletion begins, the install folder is whole and new.
TEST_F(OpenClawDeployment, the_old_entries_are_set_aside_and_deleted_after_the_new_ones_are_in) {
  publish("OpenClaw.zip", package());
  std::vector<std::string> seen;
  platform::set_removal_device_probe_for_tests([&](const fs::path& folder, std::uint64_t&) {
    // The old entries' folder bears this name once the new ones are in. The first call for it is
    // recorded, before its content is deleted; later calls are ignored.
    if (folder.filename().string().starts_with(".openclaw-retired-") && seen.empty())
      seen = {test::read_text(install() / "openclaw.mjs"),
              test::read_text(install() / "dist" / "index.js"),
              test::read_text(folder / "stray.txt"), test::read_text(folder / "dist" / "old.js")};
  });
  auto result = install_openclaw();
  // Cleared before the ASSERT can leave the test, since the probe refers to locals of this
  // function.
  platform::set_removal_device_probe_for_tests({});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  // The first two texts come from the install folder and show the new files in place. The last two
  // come from the retired folder and show that none of its files read here had been deleted yet.
  EXPECT_EQ(seen, (std::vector<std::string>{"// new entry\n", "dist", "stray", "old"}));
  EXPECT_FALSE(fs::exists(install() / "stray.txt"));
  for (const auto& entry : fs::directory_iterator(install()))
    EXPECT_FALSE(packages::is_installer_work_folder(entry.path())) << entry.path();
  for (const auto& entry : fs::directory_iterator(install()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".openclaw-replaced"))
        << entry.path();
}

// A run cut off while the old entries move aside or the new ones move in
// leaves the old install whole after the next run's sweep; cut off once all
// new ones are in, the new install stays. A runtime set aside with none at
// its place goes back.
TEST_F(OpenClawDeployment, a_swap_cut_off_in_any_phase_leaves_a_whole_install_after_the_sweep) {
  // The form the sweep accepts: 17 digits of date and time to the millisecond, a hyphen, 16
  // lowercase hex digits.
  const std::string stamp = "20261215021500123-0123456789abcdef";
  // Called after each of the first three cut-offs. It also confirms the starting point of the next
  // one, since the blocks share one install and each builds on what the sweep restored.
  auto old_install_is_whole = [&] {
    EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
    EXPECT_EQ(test::read_text(install() / "dist" / "old.js"), "old");
    EXPECT_EQ(test::read_text(install() / "stray.txt"), "stray");
    EXPECT_FALSE(fs::exists(install() / "dist" / "index.js"));
    EXPECT_TRUE(fs::is_symlink(runtime() / "node" / "bin" / "node"));
    for (const auto& entry : fs::directory_iterator(install()))
      EXPECT_FALSE(packages::is_installer_work_folder(entry.path())) << entry.path();
  };
  {
    SCOPED_TRACE("cut off setting the old entries aside");
    // Here dist and stray.txt have moved while openclaw.mjs has not. The sweep must put the two
    // back beside the entry that never left.
    auto aside = install() / (".openclaw-setting-aside-" + stamp);
    fs::create_directories(aside);
    fs::rename(install() / "dist", aside / "dist");
    fs::rename(install() / "stray.txt", aside / "stray.txt");
    packages::sweep_installer_leftovers();
    old_install_is_whole();
  }
  {
    SCOPED_TRACE("cut off moving the new entries in");
    // This name says that the old entries are out and new ones are going in. What stands in the
    // install folder is then an incomplete new install, which the sweep has to clear before it
    // moves the old entries back.
    auto replaced = install() / (".openclaw-replaced-" + stamp);
    fs::create_directories(replaced);
    // .runtime is not in the list: it stays in the install folder while the other entries are
    // swapped.
    for (const char* name : {"dist", "stray.txt", "openclaw.mjs"})
      fs::rename(install() / name, replaced / name);
    temp_home().write(install() / "openclaw.mjs", "// new entry\n");
    temp_home().write(install() / "dist" / "index.js", "dist");
    packages::sweep_installer_leftovers();
    old_install_is_whole();
  }
  {
    SCOPED_TRACE("cut off between the two renames of a runtime swap");
    // With no .runtime at its place, the replaced one is the sole copy and has to be renamed back,
    // not deleted as a leftover.
    fs::rename(runtime(), install() / (".runtime-replaced-" + stamp));
    packages::sweep_installer_leftovers();
    old_install_is_whole();
  }
  {
    SCOPED_TRACE("cut off deleting the old entries");
    // The retired name means the new entries are complete, so the sweep deletes this folder where
    // it would restore from a replaced one. The folder's name alone carries that decision. This
    // block comes last because it ends with the old install gone.
    auto retired = install() / (".openclaw-retired-" + stamp);
    fs::create_directories(retired);
    for (const char* name : {"dist", "stray.txt", "openclaw.mjs"})
      fs::rename(install() / name, retired / name);
    temp_home().write(install() / "openclaw.mjs", "// new entry\n");
    packages::sweep_installer_leftovers();
    EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// new entry\n");
    EXPECT_FALSE(fs::exists(install() / "stray.txt"));
    EXPECT_FALSE(fs::exists(retired));
  }
}

// A move-in that fails (here an entry of the package that cannot take the
// runtime's place) is rolled back at once: the old install stays whole.
TEST_F(OpenClawDeployment, a_failed_move_in_is_rolled_back_and_the_old_install_stays_whole) {
  auto entries = package();
  // A plain file cannot be renamed over a folder, so this entry fails against the existing
  // .runtime, at a point where the old entries have already been set aside.
  entries.push_back(file("package/.runtime", "not a folder"));
  publish("OpenClaw.zip", entries);
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_TRUE(result->error.value_or("").starts_with("移入新安装文件失败"))
      << result->error.value_or("");
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
  EXPECT_EQ(test::read_text(install() / "dist" / "old.js"), "old");
  EXPECT_EQ(test::read_text(install() / "stray.txt"), "stray");
  EXPECT_FALSE(fs::exists(install() / "dist" / "index.js"));
  // The old install had no node_modules, so its absence shows that new entries which had already
  // moved in were taken out again.
  EXPECT_FALSE(fs::exists(install() / "node_modules"));
  EXPECT_TRUE(fs::is_symlink(runtime() / "node" / "bin" / "node"));
  // The prefix covers the setting-aside, replaced and retired folders as well as the unpacking
  // folder.
  for (const auto& entry : fs::directory_iterator(install()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".openclaw-")) << entry.path();
}

TEST_F(OpenClawDeployment, leftovers_of_an_interrupted_run_are_removed_and_nothing_else) {
  const std::string stamp = "20261215021500123-0123456789abcdef";
  // The four work folders carry the full stamp. The trash entry has just the first 17 characters,
  // the time part 20261215021500123.
  const std::vector<fs::path> leftovers{
      home() / (".openclaw-install-" + stamp), install() / (".openclaw-replaced-" + stamp),
      install() / (".node-runtime-" + stamp), install() / (".runtime-replaced-" + stamp),
      trash() / ("dist-" + stamp.substr(0, 17))};
  // Each differs in one respect: no stamp at all, a valid name in the wrong folder (home instead
  // of the install), and a stamp with 17 hex digits instead of 16.
  const std::vector<fs::path> lookalikes{home() / ".openclaw-install-notes",
                                         home() / (".openclaw-replaced-" + stamp),
                                         home() / (".openclaw-install-" + stamp + "0")};
  fs::create_directories(private_temp());
  // Owner-only access matters: a temporary folder open to others is passed over for one under
  // ~/.cache, as the squatted folder test shows, and the leftovers here would then not be looked
  // at.
  fs::permissions(private_temp(), fs::perms::owner_all);
  for (const auto& path : leftovers) temp_home().write(path / "openclaw.mjs", "left");
  for (const auto& path : lookalikes) temp_home().write(path / "mine.txt", "mine");
  publish("OpenClaw.zip", package());
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : lookalikes) EXPECT_TRUE(fs::exists(path / "mine.txt")) << path;
  auto lines = logged();
  // The cleanup is also reported by path, here for the abandoned unpacking folder in home.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[安装] 已清理上次未完成的临时目录: " + leftovers[0].string()),
            lines.end());
}

// The package is unpacked straight into its folder inside the install
// folder: a disk that fills meanwhile fails the unpacking there.
TEST_F(OpenClawDeployment, a_failed_write_takes_its_folder_with_it_and_the_next_try_succeeds) {
  publish("OpenClaw.zip", package());
  int files = 0;
  platform::set_zip_write_probe_for_tests([&](const fs::path& target) -> Status {
    // The counter rises just for files below the unpacking folder, because && skips the increment
    // for other paths. Three files are written and the fourth fails, so a partly filled folder is
    // there to be cleaned up.
    if (target.string().find(".openclaw-install-") != std::string::npos && ++files > 3)
      return fail("No space left on device");
    return ok();
  });
  auto failed = install_openclaw();
  platform::set_zip_write_probe_for_tests({});
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->error, "写入解压文件失败: No space left on device");
  // Both folders are searched, since an unpacking folder may lie beside the install or inside it.
  for (const auto& folder : {home(), install()})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".openclaw-install"))
          << entry.path();
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
  EXPECT_TRUE(fs::exists(install() / "stray.txt"));

  // With the probe gone the same package installs, so the failed try left nothing that blocks the
  // next: no claim, no folder.
  auto next = install_openclaw();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->success) << next->error.value_or("");
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// new entry\n");
}

TEST_F(OpenClawDeployment, a_squatted_temporary_folder_gives_way_to_the_users_own) {
  fs::create_directories(private_temp());
  // Open to everyone, so other users could change what is unpacked there. That is enough for the
  // installer to pass the folder over, even when the user owns it.
  fs::permissions(private_temp(), fs::perms::all);
  if (::geteuid() == 0) {
    // Only root may give a folder away, so under root it also gets a foreign owner; other users
    // test the open mode alone.
    ASSERT_EQ(::chown(private_temp().c_str(), 65534, 65534), 0);
  }
  publish("OpenClaw.zip", package());
  auto result = install_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_TRUE(fs::is_empty(private_temp()));
  // The replacement keeps the folder's own name and moves it under ~/.cache.
  EXPECT_TRUE(
      fs::exists(home() / ".cache" / private_temp().filename() / "quenlow-openclaw-install"));
}

TEST(WorkFolderName, only_the_names_the_installer_forms_are_its_own) {
  auto made = packages::unique_staging_path("/x", "openclaw-install").filename().string();
  EXPECT_TRUE(packages::is_work_folder_name(made, "openclaw-install"));
  // The name does begin with ".openclaw-", but what follows is "install-..." and not a stamp, so a
  // shorter prefix must not claim it.
  EXPECT_FALSE(packages::is_work_folder_name(made, "openclaw"));
  // In order: no stamp, no leading dot, uppercase hex digits, and 16 digits followed by 17 hex
  // digits. The last has the right total length, so checking the length alone would let it
  // through.
  for (const char* name :
       {".openclaw-install-notes", "openclaw-install-20261215021500123-0123456789abcdef",
        ".openclaw-install-20261215021500123-0123456789ABCDEF",
        ".openclaw-install-2026121502150012-0123456789abcdef0"})
    EXPECT_FALSE(packages::is_work_folder_name(name, "openclaw-install")) << name;
}

class TreeCopy : public InstallerTest {};

TEST_F(TreeCopy, links_to_folders_are_neither_counted_nor_entered) {
  auto source = temp() / "source";
  auto outside = temp() / "outside";
  temp_home().write(outside / "secret.txt", "outside");
  for (int i = 0; i < 40; ++i) temp_home().write(source / "files" / std::to_string(i), "x");
  fs::create_directories(source / "empty");
  // Points outside the source tree; following it would bring secret.txt into the copy under this
  // folder.
  fs::create_directory_symlink(outside, source / "files" / "folder-link");
  fs::create_symlink(outside / "secret.txt", source / "file-link");
  EXPECT_EQ(count_files(source), 42u);

  CopyProgress progress{.step = {"openclaw-write", "写入 OpenClaw 目录"}, .total = 42};
  ASSERT_TRUE(copy_tree_with_progress(source, temp() / "target", progress).has_value());
  // The 41 are the 40 numbered files and file-link. The link to the folder is skipped, so the copy
  // ends at 41 of 42, about 97 percent, and the last reported value stays below 100.
  EXPECT_EQ(progress.copied, 41u);
  // symlink_status looks at the link itself, so a link that had been copied but led nowhere would
  // still be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp() / "target" / "files" / "folder-link")));
  // A link to a file arrives as a regular file with the target's text, so the copy does not depend
  // on the source tree.
  EXPECT_FALSE(fs::is_symlink(temp() / "target" / "file-link"));
  EXPECT_EQ(test::read_text(temp() / "target" / "file-link"), "outside");
  EXPECT_TRUE(fs::is_directory(temp() / "target" / "empty"));
  auto percents = progress_of("openclaw-write");
  ASSERT_FALSE(percents.empty());
  EXPECT_LT(percents.back(), 100);
}

}  // namespace
}  // namespace qm::commands::installer
