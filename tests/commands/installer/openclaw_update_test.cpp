/*
 * Tests how an installed OpenClaw is compared with the published one and how it is replaced. Apart
 * from the manifest parsing, the tests use a temporary home, a fake openclaw and a local HTTP
 * server: scenario rules decide what the fake answers, and the server holds the manifest and the
 * archive. One fixture prepares files and versions, a second adds a real detached gateway process,
 * and a separate one drives the test host, where a start and an update overlap. Files, scenario
 * and archive have to be in place before the call under test.
 */
#include "commands/installer/openclaw_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "commands/installer/deployment_fixture.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/openclaw_deployment.h"
#include "commands/service/gateway_port.h"
#include "platform/detached_process.h"
#include "platform/environment.h"
#include "platform/folder_removal.h"
#include "platform/process_table.h"
#include "support/gateway_fixture.h"
#include "support/host_session.h"
#include "support/reserved_port.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The top-level version is preferred, then meta.lastTouchedVersion, then the packages in list
// order. A candidate that is blank or not a string is passed over, and the chosen one is trimmed.
TEST(ManifestLatestVersion, first_usable_candidate_in_order_of_preference) {
  struct Case {
    const char* manifest;
    std::optional<std::string> latest;
  };
  // In the third case the number 2026, the empty lastTouchedVersion, the bare 1, the package
  // without a version and the blank one all drop out, so 2026.4.2 is taken. The later 2026.9.9 is
  // higher but loses, because position decides and not size. The last three cases hold nothing
  // usable where it is looked for, and that gives no value instead of an exception.
  const Case cases[] = {
      {R"({"version": " 2026.3.2 ", "meta": {"lastTouchedVersion": "2026.1.1"}})", "2026.3.2"},
      {R"({"version": "  ", "meta": {"lastTouchedVersion": "2026.4.1"}})", "2026.4.1"},
      {R"({"version": 2026, "meta": {"lastTouchedVersion": ""},
           "packages": [1, {"name": "x"}, {"version": " "}, {"version": "2026.4.2"},
                        {"version": "2026.9.9"}]})",
       "2026.4.2"},
      {R"({"meta": "2026.4.1", "packages": {"version": "2026.4.2"}})", std::nullopt},
      {R"({"name": "openclaw"})", std::nullopt},
      {R"(["2026.3.2", {"version": "2026.3.2"}])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(manifest_latest_version(Json::parse(c.manifest)), c.latest) << c.manifest;
}

class OpenClawUpdate : public DeploymentTest {
 protected:
  // Only the pause after a gateway stop is shortened. The timings are read first and written back
  // whole, so the others keep their values.
  OpenClawUpdate() {
    auto timings = installer_timings();
    timings.after_gateway_stop = milliseconds(1);
    set_installer_timings(timings);
  }

  // The installed OpenClaw (the fake as the managed runtime) answers
  // --version with `version`, which its package.json names too; `extra`
  // rules come first.
  void installed(const std::string& version, Json extra = Json::array()) {
    // The fake is installed only while the entry script is missing, so a test can call this
    // repeatedly to change the version; package.json and the scenario are rewritten on each call.
    if (!fs::exists(install() / "openclaw.mjs")) temp_home().install_managed_fake();
    temp_home().write(install() / "package.json",
                      Json{{"name", "openclaw"}, {"version", version}}.dump());
    extra.push_back({{"args", {"--version"}}, {"stdout", version + "\n"}});
    temp_home().use_scenario({{"rules", extra}});
  }
  // The version table calls this once per case and relies on the latest body being the one served.
  void publish_manifest(const Json& manifest) {
    server_.serve_file("/base/manifest.json", manifest.dump());
  }
};

// Versions compare number by number: 2026.3.10 is above 2026.3.9, although as text it would sort
// below, and the absent third part of 2026.3 counts as 0. Words and the bracketed hash around a
// version do not disturb the comparison. A lower published version is offered as a rollback, and a
// version without numbers yields no offer and no error.
TEST_F(OpenClawUpdate, check_compares_numbers_of_the_installed_and_the_published_version) {
  // The base named with trailing slashes is still asked for one manifest.json.
  temp_home().write(temp_home().config_path(),
                    Json{{"installer", {{"offlineManifestUrl", server_.url("/base//")}}}}.dump());
  struct Case {
    std::string installed;
    std::string published;
    bool available;
    std::optional<std::string> action;
  };
  const Case cases[] = {
      {"2026.3.1", "2026.3.2", true, "upgrade"},
      {"2026.3.1", "2026.3.0", true, "rollback"},
      {"2026.3.10", "2026.3.9", true, "rollback"},
      {"2026.3", "2026.3.0", false, std::nullopt},
      {"OpenClaw 2026.3.1 (4f2c1a9)", "v2026.3.2", true, "upgrade"},
      {"nightly-build", "2026.3.2", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed + " against " + c.published);
    installed(c.installed);
    publish_manifest({{"version", c.published}});
    auto check = check_openclaw_update();
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->update_available, c.available);
    EXPECT_EQ(check->action_kind, c.action);
    // Both versions are reported as the full text that was read, such as "OpenClaw 2026.3.1
    // (4f2c1a9)" or "v2026.3.2", and not as the numbers used to compare them.
    EXPECT_EQ(check->current_version, c.installed);
    EXPECT_EQ(check->latest_version, c.published);
    EXPECT_EQ(check->error, std::nullopt);
  }
  for (const auto& request : server_.requests()) EXPECT_EQ(request.target, "/base/manifest.json");
}

// A manifest that cannot be used does not fail the call: the result still has a value and names
// the installed version, and the reason is in its error field.
TEST_F(OpenClawUpdate, check_reports_what_keeps_it_from_deciding) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error;  // the whole text, or its start when it ends in ": "
  };
  // The order matters. The first case gets its 404 because no manifest has been served yet, and
  // the unreachable base comes last because it rewrites the configuration that the other cases
  // depend on.
  const Case cases[] = {
      {"missing manifest", [] {}, "请求离线清单失败: HTTP 404"},
      {"unreadable manifest", [&] { server_.serve_file("/base/manifest.json", "{\"version\": "); },
       "解析离线清单失败: "},
      {"manifest without a version", [&] { publish_manifest(Json::array({"2026.3.2"})); },
       "CDN manifest 中缺少 OpenClaw 版本号"},
      // Cut off at the download's cap instead of growing the manager without end.
      {"endless manifest",
       [&] {
         // One body is 65536 bytes, so the cap of 4194304 equals 64 of them. A chunked reply
         // announces no total length, so the limit can only be noticed while the data is being
         // read.
         server_.route("/base/manifest.json",
                       {.body = std::string(64 * 1024, ' '), .chunked = true, .endless = true});
       },
       "解析离线清单失败: manifest.json 超过 4194304 字节"},
      {"unreachable base",
       [&] {
         test::ReservedPort closed;
         temp_home().write(
             temp_home().config_path(),
             Json{{"installer",
                   {{"offlineManifestUrl", "http://127.0.0.1:" + std::to_string(closed.port())}}}}
                 .dump());
       },
       "请求离线清单失败: "},
  };
  installed("2026.3.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto check = check_openclaw_update();
    ASSERT_TRUE(check.has_value());
    EXPECT_FALSE(check->update_available);
    EXPECT_EQ(check->action_kind, std::nullopt);
    EXPECT_EQ(check->current_version, "2026.3.1");
    EXPECT_EQ(check->latest_version, std::nullopt);
    ASSERT_TRUE(check->error.has_value());
    // The prefix form also demands some text after the colon, so a message that lost its detail
    // fails here.
    if (c.error.ends_with(": "))
      EXPECT_TRUE(check->error->starts_with(c.error) && check->error->size() > c.error.size())
          << *check->error;
    else
      EXPECT_EQ(*check->error, c.error);
  }
}

// The two halves differ in whether an executable is found at all. With none, the check ends before
// it asks the server, although a manifest is published. With one that cannot tell its version, the
// manifest is still read and a reinstall is offered along with an error.
TEST_F(OpenClawUpdate, check_without_openclaw_asks_nothing_and_with_a_mute_one_offers_reinstall) {
  // Keeps an openclaw installed on the machine that runs the tests from being found through PATH.
  env().set("PATH", (temp() / "empty-bin").string());
  publish_manifest({{"version", "2026.3.2"}});
  auto absent = check_openclaw_update();
  ASSERT_TRUE(absent.has_value());
  // Comparing the whole JSON object also fixes the key names and that absent values are written as
  // null instead of being left out.
  EXPECT_EQ(Json(*absent), (Json{{"update_available", false},
                                 {"action_kind", nullptr},
                                 {"current_version", nullptr},
                                 {"latest_version", nullptr},
                                 {"error", "OpenClaw 未安装"}}));
  EXPECT_TRUE(server_.requests().empty());

  // A launcher of the user's own npm folder whose version run fails.
  temp_home().install_found_fake(home() / ".npm-global" / "bin");
  temp_home().use_scenario({{"rules", {{{"args", {"--version"}}, {"exit", 1}}}}});
  auto mute = check_openclaw_update();
  ASSERT_TRUE(mute.has_value());
  EXPECT_EQ(
      Json(*mute),
      (Json{{"update_available", true},
            {"action_kind", "reinstall"},
            {"current_version", nullptr},
            {"latest_version", "2026.3.2"},
            {"error", "已检测到 OpenClaw 可执行文件，但无法读取本地版本，可尝试重新安装覆盖"}}));
}

// Replacing the install through a link would replace the entries of the folder behind it. The two
// targets show what that could cost: a moved install with a file of the user's in it, and the home
// with its notes and the agent state.
TEST_F(OpenClawUpdate, a_linked_install_folder_is_refused_and_its_target_is_kept) {
  publish("OpenClaw.zip",
          {file("package/openclaw.mjs", "// new entry\n"), file("package/dist/index.js", "dist"),
           file("package/node_modules/dep/index.js", "dep")});
  // The install moved to another folder with a file of the user's there, and
  // the install folder linked to the home itself.
  auto moved = temp() / "moved";
  temp_home().write(moved / "openclaw.mjs", "// entry\n");
  temp_home().write(moved / "canary.txt", "canary");
  // A runtime with the fake as its node makes the moved folder look like an install through the
  // link, and not like an arbitrary folder.
  fs::create_directories(moved / ".runtime" / "node" / "bin");
  fs::create_symlink(fs::path(QUENLOW_BINARY_DIR) / "fake-openclaw",
                     moved / ".runtime" / "node" / "bin" / "node");
  temp_home().use_scenario({{"rules", {{{"args", {"--version"}}, {"stdout", "2026.5.8\n"}}}}});
  temp_home().write(home() / "notes.txt", "mine");
  temp_home().write(state() / "agents" / "main" / "agent.json", "{}");
  for (const auto& target : {moved, home()}) {
    fs::create_directory_symlink(target, install());
    // Update and plain install are both run, since each must refuse by itself; the message is the
    // same for both.
    for (auto run : {update_openclaw, install_openclaw}) {
      SCOPED_TRACE(target.string());
      auto result = run();
      ASSERT_TRUE(result.has_value());
      EXPECT_FALSE(result->success);
      EXPECT_EQ(result->message, "OpenClaw 安装失败");
      EXPECT_TRUE(result->error.value_or("").starts_with("安装目录是一个链接"))
          << result->error.value_or("");
      // The link must survive as well: swapping it for a real folder would spare the target but
      // cut off the moved install.
      EXPECT_TRUE(fs::is_symlink(install()));
      EXPECT_EQ(test::read_text(moved / "canary.txt"), "canary");
      EXPECT_EQ(test::read_text(moved / "openclaw.mjs"), "// entry\n");
      EXPECT_EQ(test::read_text(home() / "notes.txt"), "mine");
      EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));
    }
    // fs::remove deletes the link itself and does not follow it, so the target stays and the path
    // is free for the next link.
    fs::remove(install());
  }
  // The archive is published, so a count of zero means the refusal came before any download.
  EXPECT_EQ(archive_requests(), 0u);
}

// A bind mount of the home or of the root at the install folder is no link,
// yet its entries are the home's: refused as a link is.
TEST_F(OpenClawUpdate, an_install_folder_that_is_the_home_or_the_root_by_a_mount_is_refused) {
  publish("OpenClaw.zip",
          {file("package/openclaw.mjs", "// new entry\n"), file("package/dist/index.js", "dist"),
           file("package/node_modules/dep/index.js", "dep")});
  temp_home().use_scenario({{"rules", {{{"args", {"--version"}}, {"stdout", "2026.5.8\n"}}}}});
  temp_home().write(install() / "openclaw.mjs", "// entry\n");
  temp_home().write(install() / "stray.txt", "stray");
  for (const fs::path& target : {home(), fs::path("/")}) {
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Two paths with the same device and inode are the same folder. The probe reports the target's
    // pair for the install folder alone and leaves the values of other paths as they are, which
    // imitates the mount without having to make one.
    platform::set_folder_identity_probe_for_tests(
        [&](const fs::path& path, std::uint64_t& device, std::uint64_t& inode) {
          if (path == install()) {
            device = st.st_dev;
            inode = st.st_ino;
          }
        });
    for (auto run : {update_openclaw, install_openclaw}) {
      SCOPED_TRACE(target.string());
      auto result = run();
      ASSERT_TRUE(result.has_value());
      EXPECT_FALSE(result->success);
      EXPECT_TRUE(result->error.value_or("").starts_with("安装目录指向用户主目录或根目录"))
          << result->error.value_or("");
      // The install folder is really a separate one here, so files that were emptied or replaced
      // before the refusal would show.
      EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// entry\n");
      EXPECT_EQ(test::read_text(install() / "stray.txt"), "stray");
    }
  }
  // The probe refers to the loop's local stat buffer, which is gone by now, so it must not be
  // called again.
  platform::set_folder_identity_probe_for_tests({});
  EXPECT_EQ(archive_requests(), 0u);
}

// Adds a real gateway process to the update tests. It is started on request, after the fake has
// been installed, because it runs the installed entry script.
class OpenClawUpdateWithGateway : public OpenClawUpdate {
 protected:
  OpenClawUpdateWithGateway() { service::set_gateway_timings(test::quick_gateway_timings()); }
  // The gateway is detached and would outlive the test, so it is ended here along with its
  // children. The timings are global and go back to their defaults for later tests.
  ~OpenClawUpdateWithGateway() override {
    if (gateway_) platform::end_process_tree(*gateway_, true);
    service::set_gateway_timings({});
  }

  // The manager's own gateway as it runs it: the managed Node on the entry
  // script, detached, listening on the configured port.
  void start_gateway() {
    // The file is read back and only the port changed, so its other settings stay. The same port
    // goes on the command line below, which makes the gateway listen where the configuration says
    // it does.
    auto config = test::read_json(temp_home().config_path());
    config["gateway"]["port"] = port_.port();
    temp_home().write(temp_home().config_path(), config.dump());
    auto environment = platform::current_environment();
    // The child gets the state folder and configuration of the temporary home, whatever the test's
    // own environment names.
    platform::set_in_env_block(environment, "OPENCLAW_STATE_DIR", state().string());
    platform::set_in_env_block(environment, "OPENCLAW_CONFIG_PATH",
                               temp_home().config_path().string());
    auto pid = platform::launch_detached({.program = runtime() / "node" / "bin" / "node",
                                          .args = {(install() / "openclaw.mjs").string(), "gateway",
                                                   "--port", std::to_string(port_.port())},
                                          .environment = std::move(environment)});
    ASSERT_TRUE(pid.has_value());
    // Kept before the wait, so the destructor ends the process even if it never starts to listen.
    gateway_ = *pid;
    // Waits up to 200 rounds of 25 ms, about 5 seconds plus the time of the lookups, and stops at
    // the first listener.
    for (int i = 0; i < 200 && service::listening_pids(port_.port()).empty(); ++i)
      std::this_thread::sleep_for(milliseconds(25));
    ASSERT_FALSE(service::listening_pids(port_.port()).empty());
  }

  test::ReservedPort port_;
  std::optional<platform::ProcessId> gateway_;
};

// Since the fake's stop command leaves the process alive, the freed port and the vanished process
// show that the update ended the gateway itself.
TEST_F(OpenClawUpdateWithGateway, update_stops_the_managers_gateway_and_reinstalls_keeping_state) {
  // OpenClaw's own stop finds no service of its own and leaves the gateway.
  installed("2026.5.8", {{{"args", {"gateway", "stop"}}, {"stdout", "Gateway service disabled.\n"}},
                         {{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}}});
  // The archive has no such file, so its absence afterwards shows that the folder was replaced and
  // not unpacked over.
  temp_home().write(install() / "stray.txt", "old");
  temp_home().write(state() / "agents" / "main" / "agent.json", "{}");
  publish("OpenClaw.zip",
          {file("package/openclaw.mjs", "// new entry\n"), file("package/dist/index.js", "dist"),
           file("package/node_modules/dep/index.js", "dep")});
  start_gateway();

  auto result = update_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  // The fake still answers --version with 2026.5.8 after the reinstall, hence the unchanged
  // number.
  EXPECT_EQ(result->message, "OpenClaw 安装成功：2026.5.8");
  EXPECT_TRUE(service::listening_pids(port_.port()).empty());
  EXPECT_TRUE(test::process_gone_soon(*gateway_));
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// new entry\n");
  EXPECT_FALSE(fs::exists(install() / "stray.txt"));
  EXPECT_TRUE(fs::exists(state() / "agents" / "main" / "agent.json"));

  auto lines = logged();
  // Gives the index of the first matching line, or the number of lines when there is none. The
  // last comparison below proves that the third text was logged, and the chain of smaller indexes
  // then proves it for the other two.
  auto at = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(at("[更新] 开始更新 OpenClaw"),
            at("[更新] 使用安装镜像执行重装更新（保留 ~/.openclaw 数据）"));
  EXPECT_LT(at("[更新] 使用安装镜像执行重装更新（保留 ~/.openclaw 数据）"),
            at("[安装] 开始静默安装 OpenClaw"));
  EXPECT_LT(at("[安装] 开始静默安装 OpenClaw"), static_cast<std::ptrdiff_t>(lines.size()));
}

TEST_F(OpenClawUpdateWithGateway, update_while_another_installer_operation_runs_touches_nothing) {
  installed("2026.5.8", {{{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}}});
  start_gateway();
  // The claim is held by this variable until the test ends, so the update finds the installer busy
  // for its whole run.
  auto running = claim_installer_operation();
  ASSERT_TRUE(running.has_value());

  auto result = update_openclaw();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->message, "OpenClaw 安装失败");
  EXPECT_EQ(result->error, std::string(kInstallerBusyText));
  // The gateway still listens, so the busy check comes before the stop and not only before the
  // download.
  EXPECT_FALSE(service::listening_pids(port_.port()).empty());
  EXPECT_TRUE(server_.requests().empty());
}

// The update as the page runs it, through the test host, with the fake
// openclaw whose gateway listens a while after it was launched.
class OpenClawUpdateThroughHost : public DeploymentTest {
 protected:
  // The host goes first so that it cannot launch anything more during the cleanup. Then whatever
  // listens on the port is ended, and after that the processes of all recorded fake calls, which
  // also catches one that has not begun to listen.
  ~OpenClawUpdateThroughHost() override {
    host_.reset();
    for (auto pid : platform::listeners_on_port(port_.port()))
      platform::end_process_tree(pid, true);
    for (const auto& call : temp_home().records())
      platform::end_process_tree(call["pid"].get<platform::ProcessId>(), true);
  }

  test::ReservedPort port_;
  std::optional<test::HostSession> host_;
};

TEST_F(OpenClawUpdateThroughHost,
       update_during_a_start_in_flight_ends_with_the_gateway_stopped_and_the_files_replaced) {
  temp_home().install_managed_fake();
  temp_home().install_found_fake(home() / ".local" / "bin");
  temp_home().write(install() / "stray.txt", "old");
  auto config = test::read_json(temp_home().config_path());
  config["gateway"]["port"] = port_.port();
  temp_home().write(temp_home().config_path(), config.dump());
  // The gateway listens long after the update began: without the wait for
  // the start, the update's stop finds nothing to stop and the start's
  // gateway comes up beside the replaced files.
  temp_home().use_scenario(
      {{"rules",
        {{{"args", {"--version"}}, {"stdout", "2026.5.8\n"}},
         {{"args", {"gateway", "stop"}}, {"stdout", "Gateway service disabled.\n"}},
         {{"args", {"gateway", "--port"}}, {"listen_after_ms", 3000}}}}});
  publish("OpenClaw.zip",
          {file("package/openclaw.mjs", "// new entry\n"), file("package/dist/index.js", "dist"),
           file("package/node_modules/dep/index.js", "dep")});
  host_.emplace();

  // The gateway needs 3000 ms before it listens, and this answer comes back earlier, which leaves
  // the start in flight for the update that follows.
  EXPECT_EQ(host_->call("start_service", Json::object())["value"],
            "服务正在后台继续启动，我会继续等待它就绪。");
  auto updated = host_->call("update_openclaw", Json::object(), std::chrono::minutes(2));
  // "ok" says that the call itself went through, while "success" inside the value says how the
  // update ended.
  ASSERT_TRUE(updated.value("ok", false)) << updated.dump();
  EXPECT_EQ(updated["value"]["success"], true) << updated.dump();
  EXPECT_EQ(updated["value"]["message"], "OpenClaw 安装成功：2026.5.8");

  // The outcome of the start arrives as an event, separate from the answer to the update, so it
  // has to be waited for.
  ASSERT_TRUE(host_->wait_for_events(
      [](const auto& events) { return test::service_start_outcome(events).has_value(); },
      std::chrono::minutes(2)));
  // The start ran to its end on the whole old install.
  auto started = test::service_start_outcome(host_->events());
  // The start reports a running service while the port is free at the end: the update let the
  // start finish and then stopped its gateway, instead of overtaking it.
  EXPECT_NE(started->find("[服务] 后台启动完成: 服务已启动"), std::string::npos) << *started;
  EXPECT_TRUE(service::listening_pids(port_.port()).empty());
  EXPECT_EQ(test::read_text(install() / "openclaw.mjs"), "// new entry\n");
  EXPECT_FALSE(fs::exists(install() / "stray.txt"));
}

}  // namespace
}  // namespace qm::commands::installer
