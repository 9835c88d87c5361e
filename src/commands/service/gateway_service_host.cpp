#include "commands/service/gateway_service_host.h"

#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "commands/service/gateway_timings.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/service_host.h"
#include "utils/shell/env_file.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"
#include "utils/shell/manager_log.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::service {
namespace {

namespace fs = std::filesystem;

// The port of the service's gateway is fixed; the configured port is not read.
constexpr std::string_view kServicePort = "18789";

// What systemd hears at each step: the start may take a minute, the stop 15 s.
constexpr std::string_view kStarting = "EXTEND_TIMEOUT_USEC=60000000";
constexpr std::string_view kRunning = "READY=1";
constexpr std::string_view kStopping = "STOPPING=1\nEXTEND_TIMEOUT_USEC=15000000";

struct HostLocations {
  fs::path home;
  fs::path state;
  fs::path config;
  fs::path node() const { return home / ".runtime" / "node" / "bin" / "node"; }
  fs::path entry() const { return home / "openclaw.mjs"; }
  fs::path logs() const { return state / "logs"; }
};

HostLocations resolve_locations(std::span<const std::string> args) {
  auto chosen = [&](std::string_view name, const fs::path& fallback) {
    auto value = service_arg_value(args, name);
    return value ? fs::path(*value) : fallback;
  };
  return {chosen("--openclaw-home", shell::openclaw_home()),
          chosen("--openclaw-state", shell::openclaw_state_dir()),
          chosen("--openclaw-config", shell::openclaw_config_path())};
}

// The node folder, the portable git of the install when it is there, then the
// host's own PATH.
std::string child_path(const HostLocations& where) {
  std::vector<std::string> parts{where.node().parent_path().string()};
  if (auto git = where.home / ".runtime" / "tools" / "git" / "bin"; platform::path_exists(git))
    parts.push_back(git.string());
  if (auto inherited = platform::env_var("PATH");
      inherited && !inherited->empty() && is_valid_utf8(*inherited))
    parts.push_back(*inherited);
  return fmt::format("{}", fmt::join(parts, platform::kPathListSeparator));
}

platform::EnvBlock child_environment(const HostLocations& where) {
  auto env = shell::environment_for_openclaw();
  // The service's channel to systemd is the host's, not the gateway's.
  std::erase_if(env, [](const platform::EnvVar& var) { return var.first == "NOTIFY_SOCKET"; });
  platform::set_in_env_block(env, shell::kManagedInstallVariable, where.home.string());
  platform::set_in_env_block(env, "OPENCLAW_STATE_DIR", where.state.string());
  platform::set_in_env_block(env, "OPENCLAW_CONFIG_PATH", where.config.string());
  platform::set_in_env_block(env, "PATH", child_path(where));
  if (auto token = shell::gateway_token())
    platform::set_in_env_block(env, "OPENCLAW_GATEWAY_TOKEN", *token);
  // Under systemd a gateway that restarts itself would exit and wait for
  // systemd to start it again; the host would take that for the end of the
  // gateway. It restarts in place instead.
  platform::set_in_env_block(env, "OPENCLAW_NO_RESPAWN", "1");
  for (const auto& [name, value] : shell::load_env_file())
    platform::set_in_env_block(env, name, value);
  return env;
}

struct HostRun {
  platform::ServiceManagerLink link;
  platform::StopRequests stop;
  std::optional<platform::ServiceChild> child;
};

Status notify(const HostRun& run, std::string_view state, std::string_view failure) {
  if (auto sent = run.link.notify(state); !sent) return fail("{}: {}", failure, sent.error());
  return ok();
}

// A log name taken by a link or a FIFO (something else of the user's may
// write in the state folder) is not the gateway's log: its output goes nowhere.
Result<platform::AppendFile> open_gateway_log(const fs::path& file) {
  auto opened = platform::AppendFile::open(file);
  if (opened) return opened;
  shell::append_manager_log(fmt::format("[服务] 无法写入 {}，Gateway 的输出将被丢弃: {}",
                                        path_text(file), opened.error()));
  return platform::AppendFile::discard();
}

// Steps from the start report to the stop. A failure after the child started
// leaves it running.
Status serve(HostRun& run, std::span<const std::string> args) {
  QM_TRY_STATUS(notify(run, kStarting, "设置服务启动状态失败"));
  auto where = resolve_locations(args);
  if (!platform::path_exists(where.node()))
    return fail("服务缺少 Node Runtime: {}", path_text(where.node()));
  if (!platform::path_exists(where.entry()))
    return fail("服务缺少 OpenClaw 入口: {}", path_text(where.entry()));

  std::error_code error;
  fs::create_directories(where.logs(), error);
  if (error) return fail("创建日志目录失败: {}", error.message());
  auto out_log = where.logs() / "gateway.log";
  auto err_log = where.logs() / "gateway.err.log";
  shell::rotate_log_file(out_log);
  shell::rotate_log_file(err_log);
  auto output = open_gateway_log(out_log);
  if (!output) return fail("打开服务日志失败: {}", output.error());
  auto errors = open_gateway_log(err_log);
  if (!errors) return fail("打开服务错误日志失败: {}", errors.error());

  platform::ServiceChildLaunch launch{
      .program = where.node(),
      .args = {where.entry().string(), "--no-color", "gateway", "--port",
               std::string(kServicePort)},
      .environment = {},
      .working_dir = where.home,
  };
  shell::append_manager_log(
      fmt::format("[服务] 启动 Gateway: node={} entry={} cwd={} state_dir={} config={}",
                  path_text(where.node()), path_text(where.entry()), path_text(where.home),
                  path_text(where.state), path_text(where.config)));
  launch.environment = child_environment(where);
  auto child = platform::ServiceChild::start(launch, *output, *errors);
  if (!child) return fail("启动 OpenClaw Gateway 服务进程失败: {}", child.error());
  run.child.emplace(std::move(*child));

  shell::append_manager_log(
      fmt::format("[服务] systemd 服务已启动，Gateway PID {}", run.child->pid()));
  shell::append_manager_log("[服务] 已上报 Running，Gateway 将在后台继续初始化");
  QM_TRY_STATUS(notify(run, kRunning, "设置服务运行状态失败"));

  auto timings = gateway_timings();
  while (!run.stop.wait(timings.host_poll)) {
    auto ended = run.child->try_wait();
    if (!ended) return fail("读取服务进程状态失败: {}", ended.error());
    if (*ended) {
      shell::append_manager_log(fmt::format("[服务] Gateway 进程提前退出，状态 {}", **ended));
      break;
    }
  }

  QM_TRY_STATUS(notify(run, kStopping, "设置服务停止状态失败"));
  run.child->end(timings.host_child_grace);
  return ok();
}

}  // namespace

std::optional<std::string> service_arg_value(std::span<const std::string> args,
                                             std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 < args.size()) return utf8_lossy(args[i + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

int run_gateway_service_host(std::span<const std::string> args) {
  auto link = platform::ServiceManagerLink::connect();
  if (!link) {
    shell::append_manager_log("[服务] 无法连接 systemd 服务管理器: " + link.error());
    return 0;
  }
  auto stop = platform::StopRequests::install();
  if (!stop) {
    shell::append_manager_log(
        fmt::format("[服务] systemd 服务运行失败: 注册服务停止信号失败: {}", stop.error()));
    return 1;
  }
  HostRun run{std::move(*link), std::move(*stop), std::nullopt};
  if (auto served = serve(run, args); !served) {
    shell::append_manager_log("[服务] systemd 服务运行失败: " + served.error());
    return 1;
  }
  return 0;
}

}  // namespace qm::commands::service
