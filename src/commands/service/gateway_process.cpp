#include "commands/service/gateway_process.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "commands/service/gateway_timings.h"
#include "platform/environment.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {

namespace fs = std::filesystem;

bool is_pid_alive(ProcessId pid) {
  return platform::is_process_alive(pid);
}

bool ended_within(ProcessId pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (is_pid_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(gateway_timings().port_free_poll);
  }
  return true;
}

void kill_process_tree(ProcessId pid, bool force) {
  log::get(log::kService).info("[服务] 杀死进程 PID: {}, force: {}", pid, force ? "true" : "false");
  platform::end_process_tree(pid, force);
}

namespace {

bool runs_node(const platform::ProcessCommand& command) {
  auto program = command.executable.filename();
  return program == "node" || program == "nodejs";
}

// Titled by OpenClaw as its running gateway: `title` as the process's name
// (cut to 15 bytes) or as its whole command line.
bool titled(const platform::ProcessCommand& command, std::string_view title) {
  const auto& args = command.arguments;
  return command.name == title.substr(0, 15) || (args.size() == 1 && args.front() == title);
}

}  // namespace

bool is_openclaw_gateway_process(const platform::ProcessCommand& command) {
  if (runs_node(command)) {
    if (titled(command, "openclaw-gateway")) return true;
    // 2026.5's gateway keeps the title its entry gives every command.
    if (command.name == "openclaw" && command.arguments.size() == 1 &&
        command.arguments.front() == "openclaw")
      return true;
  }
  // Before it retitles itself: `openclaw gateway …`, or Node running the
  // entry script with `gateway`, its subcommand (if any) being `run`.
  const auto& args = command.arguments;
  auto program = std::ranges::find_if(args, [](const std::string& arg) {
    auto name = fs::path(arg).filename();
    return name == "openclaw" || name == "openclaw.mjs";
  });
  if (program == args.end() || std::next(program) == args.end() || *std::next(program) != "gateway")
    return false;
  auto sub = std::next(program, 2);
  return sub == args.end() || *sub == "run" || sub->starts_with("-");
}

bool is_ending(const platform::ProcessCommand& command) {
  return command.arguments.empty();
}

namespace {

// A variable of the setting, the first of its name.
std::optional<std::string_view> variable(const platform::EnvBlock& environment,
                                         std::string_view name) {
  auto found =
      std::ranges::find_if(environment, [&](const auto& pair) { return pair.first == name; });
  if (found == environment.end()) return std::nullopt;
  return std::string_view(found->second);
}

// A folder variable as OpenClaw takes it: trimmed, none when blank.
std::optional<std::string> folder_variable(const platform::EnvBlock& environment,
                                           std::string_view name) {
  auto value = variable(environment, name);
  if (!value) return std::nullopt;
  auto trimmed = trim_as_javascript(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A home variable as OpenClaw takes it: also none when it reads "undefined"
// or "null".
std::optional<std::string> home_variable(const platform::EnvBlock& environment,
                                         std::string_view name) {
  auto value = folder_variable(environment, name);
  if (value == "undefined" || value == "null") return std::nullopt;
  return value;
}

// Node's path.resolve: relative to the working folder, without "." and
// "..", without a trailing separator.
fs::path resolved(const fs::path& working_dir, const fs::path& path) {
  auto result = (working_dir / path).lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// "~" alone or before a separator stands for `home`.
std::optional<std::string> home_expanded(std::string_view text,
                                         const std::optional<std::string>& home) {
  if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return std::string(text);
  if (!home) return std::nullopt;
  return *home + std::string(text.substr(1));
}

struct ReleasePaths {
  const platform::ProcessSetting& setting;
  const std::optional<fs::path>& account_home;

  // The home as the release finds it.
  fs::path home() const {
    const auto& environment = setting.environment;
    auto os_home = home_variable(environment, "HOME");
    if (!os_home) os_home = home_variable(environment, "USERPROFILE");
    if (!os_home && account_home && !account_home->empty()) os_home = account_home->string();
    std::optional<std::string> raw = os_home;
    if (auto explicit_home = home_variable(environment, "OPENCLAW_HOME"))
      raw = home_expanded(*explicit_home, os_home);
    return raw ? resolved(setting.working_dir, *raw) : setting.working_dir;
  }

  // A path the user gave, with "~" for the home.
  fs::path user_path(const std::string& text) const {
    auto expanded = home_expanded(text, home().string());
    return resolved(setting.working_dir, expanded.value_or(text));
  }
};

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The path resolved to its final form when it exists; else made absolute.
fs::path final_form(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (!error) return canonical;
  auto absolute = fs::absolute(path, error);
  return resolved(fs::path("/"), error ? path : absolute);
}

constexpr std::array<std::string_view, 2> kConfigNames{"openclaw.json", "clawdbot.json"};

}  // namespace

OpenclawFolders openclaw_folders_of(const platform::ProcessSetting& setting,
                                    const std::optional<fs::path>& account_home) {
  ReleasePaths paths{.setting = setting, .account_home = account_home};
  const auto& environment = setting.environment;
  auto home = paths.home();
  auto state_override = folder_variable(environment, "OPENCLAW_STATE_DIR");

  OpenclawFolders folders;
  if (state_override) {
    folders.state_dir = paths.user_path(*state_override);
  } else {
    folders.state_dir = home / ".openclaw";
    if (!present(folders.state_dir) && present(home / ".clawdbot"))
      folders.state_dir = home / ".clawdbot";
  }

  if (auto config = folder_variable(environment, "OPENCLAW_CONFIG_PATH")) {
    folders.config_path = paths.user_path(*config);
    return folders;
  }
  std::vector<fs::path> candidates;
  auto add_names = [&](const fs::path& folder) {
    for (auto name : kConfigNames) candidates.push_back(folder / name);
  };
  if (state_override) add_names(folders.state_dir);
  add_names(home / ".openclaw");
  add_names(home / ".clawdbot");
  auto existing = std::ranges::find_if(candidates, present);
  folders.config_path =
      existing != candidates.end() ? *existing : folders.state_dir / kConfigNames.front();
  return folders;
}

OpenclawFolders this_installation_folders() {
  return {.state_dir = shell::openclaw_state_dir(), .config_path = shell::openclaw_config_path()};
}

bool same_folders(const OpenclawFolders& one, const OpenclawFolders& other) {
  return final_form(one.state_dir) == final_form(other.state_dir) &&
         final_form(one.config_path) == final_form(other.config_path);
}

GatewayProcessKind judge_gateway_process(const platform::ProcessCommand& command,
                                         const std::optional<platform::ProcessSetting>& setting,
                                         const OpenclawFolders& ours,
                                         const std::optional<fs::path>& account_home) {
  if (is_ending(command)) return GatewayProcessKind::kEnding;
  if (!is_openclaw_gateway_process(command)) return GatewayProcessKind::kNotGateway;
  // Without its setting (another user's gateway) it is not this
  // installation's to adopt or end.
  if (!setting || !same_folders(openclaw_folders_of(*setting, account_home), ours))
    return GatewayProcessKind::kOtherInstallation;
  return GatewayProcessKind::kGateway;
}

std::optional<GatewayProcessLook> look_at_gateway_process(ProcessId pid) {
  auto command = platform::process_command(pid);
  if (!command) return std::nullopt;
  // What it was started with is read only for a gateway.
  std::optional<platform::ProcessSetting> setting;
  if (!is_ending(*command) && is_openclaw_gateway_process(*command))
    setting = platform::process_setting(pid);
  return GatewayProcessLook{
      .kind = judge_gateway_process(*command, setting, this_installation_folders(),
                                    platform::account_home_dir()),
      .name = command->name};
}

}  // namespace qm::commands::service
