#include "commands/service/gateway_process.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/service/gateway_timings.h"
#include "platform/bounded_read.h"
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

void end_gateway_tree(ProcessId pid) {
  auto timings = gateway_timings();
  kill_process_tree(pid, false);
  if (!ended_within(pid, timings.graceful_end_wait)) {
    kill_process_tree(pid, true);
    (void)ended_within(pid, timings.forced_end_wait);
  }
}

namespace {

// Node, or what the managed runtime's Node is (a link resolves to its target).
bool runs_node(const platform::ProcessCommand& command) {
  auto program = command.executable.filename();
  if (program == "node" || program == "nodejs") return true;
  if (command.executable.empty()) return false;
  std::error_code error;
  auto managed = fs::canonical(shell::managed_node_exe(), error);
  return !error && managed == command.executable;
}

bool same_file(const fs::path& one, const fs::path& other) {
  std::error_code error;
  return fs::equivalent(one, other, error);
}

bool runs_shell(const platform::ProcessCommand& command) {
  auto program = command.executable.filename();
  return program == "sh" || program == "dash" || program == "bash";
}

// Titled by OpenClaw as its running gateway: `title` as the process's name
// (cut to 15 bytes) or as its whole command line.
bool titled(const platform::ProcessCommand& command, std::string_view title) {
  const auto& args = command.arguments;
  return command.name == title.substr(0, 15) || (args.size() == 1 && args.front() == title);
}

bool is_entry(const std::string& arg) {
  auto name = fs::path(arg).filename();
  return name == "openclaw" || name == "openclaw.mjs";
}

// The script a Node command line runs: the first argument past Node's own
// options (and the values of those that take one). None when Node runs code
// given on its command line (`-e`, `-p`), where any words may follow.
std::vector<std::string>::const_iterator node_script(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 4> kCode{"-e", "--eval", "-p", "--print"};
  static constexpr std::array<std::string_view, 8> kTakesValue{
      "-r", "--require",    "--import", "--loader", "--experimental-loader",
      "-C", "--conditions", "--title"};
  for (auto at = args.begin() + (args.empty() ? 0 : 1); at != args.end(); ++at) {
    if (std::ranges::find(kCode, *at) != kCode.end()) return args.end();
    if (std::ranges::find(kTakesValue, *at) != kTakesValue.end()) {
      if (++at == args.end()) break;
    } else if (*at == "--") {
      return std::next(at);
    } else if (!at->starts_with("-")) {
      return at;
    }
  }
  return args.end();
}

// `gateway` (or `gateway run`) after the entry at `entry`, past the options
// OpenClaw takes before its command (`--profile work`, `--dev`).
bool runs_gateway_command(const std::vector<std::string>& args,
                          std::vector<std::string>::const_iterator entry) {
  auto at = std::next(entry);
  while (at != args.end()) {
    if (*at == "--profile" || *at == "--container") {
      at = std::next(at) == args.end() ? args.end() : std::next(at, 2);
    } else if (at->starts_with("--profile=") || at->starts_with("--container=") || *at == "--dev" ||
               *at == "--no-color") {
      ++at;
    } else {
      break;
    }
  }
  if (at == args.end() || *at != "gateway") return false;
  auto sub = std::next(at);
  return sub == args.end() || *sub == "run" || sub->starts_with("-");
}

}  // namespace

OpenclawRun openclaw_run_of(const platform::ProcessCommand& command) {
  const auto& args = command.arguments;
  // Before it gives way to Node: a shell running a launcher named `openclaw`
  // (the kernel puts the shell first, then the script), or the managed
  // runtime's Node where that is a script.
  if (runs_shell(command)) {
    if (args.size() < 2) return OpenclawRun::kNone;
    if (is_entry(args[1]))
      return runs_gateway_command(args, std::next(args.begin())) ? OpenclawRun::kGateway
                                                                 : OpenclawRun::kNone;
    if (!same_file(args[1], shell::managed_node_exe())) return OpenclawRun::kNone;
    return openclaw_run_of({.name = command.name,
                            .arguments = {std::next(args.begin()), args.end()},
                            .executable = shell::managed_node_exe()});
  }
  if (!runs_node(command)) return OpenclawRun::kNone;
  if (titled(command, "openclaw-gateway")) return OpenclawRun::kGateway;
  if (command.name == "openclaw" && args.size() == 1 && args.front() == "openclaw")
    return OpenclawRun::kSomeCommand;
  // Before it retitles itself: Node running the entry with `gateway` (Node
  // itself so named, when it was started by that name).
  auto entry = !args.empty() && is_entry(args.front()) ? args.begin() : node_script(args);
  return entry != args.end() && is_entry(*entry) && runs_gateway_command(args, entry)
             ? OpenclawRun::kGateway
             : OpenclawRun::kNone;
}

bool is_openclaw_gateway_process(const platform::ProcessCommand& command) {
  return openclaw_run_of(command) == OpenclawRun::kGateway;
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

std::optional<GatewayLock> read_gateway_lock(const fs::path& lock) {
  // A lock is a line of JSON; the file is in reach of anything of the user's.
  constexpr std::size_t kLargestLock = 64 * 1024;
  auto text = platform::read_file_up_to(lock, kLargestLock);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& payload = *parsed;
  GatewayLock read;
  if (auto pid = payload.find("pid");
      pid != payload.end() && pid->is_number_unsigned() && pid->get<std::uint64_t>() <= UINT32_MAX)
    read.pid = static_cast<ProcessId>(pid->get<std::uint64_t>());
  if (auto path = payload.find("configPath"); path != payload.end() && path->is_string())
    read.config_path = path->get<std::string>();
  return read;
}

namespace {

bool lies_under(const fs::path& file, const fs::path& folder) {
  auto [stop, rest] = std::ranges::mismatch(folder, file);
  return stop == folder.end() && rest != file.end();
}

// A gateway lock by its name: "gateway.<hash of the configuration>.lock", and
// 2026.9's "gateway.state.lock", in a folder "openclaw-<uid>" (2026.5's
// /tmp/openclaw-<uid>, 2026.9's <state>/tmp/openclaw-<uid>).
bool is_gateway_lock(const fs::path& file) {
  auto name = file.filename().string();
  return name.starts_with("gateway.") && name.ends_with(".lock") &&
         file.parent_path().filename().string().starts_with("openclaw-");
}

// What only a gateway holds open: a gateway lock, or the logs the manager
// gives the gateway it launches.
bool holds_gateway_files(const std::vector<fs::path>& files, const fs::path& logs) {
  return std::ranges::any_of(files, [&](const fs::path& file) {
    return is_gateway_lock(file) ||
           (file.parent_path() == logs &&
            (file.filename() == "gateway.log" || file.filename() == "gateway.err.log"));
  });
}

// Whether what a gateway holds open shows it running for `ours`: a file
// under its state folder, or a gateway lock kept elsewhere that names its
// configuration.
bool holds_files_of(const std::vector<fs::path>& files, const OpenclawFolders& ours,
                    const fs::path& state) {
  return std::ranges::any_of(files, [&](const fs::path& file) {
    if (lies_under(file, state)) return true;
    if (!is_gateway_lock(file)) return false;
    auto lock = read_gateway_lock(file);
    return lock && lock->config_path &&
           final_form(*lock->config_path) == final_form(ours.config_path);
  });
}

}  // namespace

GatewayProcessKind judge_gateway_process(const platform::ProcessCommand& command,
                                         const std::optional<platform::ProcessSetting>& setting,
                                         const OpenFilesReader& open_files,
                                         const OpenclawFolders& ours,
                                         const std::optional<fs::path>& account_home) {
  if (is_ending(command)) return GatewayProcessKind::kEnding;
  auto run = openclaw_run_of(command);
  if (run == OpenclawRun::kNone) return GatewayProcessKind::kNotGateway;
  std::optional<std::optional<std::vector<fs::path>>> read;
  auto files = [&]() -> const std::optional<std::vector<fs::path>>& {
    if (!read) read = open_files();
    return *read;
  };
  auto state = final_form(ours.state_dir);
  if (run == OpenclawRun::kSomeCommand &&
      !(files() && holds_gateway_files(*files(), state / "logs")))
    return GatewayProcessKind::kNotGateway;
  // Without its setting (another user's gateway) it is not this
  // installation's to adopt or end.
  if (!setting || !same_folders(openclaw_folders_of(*setting, account_home), ours))
    return GatewayProcessKind::kOtherInstallation;
  // A state folder of its start setting is the one it runs for: OpenClaw's
  // profiles keep it.
  if (folder_variable(setting->environment, "OPENCLAW_STATE_DIR"))
    return GatewayProcessKind::kGateway;
  if (!files() || !holds_files_of(*files(), ours, state))
    return GatewayProcessKind::kOtherInstallation;
  return GatewayProcessKind::kGateway;
}

std::optional<GatewayProcessLook> look_at_gateway_process(ProcessId pid) {
  auto command = platform::process_command(pid);
  if (!command) return std::nullopt;
  // What it was started with is read only for OpenClaw.
  std::optional<platform::ProcessSetting> setting;
  if (!is_ending(*command) && openclaw_run_of(*command) != OpenclawRun::kNone)
    setting = platform::process_setting(pid);
  return GatewayProcessLook{.kind = judge_gateway_process(
                                *command, setting, [pid] { return platform::open_files_of(pid); },
                                this_installation_folders(), platform::account_home_dir()),
                            .name = command->name};
}

}  // namespace qm::commands::service
