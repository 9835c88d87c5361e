#include "commands/service/gateway_start.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/gateway/operator_access.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/legacy_service.h"
#include "commands/service/log_tail.h"
#include "commands/service/service_log.h"
#include "platform/detached_process.h"
#include "platform/environment.h"
#include "utils/shell/env_file.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"
#include "utils/shell/manager_log.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::service {
namespace {

spdlog::logger& service_logger() {
  return log::get(log::kService);
}
spdlog::logger& shell_logger() {
  return log::get(log::kUtilsShell);
}

bool is_blank_text(const Json& value) {
  return !value.is_string() || trim(value.get<std::string>()).empty();
}

// Makes openclaw.json ask for a local gateway on a valid port, bound to
// loopback: without a bind OpenClaw listens on every address inside
// containers. The page's origins go into the control UI's allow list here,
// before the launch: the gateway reads that list only when it starts. Other
// values stay as they are. Failures are only logged.
void sync_gateway_config() {
  auto synced = config::run_config_transaction(
      {.label = "本地网关配置", .refresh_gateway = false}, [](config::ConfigEdit& edit) -> Status {
        auto& document = edit.document();
        if (!document.is_object() ||
            (document.contains("gateway") && !document["gateway"].is_object()))
          return fail("gateway 配置不是 JSON 对象");
        bool set_port = !configured_gateway_port(document).has_value();
        auto& gateway = document["gateway"];
        if (!gateway.is_object()) gateway = Json::object();
        if (!gateway.contains("mode") || is_blank_text(gateway["mode"])) gateway["mode"] = "local";
        if (set_port) gateway["port"] = kDefaultGatewayPort;
        if (!gateway.contains("bind") || is_blank_text(gateway["bind"]))
          gateway["bind"] = "loopback";
        if (auto origins = commands::gateway::add_local_ui_origins(document); !origins)
          service_logger().warn("[服务] 启动前写入 Gateway 控制台来源失败: {}", origins.error());
        return ok();
      });
  if (!synced) service_logger().warn("[服务] 启动前同步本地网关配置失败: {}", synced.error());
}

// The listener the file asked for when this run last launched the gateway,
// and the process that listened.
struct LaunchedListener {
  platform::ProcessId pid;
  Json listener;
};

struct LaunchedListenerSlot {
  std::mutex mutex;
  std::optional<LaunchedListener> launched;
};

LaunchedListenerSlot& launched_listener() {
  static LaunchedListenerSlot slot;
  return slot;
}

void remember_launched_listener(platform::ProcessId pid, Json listener) {
  auto& slot = launched_listener();
  std::lock_guard lock(slot.mutex);
  slot.launched = LaunchedListener{pid, std::move(listener)};
}

std::optional<Json> configured_listener() {
  auto document = config::load_openclaw_config();
  if (!document) return std::nullopt;
  return config::gateway_listener(*document);
}

struct GatewayLaunch {
  platform::DetachedLaunch launch;
  // How the program is named in messages.
  std::string program_text;
};

Result<GatewayLaunch> gateway_command(std::uint16_t port) {
  std::vector<std::string> args{"gateway", "--port", std::to_string(port)};
  GatewayLaunch result;
  if (auto managed = QM_TRY(shell::managed_openclaw_command(args))) {
    shell_logger().info("[Shell] 托管运行时: 直接执行 node openclaw.mjs");
    result.launch.program = managed->program;
    result.launch.args = std::move(managed->args);
    result.program_text = fmt::format("{} {}", shell::managed_node_exe().string(),
                                      shell::managed_entry_script().string());
    return result;
  }
  auto launcher = shell::find_openclaw();
  if (!launcher) {
    shell_logger().warn("[Shell] 找不到 openclaw 命令");
    return fail("找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装");
  }
  shell_logger().info("[Shell] openclaw 路径: {}", *launcher);
  shell_logger().info("[Shell] Unix 模式: 直接执行");
  result.launch.program = *launcher;
  result.launch.args = std::move(args);
  result.program_text = *launcher;
  return result;
}

// The manager's environment, the env file's pairs, then the variables of
// this installation, which win over a pair of the same name.
platform::EnvBlock gateway_environment(const std::map<std::string, std::string>& env_pairs,
                                       const std::string& path, bool runtime_complete) {
  auto env = shell::environment_for_openclaw();
  for (const auto& [name, value] : env_pairs) platform::set_in_env_block(env, name, value);
  platform::set_in_env_block(env, "PATH", path);
  platform::set_in_env_block(env, "OPENCLAW_CONFIG_PATH", shell::openclaw_config_path().string());
  platform::set_in_env_block(env, "OPENCLAW_STATE_DIR", shell::openclaw_state_dir().string());
  if (runtime_complete)
    platform::set_in_env_block(env, shell::kManagedInstallVariable,
                               shell::openclaw_home().string());
  if (auto token = shell::gateway_token())
    platform::set_in_env_block(env, "OPENCLAW_GATEWAY_TOKEN", *token);
  // A reload then restarts the gateway in place, so the owner record's pid stays true.
  platform::set_in_env_block(env, "OPENCLAW_NO_RESPAWN", "1");
  return env;
}

Result<platform::ProcessId> launch_gateway(std::uint16_t port) {
  shell_logger().info("[Shell] 后台启动 openclaw gateway...");
  shell_logger().info("[Shell] 加载用户环境变量...");
  auto env_pairs = shell::load_env_file();
  shell_logger().info("[Shell] 已加载 {} 个环境变量", env_pairs.size());
  for (const auto& [name, value] : env_pairs) shell_logger().debug("[Shell] - 环境变量: {}", name);
  auto path = shell::extended_path();
  shell_logger().info("[Shell] 扩展 PATH: {}", path);

  auto command = QM_TRY(gateway_command(port));
  bool runtime_complete = shell::check_managed_runtime().has_value();
  command.launch.environment = gateway_environment(env_pairs, path, runtime_complete);
  if (runtime_complete) command.launch.working_dir = shell::openclaw_home();

  auto state_text = shell::openclaw_state_dir().string();
  std::filesystem::path out_log = state_text + "/logs/gateway.log";
  std::filesystem::path err_log = state_text + "/logs/gateway.err.log";
  // Rotating creates the log folder, and the state folder private when missing.
  shell::rotate_log_file(out_log);
  shell::rotate_log_file(err_log);
  shell_logger().info("[Shell] 日志输出到: {} / {}", out_log.string(), err_log.string());
  command.launch.stdout_file = out_log;
  command.launch.stderr_file = err_log;

  shell_logger().info("[Shell] 启动 gateway 进程...");
  auto pid = platform::launch_detached(command.launch);
  if (!pid) {
    shell_logger().warn("[Shell] ✗ Gateway 启动失败: {}", pid.error());
    return fail("启动失败 (路径: {}): {}", command.program_text, pid.error());
  }
  shell_logger().info("[Shell] ✓ Gateway 进程已启动, PID: {}", *pid);
  return *pid;
}

// The recorded gateway of this installation, alive but not listening, is
// restarting in place (it drains running work before it closes its port): a
// second gateway beside it would lose the port to it or take it from it. Its
// answer once it listens again; none when it is gone, or there is none, and
// a start may launch. One that does not listen again within the time a
// restart in place takes is hung (a plug-in's clean-up that never ends), and
// is ended.
std::optional<Result<std::string>> wait_for_restart_in_place(std::uint16_t port) {
  auto pid = recorded_gateway(port);
  if (!pid) return std::nullopt;
  service_log("[服务] Gateway 进程 {} 正在重启，等待它重新监听端口，不再启动第二个", *pid);
  auto timings = gateway_timings();
  auto deadline = std::chrono::steady_clock::now() + timings.reload_listen_bound;
  while (is_pid_alive(*pid)) {
    if (auto listener = first_listening_pid(port)) {
      (void)write_gateway_owner(port, *listener);
      service_log("[服务] 启动成功，PID {}", *listener);
      return Result<std::string>(fmt::format("服务已启动，PID: {}", *listener));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      service_log("[服务] Gateway 进程 {} 未在重启时限内恢复监听，结束它后重新启动", *pid);
      kill_process_tree(*pid, false);
      auto ends_by = std::chrono::steady_clock::now() + timings.graceful_end_wait;
      while (is_pid_alive(*pid) && std::chrono::steady_clock::now() < ends_by)
        std::this_thread::sleep_for(timings.port_free_poll);
      if (is_pid_alive(*pid)) kill_process_tree(*pid, true);
      remove_gateway_owner();
      return std::nullopt;
    }
    std::this_thread::sleep_for(timings.readiness_poll);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> start_gateway() {
  GatewayActivityScope starting(GatewayActivity::kStarting);
  clear_gateway_failure();
  service_log("[服务] 开始启动 OpenClaw 服务");
  auto port = gateway_port();
  if (auto runtime = shell::check_managed_runtime(); !runtime)
    return fail("托管运行时不完整，无法启动（建议重新安装/修复 OpenClaw Runtime）：{}",
                runtime.error());

  auto status = gateway_status();
  if (status.running) {
    if (auto record = read_gateway_owner(); record && is_owned_gateway(*record, port, status.pid)) {
      if (record->pid != status.pid) (void)write_gateway_owner(port, status.pid);
      return fail("服务已在运行中");
    }
    QM_TRY_STATUS(free_gateway_port(port));
  }

  if (!status.running)
    if (auto restarting = wait_for_restart_in_place(port)) return std::move(*restarting);

  if (!shell::find_openclaw()) return fail("找不到 openclaw 命令，请先完成安装");
  sync_gateway_config();
  auto listener_at_launch = configured_listener();

  remove_leftover_gateway_service();
  service_log("[服务] 使用后台 gateway 进程启动");
  auto pid = launch_gateway(port);
  if (!pid) return fail("启动服务失败: {}", pid.error());

  auto timings = gateway_timings();
  auto launched_at = std::chrono::steady_clock::now();
  int attempt = 0;
  for (;;) {
    ++attempt;
    std::this_thread::sleep_for(timings.readiness_poll);
    auto listener = first_listening_pid(port);
    // The gateway may start listening between the two looks: a port that
    // answers is asked once more for its listener, so the record gets its pid.
    bool reachable = !listener && is_port_reachable(port);
    if (reachable) listener = first_listening_pid(port);
    if (listener) {
      (void)write_gateway_owner(port, *listener);
      if (listener_at_launch) remember_launched_listener(*listener, *listener_at_launch);
      service_log("[服务] 启动成功，PID {}", *listener);
      return fmt::format("服务已启动，PID: {}", *listener);
    }
    if (reachable) {
      (void)write_gateway_owner(port, std::nullopt);
      service_log("[服务] 启动成功，端口已可访问");
      return std::string("服务已启动，网页端已可访问");
    }
    if (attempt % 3 == 0) service_logger().debug("[服务] 等待中... ({}秒)", attempt);
    if (attempt >= timings.readiness_attempts &&
        (!is_pid_alive(*pid) ||
         std::chrono::steady_clock::now() - launched_at >= timings.readiness_limit))
      break;
  }

  auto lines = tail_lines(shell::openclaw_state_dir().string() + "/logs/gateway.err.log", 20);
  if (!lines.empty()) {
    auto joined = clipped_text(fmt::format("{}", fmt::join(lines, " | ")));
    service_log("[服务] 启动超时，gateway.err.log 尾部: {}", joined);
    return fail("服务启动超时（{}秒），gateway.err.log: {}", attempt, joined);
  }
  if (is_pid_alive(*pid))
    return fail(
        "服务启动超时（{}秒），后台进程仍在运行但端口未就绪（PID: {}），请检查 gateway.err.log",
        attempt, *pid);
  return fail("服务启动超时（{}秒），请检查 openclaw 日志", attempt);
}

bool listens_as_launched(platform::ProcessId gateway) {
  std::optional<LaunchedListener> launched;
  {
    auto& slot = launched_listener();
    std::lock_guard lock(slot.mutex);
    launched = slot.launched;
  }
  if (!launched || launched->pid != gateway) return false;
  auto now = configured_listener();
  return now && *now == launched->listener;
}

}  // namespace qm::commands::service
