#include "commands/service/gateway_process.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/temp_home.h"

namespace qm::commands::service {
namespace {

namespace fs = std::filesystem;

const fs::path kNode = "/home/u/openclaw/.runtime/node/bin/node";

TEST(GatewayProcess, openclaw_is_known_by_its_title_on_node_or_by_the_entry_node_runs) {
  using enum OpenclawRun;
  struct Case {
    platform::ProcessCommand command;
    OpenclawRun run;
  };
  const Case cases[] = {
      // The running gateway as 2026.9 titles it (the name is cut to 15 bytes).
      {{"openclaw-gatewa", {"openclaw-gateway"}, kNode}, kGateway},
      // 2026.5's title for every command, its gateway and `openclaw tui` alike.
      {{"openclaw", {"openclaw"}, kNode}, kSomeCommand},
      {{"openclaw", {"openclaw"}, "/usr/bin/nodejs"}, kSomeCommand},
      // A title is anyone's to take: not without Node, nor when the program
      // cannot be read.
      {{"openclaw", {"openclaw"}, "/usr/bin/python3.11"}, kNone},
      {{"openclaw-gatewa", {"openclaw-gateway"}, "/usr/local/bin/openclaw-gateway"}, kNone},
      {{"openclaw", {"openclaw"}, ""}, kNone},
      // Every other OpenClaw command titles itself after its command.
      {{"openclaw-tui", {"openclaw-tui"}, kNode}, kNone},
      {{"openclaw", {"/usr/bin/openclaw"}, kNode}, kNone},
      {{"python3", {"openclaw"}, "/usr/bin/python3.11"}, kNone},
      // Before it retitles itself: Node running the entry, also with Node's
      // own options and OpenClaw's before its command.
      {{"node",
        {"/opt/oc/.runtime/node/bin/node", "/opt/oc/openclaw.mjs", "gateway", "--port", "18789"},
        kNode},
       kGateway},
      {{"node",
        {"node", "--no-warnings", "/usr/lib/node_modules/openclaw/openclaw.mjs", "gateway"},
        kNode},
       kGateway},
      {{"node", {"node", "-r", "/srv/hook.js", "/usr/bin/openclaw", "gateway", "run"}, kNode},
       kGateway},
      {{"node", {"node", "/opt/oc/openclaw.mjs", "--profile", "work", "gateway"}, kNode}, kGateway},
      {{"node", {"node", "/opt/oc/openclaw.mjs", "--dev", "gateway", "--force"}, kNode}, kGateway},
      {{"node", {"node", "/opt/oc/openclaw.mjs", "gateway", "stop"}, kNode}, kNone},
      {{"node", {"node", "/opt/oc/openclaw.mjs", "tui"}, kNode}, kNone},
      {{"node", {"node", "/srv/app/server.js", "gateway"}, kNode}, kNone},
      // The words anywhere else on a command line: a tunnel to a gateway,
      // code given to Node, a program of another name.
      {{"ssh",
        {"ssh", "-L", "18789:127.0.0.1:18789", "host", "openclaw", "gateway"},
        "/usr/bin/python3.11"},
       kNone},
      {{"ssh", {"ssh", "-N", "host", "openclaw", "gateway"}, "/usr/bin/ssh"}, kNone},
      {{"node", {"node", "-e", "listen()", "openclaw", "gateway"}, kNode}, kNone},
      {{"node", {"node", "/srv/tunnel.js", "/usr/bin/openclaw", "gateway"}, kNode}, kNone},
      {{"myopenclaw", {"/usr/bin/myopenclaw", "gateway"}, "/usr/bin/myopenclaw"}, kNone},
      {{"python3", {"python3", "-m", "http.server", "18789"}, "/usr/bin/python3.11"}, kNone},
      {{"sleep", {"sleep", "600"}, "/usr/bin/sleep"}, kNone},
      // A shell running the launcher, until it gives way to Node.
      {{"openclaw",
        {"/bin/sh", "/home/u/.local/bin/openclaw", "gateway", "--port", "1"},
        "/usr/bin/dash"},
       kGateway},
      {{"openclaw", {"/bin/sh", "/home/u/.local/bin/openclaw", "gateway", "stop"}, "/usr/bin/dash"},
       kNone},
      {{"sh", {"sh", "-c", "ssh host openclaw gateway"}, "/usr/bin/dash"}, kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openclaw_run_of(c.command), c.run)
        << c.command.name << " " << fmt::format("{}", fmt::join(c.command.arguments, " ")) << " ("
        << c.command.executable << ")";
}

// The places OpenClaw finds its state and configuration, from a process's
// environment and working folder.
TEST(GatewayProcess, a_process_folders_are_resolved_as_openclaw_resolves_them) {
  test::TempHome temp;
  auto root = temp.root;
  auto home = root / "h";
  auto legacy = root / "legacy";
  auto old_name = root / "old-name";
  temp.write(home / ".openclaw" / "openclaw.json", "{}");
  temp.write(legacy / ".clawdbot" / "clawdbot.json", "{}");
  temp.write(old_name / ".openclaw" / "clawdbot.json", "{}");
  fs::create_directories(root / "work" / "s");

  struct Case {
    const char* what;
    platform::EnvBlock environment;
    std::optional<fs::path> account_home;
    fs::path state;
    fs::path config;
  };
  const Case cases[] = {
      {"the home's",
       {{"HOME", home.string()}},
       std::nullopt,
       home / ".openclaw",
       home / ".openclaw" / "openclaw.json"},
      {"OPENCLAW_HOME over HOME",
       {{"HOME", "/elsewhere"}, {"OPENCLAW_HOME", home.string()}},
       std::nullopt,
       home / ".openclaw",
       home / ".openclaw" / "openclaw.json"},
      {"OPENCLAW_HOME under ~",
       {{"HOME", root.string()}, {"OPENCLAW_HOME", "~/h"}},
       std::nullopt,
       home / ".openclaw",
       home / ".openclaw" / "openclaw.json"},
      {"no HOME worth the name",
       {{"HOME", " undefined "}},
       home,
       home / ".openclaw",
       home / ".openclaw" / "openclaw.json"},
      {"no home at all: the working folder",
       {},
       std::nullopt,
       root / "work" / ".openclaw",
       root / "work" / ".openclaw" / "openclaw.json"},
      {"a state folder under ~, trimmed",
       {{"HOME", home.string()}, {"OPENCLAW_STATE_DIR", "  ~/s  "}},
       std::nullopt,
       home / "s",
       // No configuration there: the home's is the first found.
       home / ".openclaw" / "openclaw.json"},
      {"a relative state folder",
       {{"HOME", root.string()}, {"OPENCLAW_STATE_DIR", "s/"}},
       std::nullopt,
       root / "work" / "s",
       root / "work" / "s" / "openclaw.json"},
      {"a configuration path of its own",
       {{"HOME", home.string()}, {"OPENCLAW_CONFIG_PATH", "~/my.json"}},
       std::nullopt,
       home / ".openclaw",
       home / "my.json"},
      {"the old folder where only it exists",
       {{"HOME", legacy.string()}},
       std::nullopt,
       legacy / ".clawdbot",
       legacy / ".clawdbot" / "clawdbot.json"},
      {"the old file name",
       {{"HOME", old_name.string()}},
       std::nullopt,
       old_name / ".openclaw",
       old_name / ".openclaw" / "clawdbot.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto folders = openclaw_folders_of({.environment = c.environment, .working_dir = root / "work"},
                                       c.account_home);
    EXPECT_EQ(folders.state_dir, c.state);
    EXPECT_EQ(folders.config_path, c.config);
  }
}

// A gateway is this installation's only for its state folder and
// configuration, told by its start setting and, where that names no state
// folder, by what it holds open; 2026.5's plain title is a gateway only by
// what only a gateway holds open. A process on its way out is neither ours
// nor another's.
TEST(GatewayProcess, a_gateway_is_this_installations_only_when_it_runs_for_its_folders) {
  test::TempHome temp;
  auto home = temp.home;
  auto state = temp.state;
  temp.write(temp.config_path(), "{}");
  auto other = temp.root / "other";
  fs::create_directories(other / ".openclaw");
  auto work = home / ".openclaw-work";
  const OpenclawFolders ours{.state_dir = state, .config_path = temp.config_path()};
  // 2026.5's lock in the temporary folder names the configuration it is for.
  auto lock_for = [&](const fs::path& configuration) {
    return temp.write(
        temp.root / "tmp" / "openclaw-1000" /
            fmt::format("gateway.{}.lock", configuration.parent_path().filename().string()),
        Json{{"pid", 1}, {"configPath", configuration.string()}}.dump());
  };
  auto our_lock = lock_for(temp.config_path());
  auto work_lock = lock_for(work / "openclaw.json");
  const platform::ProcessCommand v2026_5{"openclaw", {"openclaw"}, kNode};
  const platform::ProcessCommand v2026_9{"openclaw-gatewa", {"openclaw-gateway"}, kNode};
  auto started_with = [&](platform::EnvBlock environment) {
    return std::optional<platform::ProcessSetting>(
        platform::ProcessSetting{.environment = std::move(environment), .working_dir = "/"});
  };
  const auto by_hand = started_with({{"HOME", home.string()}});
  const auto launched = started_with({{"HOME", "/elsewhere"},
                                      {"OPENCLAW_STATE_DIR", state.string()},
                                      {"OPENCLAW_CONFIG_PATH", temp.config_path().string()}});
  using Files = std::optional<std::vector<fs::path>>;
  using enum GatewayProcessKind;

  struct Case {
    const char* what;
    platform::ProcessCommand command;
    std::optional<platform::ProcessSetting> setting;
    Files files;
    GatewayProcessKind kind;
  };
  const Case cases[] = {
      {"2026.5 started by hand in this home", v2026_5, by_hand,
       Files{{our_lock, state / "tasks" / "runs.sqlite"}}, kGateway},
      {"2026.9 started by hand in this home", v2026_9, by_hand,
       Files{{state / "state" / "openclaw.sqlite"}}, kGateway},
      {"launched by this manager, holding its logs", v2026_5, launched,
       Files{{state / "logs" / "gateway.log", state / "logs" / "gateway.err.log"}}, kGateway},
      {"launched by this manager, by its title", v2026_9, launched, Files{}, kGateway},
      {"started through a link to the state folder", v2026_9,
       started_with({{"OPENCLAW_STATE_DIR", (temp.root / "link").string()},
                     {"OPENCLAW_CONFIG_PATH", temp.config_path().string()}}),
       std::nullopt, kGateway},
      // `openclaw --profile work gateway`: the state folder is chosen inside.
      {"2026.5 with a profile", v2026_5, by_hand,
       Files{{work_lock, work / "tasks" / "runs.sqlite"}}, kOtherInstallation},
      {"2026.9 with a profile", v2026_9, by_hand,
       Files{{work / "state" / "openclaw.sqlite",
              work / "tmp" / "openclaw-1000" / "gateway.state.lock"}},
       kOtherInstallation},
      {"2026.9 holding nothing that tells", v2026_9, by_hand, Files{{"/dev/null"}},
       kOtherInstallation},
      {"2026.9 whose files cannot be read", v2026_9, by_hand, std::nullopt, kOtherInstallation},
      // 2026.5's `openclaw tui` looks like its gateway, but holds no lock.
      {"2026.5 tui in this home", v2026_5, by_hand, Files{{state / "agents" / "main.json"}},
       kNotGateway},
      {"2026.5 tui the manager started", v2026_5, launched, Files{}, kNotGateway},
      {"another home", v2026_5, started_with({{"HOME", other.string()}}), Files{{our_lock}},
       kOtherInstallation},
      {"another state folder", v2026_9,
       started_with(
           {{"HOME", home.string()}, {"OPENCLAW_STATE_DIR", (other / ".openclaw").string()}}),
       Files{{state / "state" / "openclaw.sqlite"}}, kOtherInstallation},
      {"another configuration", v2026_9,
       started_with(
           {{"HOME", home.string()}, {"OPENCLAW_CONFIG_PATH", (other / "o.json").string()}}),
       Files{{state / "state" / "openclaw.sqlite"}}, kOtherInstallation},
      {"another user's", v2026_9, std::nullopt, std::nullopt, kOtherInstallation},
      {"a program titled openclaw",
       {"openclaw", {"openclaw"}, "/usr/bin/python3.11"},
       by_hand,
       Files{{our_lock}},
       kNotGateway},
      {"a tunnel named after the gateway",
       {"ssh",
        {"ssh", "-L", "1:127.0.0.1:1", "host", "openclaw", "gateway"},
        "/usr/bin/python3.11"},
       by_hand,
       Files{{state / "logs" / "gateway.log"}},
       kNotGateway},
      {"on its way out", {"openclaw", {}, ""}, std::nullopt, std::nullopt, kEnding},
  };
  fs::create_directory_symlink(state, temp.root / "link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(judge_gateway_process(
                  c.command, c.setting, [&] { return c.files; }, ours, std::nullopt),
              c.kind);
  }
}

}  // namespace
}  // namespace qm::commands::service
