// The life of one OpenClaw install from the real offline install resource
// base (the release of this run, QUENLOW_TEST_OPENCLAW_VERSION, else
// 2026.5.7): the base's manifest names a newer version, so the check offers
// an upgrade; the update, run while the gateway runs, stops it and puts the
// package in again; the two uninstalls then take away the package, and the
// runtime with the data.
#include <set>

#include "commands/installer/launcher.h"
#include "integration/offline_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// "2026.5.7" -> "2026.5.8".
std::string next_version(const std::string& version) {
  auto dot = version.rfind('.');
  return version.substr(0, dot + 1) + std::to_string(std::stoul(version.substr(dot + 1)) + 1);
}

// openclaw.json as a person may write it by hand, in the JSON5 that OpenClaw
// reads: a commented bot entry with unquoted keys and single quotes in front
// of the document's own members, and trailing commas.
std::string with_hand_written_bot(const Json& config, std::string_view bot_token) {
  auto members = config.dump(2);
  members.erase(0, 1);
  members.insert(members.rfind('}') - 1, ",");
  return fmt::format(
      "{{\n  // The team's bot, set by hand.\n  channels: {{telegram: {{botToken: '{}', enabled: "
      "false,}},}},{}",
      bot_token, members);
}

class DeploymentUpdate : public test::OfflineInstall {
 protected:
  void prepare_home() override {
    // A stand-in npm: the uninstall asks nothing of the npm registry.
    auto npm = temp_->write(temp_->root / "npm-bin" / "npm", "#!/bin/sh\nexit 0\n");
    fs::permissions(npm, fs::perms::owner_all);
    temp_->env.set("PATH", (temp_->root / "npm-bin").string() + ":" + std::getenv("PATH"));
  }

  // The same package published under a newer version.
  Json published(Json manifest) const override {
    manifest["version"] = next_version(version_);
    return manifest;
  }
};

TEST_F(DeploymentUpdate, newer_version_updates_the_running_install_and_uninstall_removes_it) {
  auto node = call("install_nodejs", Json::object(), seconds(120));
  ASSERT_TRUE(succeeded(node)) << node.dump();
  auto installed = call("install_openclaw", Json::object(), seconds(240));
  ASSERT_TRUE(succeeded(installed)) << installed.dump();

  auto check = call("check_openclaw_update", Json::object(), seconds(60));
  ASSERT_TRUE(check.value("ok", false)) << check.dump();
  EXPECT_EQ(check["value"]["update_available"], true) << check.dump();
  EXPECT_EQ(check["value"]["action_kind"], "upgrade") << check.dump();
  EXPECT_NE(check["value"]["current_version"].get<std::string>().find(version_), std::string::npos);
  EXPECT_EQ(check["value"]["latest_version"], next_version(version_));

  use_reserved_port();
  // Written by hand while no gateway runs: a running gateway may put back its
  // last good copy of a file changed under it.
  const std::string bot_token = "123456:ABC-team-bot";
  auto before = test::read_json(temp_->config_path());
  temp_->write(temp_->config_path(), with_hand_written_bot(before, bot_token));
  auto start = host_->call("start_service", Json::object());
  ASSERT_TRUE(start.value("ok", false)) << start.dump();
  ASSERT_TRUE(eventually("probe_service_ready", [](const Json& ready) { return ready == true; }));
  auto gateway = platform::listeners_on_port(reservation_->port());
  ASSERT_FALSE(gateway.empty());
  // Only a reinstall takes this away.
  temp_->write(install() / "left-by-the-old-version.txt", "old");
  // The launcher of an earlier manager, which pointed OpenClaw's home into the install.
  temp_->write(launcher(),
               "#!/bin/sh\n: \"${OPENCLAW_HOME:=$HOME/openclaw}\"\nexport OPENCLAW_HOME\n"
               "exec \"$OPENCLAW_HOME/.runtime/node/bin/node\" \"$OPENCLAW_HOME/openclaw.mjs\" "
               "\"$@\"\n");

  auto updated = call("update_openclaw", Json::object(), seconds(240));
  ASSERT_TRUE(succeeded(updated)) << updated.dump();
  auto message = updated["value"]["message"].get<std::string>();
  EXPECT_TRUE(message.starts_with("OpenClaw 安装成功：")) << message;
  EXPECT_NE(message.find(version_), std::string::npos) << message;
  EXPECT_TRUE(platform::listeners_on_port(reservation_->port()).empty());
  for (auto pid : gateway) EXPECT_TRUE(test::process_gone_soon(static_cast<int>(pid))) << pid;
  EXPECT_FALSE(fs::exists(install() / "left-by-the-old-version.txt"));
  EXPECT_EQ(test::read_text(launcher()), commands::installer::launcher_script());
  auto [printed, status] = launcher_version();
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find(version_), std::string::npos) << printed;
  // The hand-written file kept what it held, and is JSON the release accepts
  // (checked with the mirror below).
  auto after = test::read_json(temp_->config_path());
  EXPECT_EQ(after.value("/channels/telegram/botToken"_json_pointer, ""), bot_token)
      << after.dump(2);
  EXPECT_EQ(after["gateway"]["auth"]["token"], before["gateway"]["auth"]["token"]);
  EXPECT_EQ(after["gateway"]["port"], reservation_->port());
  for (const auto& entry : fs::directory_iterator(temp_->state))
    EXPECT_FALSE(entry.path().filename().string().starts_with("openclaw.json.unreadable-"))
        << entry.path();
  expect_the_mirror_moved_and_openclaw_json_valid();

  auto kept = call("uninstall_openclaw",
                   {{"options", {{"remove_node_runtime", false}, {"remove_config_data", false}}}},
                   seconds(120));
  ASSERT_TRUE(succeeded(kept)) << kept.dump();
  EXPECT_EQ(kept["value"]["message"],
            "OpenClaw Core 已卸载，内置 Node Runtime 已保留，~/.openclaw 数据已保留");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(install()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{".runtime"});
  EXPECT_TRUE(fs::exists(install() / ".runtime" / "node" / "bin" / "node"));
  EXPECT_FALSE(fs::exists(launcher()));
  EXPECT_TRUE(fs::exists(temp_->config_path()));

  auto removed = call("uninstall_openclaw",
                      {{"options", {{"remove_node_runtime", true}, {"remove_config_data", true}}}},
                      seconds(120));
  ASSERT_TRUE(succeeded(removed)) << removed.dump();
  EXPECT_EQ(removed["value"]["message"],
            "OpenClaw Core 已卸载，内置 Node Runtime 已删除，如系统已单独安装 Node.js，node "
            "命令仍可能可用，~/.openclaw 数据已清空");
  EXPECT_FALSE(fs::exists(install()));
  EXPECT_FALSE(fs::exists(launcher()));
  EXPECT_FALSE(fs::exists(temp_->state));
}

}  // namespace
}  // namespace qm
