#include "commands/service/gateway_process.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands::service {
namespace {

namespace fs = std::filesystem;

const fs::path kNode = "/home/u/openclaw/.runtime/node/bin/node";

TEST(GatewayProcess, an_openclaw_gateway_is_known_by_its_title_on_node_or_by_its_command_line) {
  struct Case {
    platform::ProcessCommand command;
    bool gateway;
  };
  const Case cases[] = {
      // The running gateways as the releases title them: 2026.9's (the name
      // is cut to 15 bytes) and 2026.5's, which keeps the title its entry
      // gives every command.
      {{"openclaw-gatewa", {"openclaw-gateway"}, kNode}, true},
      {{"openclaw", {"openclaw"}, kNode}, true},
      {{"openclaw", {"openclaw"}, "/usr/bin/nodejs"}, true},
      // A title is anyone's to take: not without Node, nor when the program
      // cannot be read.
      {{"openclaw", {"openclaw"}, "/usr/bin/python3.11"}, false},
      {{"openclaw-gatewa", {"openclaw-gateway"}, "/usr/local/bin/openclaw-gateway"}, false},
      {{"openclaw", {"openclaw"}, ""}, false},
      // Every other OpenClaw command titles itself after its command.
      {{"openclaw-tui", {"openclaw-tui"}, kNode}, false},
      {{"openclaw", {"/usr/bin/openclaw"}, kNode}, false},
      {{"python3", {"openclaw"}, "/usr/bin/python3.11"}, false},
      // Before it retitles itself, by its command line.
      {{"openclaw", {"/home/u/.local/bin/openclaw", "gateway", "run"}, "/usr/bin/dash"}, true},
      {{"openclaw", {"/home/u/.local/bin/openclaw", "gateway", "stop"}, "/usr/bin/dash"}, false},
      // Node running OpenClaw's entry, also with Node's own options.
      {{"node",
        {"/opt/oc/.runtime/node/bin/node", "/opt/oc/openclaw.mjs", "gateway", "--port", "18789"},
        kNode},
       true},
      {{"node",
        {"node", "--no-warnings", "/usr/lib/node_modules/openclaw/openclaw.mjs", "gateway"},
        kNode},
       true},
      {{"python3", {"python3", "-m", "http.server", "18789"}, "/usr/bin/python3.11"}, false},
      {{"node", {"node", "/srv/app/server.js", "gateway"}, kNode}, false},
      {{"node", {"node", "/opt/oc/openclaw.mjs", "tui"}, kNode}, false},
      {{"myopenclaw", {"/usr/bin/myopenclaw", "gateway"}, "/usr/bin/myopenclaw"}, false},
      {{"sleep", {"sleep", "600"}, "/usr/bin/sleep"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_openclaw_gateway_process(c.command), c.gateway)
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
// configuration; a process on its way out is neither ours nor another's.
TEST(GatewayProcess, a_gateway_is_this_installations_only_when_it_runs_for_its_folders) {
  test::TempHome temp;
  auto home = temp.home;
  auto state = temp.state;
  temp.write(temp.config_path(), "{}");
  auto other = temp.root / "other";
  fs::create_directories(other / ".openclaw");
  const OpenclawFolders ours{.state_dir = state, .config_path = temp.config_path()};
  const platform::ProcessCommand v2026_5{"openclaw", {"openclaw"}, kNode};
  const platform::ProcessCommand v2026_9{"openclaw-gatewa", {"openclaw-gateway"}, kNode};
  auto started_with = [&](platform::EnvBlock environment) {
    return std::optional<platform::ProcessSetting>(
        platform::ProcessSetting{.environment = std::move(environment), .working_dir = "/"});
  };
  using enum GatewayProcessKind;

  struct Case {
    const char* what;
    platform::ProcessCommand command;
    std::optional<platform::ProcessSetting> setting;
    GatewayProcessKind kind;
  };
  const Case cases[] = {
      {"started by hand in this home", v2026_5, started_with({{"HOME", home.string()}}), kGateway},
      {"launched by this manager", v2026_9,
       started_with({{"HOME", "/elsewhere"},
                     {"OPENCLAW_STATE_DIR", state.string()},
                     {"OPENCLAW_CONFIG_PATH", temp.config_path().string()}}),
       kGateway},
      {"started through a link to the state folder", v2026_9,
       started_with({{"OPENCLAW_STATE_DIR", (temp.root / "link").string()},
                     {"OPENCLAW_CONFIG_PATH", temp.config_path().string()}}),
       kGateway},
      {"another home", v2026_5, started_with({{"HOME", other.string()}}), kOtherInstallation},
      {"another state folder", v2026_9,
       started_with(
           {{"HOME", home.string()}, {"OPENCLAW_STATE_DIR", (other / ".openclaw").string()}}),
       kOtherInstallation},
      {"another configuration", v2026_5,
       started_with(
           {{"HOME", home.string()}, {"OPENCLAW_CONFIG_PATH", (other / "o.json").string()}}),
       kOtherInstallation},
      {"another user's", v2026_5, std::nullopt, kOtherInstallation},
      {"a program titled openclaw",
       {"openclaw", {"openclaw"}, "/usr/bin/python3.11"},
       started_with({{"HOME", home.string()}}),
       kNotGateway},
      {"on its way out", {"openclaw", {}, ""}, std::nullopt, kEnding},
  };
  fs::create_directory_symlink(state, temp.root / "link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(judge_gateway_process(c.command, c.setting, ours, std::nullopt), c.kind);
  }
}

}  // namespace
}  // namespace qm::commands::service
