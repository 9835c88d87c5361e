#include "commands/service/gateway_start.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/gateway/operator_access.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/legacy_service.h"
#include "commands/service/log_tail.h"
#include "commands/service/own_gateway.h"
#include "commands/service/service_log.h"
#include "commands/service/unrecorded_gateway.h"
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
  auto document = config::load_openclaw_config_key("gateway");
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

// A log name taken by a link or a FIFO (something else of the user's may
// write in the state folder) is not the gateway's log: its output goes nowhere.
std::optional<platform::AppendFile> open_gateway_log(const std::filesystem::path& file) {
  auto opened = platform::AppendFile::open(file);
  if (opened) return std::move(*opened);
  service_log("[服务] 无法写入 {}，Gateway 的输出将被丢弃: {}", file.string(), opened.error());
  return std::nullopt;
}

// A launched gateway, and where its error log stood at the launch: what it
// says of its start is what came after.
struct LaunchedGateway {
  platform::ProcessId pid{};
  LogMark errors;
};

Result<LaunchedGateway> launch_gateway(std::uint16_t port) {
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
  auto output = open_gateway_log(out_log);
  auto errors_file = open_gateway_log(err_log);
  command.launch.stdout_file = output ? &*output : nullptr;
  command.launch.stderr_file = errors_file ? &*errors_file : nullptr;
  // Marked on the file given to the gateway: a file put at the name later
  // does not speak for it.
  LogMark errors;
  if (errors_file) {
    if (auto held = errors_file->read_back()) {
      errors.end = held->size().value_or(0);
      errors.file = std::move(*held);
    }
  }
  shell_logger().info("[Shell] 启动 gateway 进程...");
  auto pid = platform::launch_detached(command.launch);
  if (!pid) {
    shell_logger().warn("[Shell] ✗ Gateway 启动失败: {}", pid.error());
    return fail("启动失败 (路径: {}): {}", command.program_text, pid.error());
  }
  shell_logger().info("[Shell] ✓ Gateway 进程已启动, PID: {}", *pid);
  return LaunchedGateway{.pid = *pid, .errors = std::move(errors)};
}

// The gateway the launched process is once the port answers: itself (the
// manager's launch tells OpenClaw not to start itself again), or the child it
// still started itself again as (to move its compile cache to a folder of its
// own, when NODE_COMPILE_CACHE names another), which then listens there. No
// other child: one of the gateway's children is not the gateway.
platform::ProcessId launched_gateway(platform::ProcessId launched, std::uint16_t port) {
  auto listener = first_listening_pid(port);
  if (!listener || platform::parent_process_id(*listener) != launched) return launched;
  auto command = platform::process_command(*listener);
  return command && openclaw_run_of(*command) != OpenclawRun::kNone ? *listener : launched;
}

// What the gateway's error log says of why it did not come up: its last lines
// without the terminal's colours, those that name an error when there are
// such, else the last few.
std::string start_failure_lines(const std::vector<std::string>& tail) {
  constexpr std::size_t kShown = 3;
  std::vector<std::string> lines;
  for (const auto& line : tail) {
    auto plain = std::string(trim(cli::strip_ansi(line)));
    if (!plain.empty()) lines.push_back(std::move(plain));
  }
  auto says_why = [](const std::string& line) {
    auto lower = ascii_lower(line);
    for (std::string_view word : {"error", "fail", "fatal", "cannot", "unable", "refus", "invalid",
                                  "denied", "eaddrinuse", "already", "owns", "exception"})
      if (lower.contains(word)) return true;
    return false;
  };
  std::vector<std::string> why;
  std::ranges::copy_if(lines, std::back_inserter(why), says_why);
  auto& shown = why.empty() ? lines : why;
  if (shown.size() > kShown) shown.erase(shown.begin(), shown.end() - kShown);
  return clipped_text(fmt::format("{}", fmt::join(shown, " | ")));
}

// The manager's own gateway that listens where the file says is already
// running; one that listens elsewhere is moved by a restart, not joined by a
// second gateway.
Result<std::string> already_running(const OwnGateway& own, std::uint16_t port) {
  auto listening = *own.listening_port(port);
  if (listening != port)
    return fail("服务已在端口 {} 上运行，配置文件中的端口已改为 {}，请点击“重启”切换到新端口",
                listening, port);
  return fail("服务已在运行中");
}

// The manager's gateway, alive but listening nowhere, is starting (another
// run of the manager launched it) or restarting in place (it drains running
// work before it closes its port): a second gateway beside it would lose the
// port to it or take it from it, and a release that holds one lifecycle lock
// per installation refuses it. Its answer once it listens again; none once it
// is gone, and a start may launch. One that does not listen within the time a
// start or a restart in place takes is hung (a plug-in's clean-up that never
// ends), and is ended: at once when it has been silent that long already (the
// status has said so).
std::optional<Result<std::string>> wait_for_own_gateway(const OwnGateway& own, std::uint16_t port) {
  auto timings = gateway_timings();
  auto bound = own.starting() ? timings.readiness_limit : timings.reload_listen_bound;
  auto silent = silent_for(own);
  auto hung = [&] {
    service_log("[服务] Gateway 进程 {} 未在时限内监听端口，结束它后重新启动", own.pid);
    end_own_gateway(own);
    return std::nullopt;
  };
  if (silent >= bound) return hung();
  service_log("[服务] Gateway 进程 {} 正在{}，等待它监听端口，不再启动第二个", own.pid,
              own.starting() ? "启动" : "重启");
  auto deadline = std::chrono::steady_clock::now() + (bound - silent);
  while (is_pid_alive(own.pid)) {
    if (auto now = own_gateway(); now && now->listens()) {
      auto listening = *now->listening_port(port);
      if (listening != port) return already_running(*now, port);
      service_log("[服务] 启动成功，PID {}", now->pid);
      return Result<std::string>(fmt::format("服务已启动，PID: {}", now->pid));
    }
    if (std::chrono::steady_clock::now() >= deadline) return hung();
    std::this_thread::sleep_for(timings.readiness_poll);
  }
  remove_gateway_owner();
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

  if (auto own = own_gateway()) {
    if (own->listens()) return already_running(*own, port);
    if (auto answer = wait_for_own_gateway(*own, port)) return std::move(*answer);
  }
  // A gateway of this installation started elsewhere that listens nowhere
  // (restarting in place, or hung there) would hold the release's lock, or
  // run beside the new one: it is replaced.
  if (auto silent = silent_unrecorded_gateway()) {
    service_log("[服务] 此安装的 Gateway 进程 {} 未监听端口，结束它后重新启动", *silent);
    end_gateway_tree(*silent);
  }
  // Any other OpenClaw gateway on the port is ended; another program there
  // fails the start and is left alone.
  if (measure_gateway(port).running) QM_TRY_STATUS(free_gateway_port(port));

  if (!shell::find_openclaw()) return fail("找不到 openclaw 命令，请先完成安装");
  sync_gateway_config();
  auto listener_at_launch = configured_listener();

  remove_leftover_gateway_service();
  service_log("[服务] 使用后台 gateway 进程启动");
  auto launched = launch_gateway(port);
  if (!launched) return fail("启动服务失败: {}", launched.error());
  auto launched_at = std::chrono::steady_clock::now();
  auto pid = launched->pid;
  // Every run of the manager knows the gateway from now on: a status in the
  // window reads "starting" while the log-on autostart waits for it, and no
  // second start launches beside it.
  (void)write_gateway_owner(port, pid, false);

  auto timings = gateway_timings();
  int attempt = 0;
  for (;;) {
    ++attempt;
    std::this_thread::sleep_for(timings.readiness_poll);
    auto gateway = pid;
    auto ports = platform::listening_ports_of(gateway);
    // The gateway may start listening between the two looks: a port that
    // answers is asked once more for its listener, so the record says it listens.
    bool reachable = ports.empty() && is_port_reachable(port);
    if (reachable) {
      gateway = launched_gateway(pid, port);
      ports = platform::listening_ports_of(gateway);
    }
    if (!ports.empty()) {
      auto listening = std::ranges::find(ports, port) != ports.end() ? port : ports.front();
      (void)write_gateway_owner(listening, gateway);
      if (listener_at_launch) remember_launched_listener(gateway, *listener_at_launch);
      service_log("[服务] 启动成功，PID {}", gateway);
      return fmt::format("服务已启动，PID: {}", gateway);
    }
    if (reachable && listening_pids(port).empty()) {
      // The port answers without a listener the system shows (its sockets
      // are hidden from the manager): the launched process is taken to serve it.
      (void)write_gateway_owner(port, pid);
      service_log("[服务] 启动成功，端口已可访问");
      return std::string("服务已启动，网页端已可访问");
    }
    // The looks take longer than their pause while the port is probed: the
    // line counts the seconds since the launch, not the looks.
    if (attempt % 3 == 0)
      service_logger().debug("[服务] 等待中... ({}秒)",
                             std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - launched_at)
                                 .count());
    if (attempt >= timings.readiness_attempts &&
        (!is_pid_alive(pid) ||
         std::chrono::steady_clock::now() - launched_at >= timings.readiness_limit))
      break;
  }

  // A gateway that ended leaves nothing to know; one still coming up stays
  // recorded, so that the next start waits for it instead of starting another.
  if (!is_pid_alive(pid)) remove_gateway_owner();
  auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                 launched_at)
                    .count();
  auto tail = tail_lines_since(launched->errors, 20);
  if (!tail.empty()) {
    std::vector<std::string> plain;
    for (const auto& line : tail) plain.push_back(cli::strip_ansi(line));
    service_log("[服务] 启动超时，gateway.err.log 尾部: {}",
                clipped_text(fmt::format("{}", fmt::join(plain, " | "))));
    return fail("服务启动超时（{}秒），gateway.err.log: {}", waited, start_failure_lines(tail));
  }
  if (is_pid_alive(pid))
    return fail(
        "服务启动超时（{}秒），后台进程仍在运行但端口未就绪（PID: {}），请检查 gateway.err.log",
        waited, pid);
  return fail("服务启动超时（{}秒），请检查 openclaw 日志", waited);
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
