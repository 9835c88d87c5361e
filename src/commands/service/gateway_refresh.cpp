#include "commands/service/gateway_refresh.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/ranges.h>

#include "base/job.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/service/gateway_operation.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/own_gateway.h"
#include "commands/service/service_log.h"
#include "platform/process_table.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

using Clock = std::chrono::steady_clock;
using platform::ProcessId;

spdlog::logger& service_logger() {
  return log::get(log::kService);
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The mode the saved file asks for; "hybrid" when it names none.
std::string reload_mode() {
  auto document = config::load_openclaw_config_key("gateway");
  if (!document) return "hybrid";
  auto mode = document->value(Json::json_pointer("/gateway/reload/mode"), Json());
  if (!mode.is_string()) return "hybrid";
  return std::string(trim(mode.get<std::string>()));
}

enum class Settled {
  kApplied,
  kRestarted,
  kRestartedInPlace,
  kUnseen,
  kStopped,
  kLeftToManager,
  kHung
};

long long whole_seconds(std::chrono::milliseconds span) {
  return std::chrono::duration_cast<std::chrono::seconds>(span + std::chrono::milliseconds(999))
      .count();
}

// Follows OpenClaw's reload of the saved file in what the recorded gateway
// `gateway` writes.
Result<Settled> follow_openclaw_reload(const GatewayLogMark& mark, std::uint16_t port,
                                       ProcessId gateway) {
  auto timings = gateway_timings();
  auto began = Clock::now();
  std::optional<Clock::time_point> detected_at;
  std::optional<Clock::time_point> restart_seen_at;
  // When the port closed for the restart; the epoch while it listens.
  Clock::time_point down_since{};
  // Held from here on: what the gateway writes is read from its own
  // output, still there when it ends in its restart.
  GatewayOutput output(gateway);
  for (;;) {
    auto news = output.news_since(mark);
    auto now = Clock::now();
    if (!news.invalid.empty()) return fail("OpenClaw 拒绝载入新配置: {}", news.invalid);
    if (news.left_to_manager) return Settled::kLeftToManager;
    // A gateway that ended in its restart may say why a moment later.
    auto gone = [&] {
      if (is_pid_alive(gateway) || first_listening_pid(port)) return false;
      std::this_thread::sleep_for(timings.reload_poll * 5);
      return !output.news_since(mark).left_to_manager;
    };
    if (news.restarting) {
      if (!restart_seen_at) {
        restart_seen_at = now;
        service_log("[服务] OpenClaw 正在按新配置重启 Gateway（会先等待进行中的任务结束）");
      }
      bool listening = first_listening_pid(port).has_value();
      if (news.back && listening)
        return news.listener_changed ? Settled::kRestartedInPlace : Settled::kRestarted;
      if (gone()) return Settled::kStopped;
      // Running work gets the drain budget; a gateway that closed its port
      // and drains nothing gets what a restart in place takes to listen.
      if (listening) {
        down_since = {};
      } else if (down_since == Clock::time_point{}) {
        down_since = now;
      }
      bool down = down_since != Clock::time_point{};
      if (!news.draining && down && now - down_since >= timings.reload_listen_bound)
        return Settled::kHung;
      if (now - *restart_seen_at >= timings.reload_drain_limit) {
        if (!listening) return Settled::kHung;
        return fail("OpenClaw 的 Gateway 重启未在 {} 秒内完成",
                    whole_seconds(timings.reload_drain_limit));
      }
    } else if (news.applied) {
      return Settled::kApplied;
    } else if (news.detected) {
      if (!detected_at) detected_at = now;
      // A change that needs no action is only noticed.
      if (now - *detected_at >= timings.reload_settle) return Settled::kApplied;
    } else {
      if (!is_pid_alive(gateway) && !first_listening_pid(port)) return Settled::kStopped;
      if (now - began >= timings.reload_detect) return Settled::kUnseen;
    }
    std::this_thread::sleep_for(timings.reload_poll);
  }
}

// The one restart of the manager's, where OpenClaw will not restart.
Status restart_for_change(std::optional<ProcessId> gateway, bool after_failed_restart) {
  auto held = lock_gateway_operation();
  auto own = own_gateway();
  auto status = gateway_status();
  bool alive = gateway && is_pid_alive(*gateway);
  if (!status.running && !alive && !own) {
    // OpenClaw's own restart took it down (2026.5 may end after failing to
    // start again): it ran before the save, and runs again.
    if (after_failed_restart) {
      QM_TRY(start_gateway());
      return ok();
    }
    service_log("[服务] Gateway 已停止，不再重启");
    return ok();
  }
  if (!status.running && alive && !own) {
    // OpenClaw's failed restart left the process, listening nowhere, and
    // its record is gone: the stop would not find it.
    kill_process_tree(*gateway, true);
  }
  auto port = status.port;
  if (own) {
    QM_TRY(restart_gateway(held));
    return ok();
  }

  // A gateway the manager did not start may belong to OpenClaw's own
  // service, which only OpenClaw's restart reaches.
  GatewayActivityScope restarting(GatewayActivity::kRestarting);
  auto official = official_gateway_command("restart", gateway_timings().refresh_limit);
  if (official) {
    auto output = trim(*official);
    if (!output.empty()) {
      service_log("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: {}", output);
    } else {
      service_log("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置");
    }
    return ok();
  }
  // A restart that ran out of time has usually been sent: OpenClaw restarts
  // anyway, and a stop and start on top would be a second restart.
  if (has(official.error(), "超时")) {
    service_log("[服务] openclaw gateway restart 未在时限内答复，等待 Gateway 自行恢复: {}",
                official.error());
    auto deadline = Clock::now() + gateway_timings().reload_drain_limit;
    while (!first_listening_pid(port) && !is_port_reachable(port)) {
      if (Clock::now() >= deadline) return fail("Gateway 重启后未恢复监听: {}", official.error());
      std::this_thread::sleep_for(gateway_timings().reload_poll);
    }
    return ok();
  }
  service_logger().warn("[服务] openclaw gateway restart 失败，回退到本地 stop/start: {}",
                        official.error());
  service_log("[服务] 官方 Gateway 重启失败，回退到本地重启: {}", official.error());
  QM_TRY(restart_gateway(held));
  return ok();
}

// Whether the gateway of this installation watches openclaw.json now; yes
// when that cannot be told.
bool gateway_watches_config() {
  auto record = read_gateway_owner();
  if (!record || !record->pid) return true;
  return platform::watches_file(*record->pid, shell::openclaw_config_path()).value_or(true);
}

// One refresh for the saves of `labels`, the first of them marked at `mark`.
Status settle_saved_change(const std::string& labels, const GatewayLogMark& mark,
                           const config::SavedForGateway& saved) {
  GatewayActivityScope applying(GatewayActivity::kApplying);
  auto own = own_gateway();
  auto status = gateway_status();
  if (!status.running && !own) {
    service_logger().info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", labels);
    return ok();
  }
  auto gateway = own ? std::optional<ProcessId>(own->pid) : status.pid;
  auto mode = reload_mode();
  if (mode == "off") {
    service_log(
        "[服务] {} 已保存，Gateway 未开启配置热加载（gateway.reload.mode=off），重启一次以载入",
        labels);
    return restart_for_change(gateway, false);
  }
  // A new environment is read by a new process only: OpenClaw's reload,
  // even its restart in place, keeps the one its process started with.
  auto restart_for_env = [&] {
    service_log("[服务] 环境变量文件已改变，重启一次 Gateway 以读取");
    return restart_for_change(gateway, false);
  };
  if (!own) {
    if (saved.env) return restart_for_env();
    // Its log is not the manager's to read: OpenClaw takes the change up
    // itself all the same.
    service_log("[服务] {} 已保存，Gateway 会自行载入新配置", labels);
    return ok();
  }
  if (!saved.config) return restart_for_env();
  if (saved.listener) {
    // OpenClaw's restart in place keeps the old listener, and the new one
    // then takes a second restart: the manager's, before OpenClaw's begins
    // (it waits out its debounce first), is the only outage.
    service_log("[服务] {} 已保存，监听地址改变，由管理器重启一次 Gateway", labels);
    return restart_for_change(gateway, false);
  }
  service_log("[服务] {} 已保存，等待 Gateway 载入新配置", labels);
  if (!gateway) return ok();
  auto settled = QM_TRY(follow_openclaw_reload(mark, status.port, *gateway));
  switch (settled) {
    case Settled::kApplied:
      service_log("[服务] Gateway 已载入新配置，无需重启");
      if (saved.env) return restart_for_env();
      return ok();
    case Settled::kRestarted:
      service_log("[服务] Gateway 已按新配置重启完成");
      if (saved.env) return restart_for_env();
      return ok();
    case Settled::kRestartedInPlace:
      // OpenClaw compares with the file its watcher first saw, which 2026.5
      // reads late after a start: a gateway the manager launched on the
      // listener the file asks for is told of a change that is none.
      if (listens_as_launched(*gateway)) {
        service_log("[服务] Gateway 已按新配置重启完成，监听地址与配置一致");
        if (saved.env) return restart_for_env();
        return ok();
      }
      // Run with OPENCLAW_NO_RESPAWN, OpenClaw restarts in its own process,
      // which keeps the address it listened on: a new one takes a new process.
      service_log("[服务] Gateway 已重启，但监听地址要换新进程才生效，重启一次");
      return restart_for_change(gateway, true);
    case Settled::kUnseen:
      if (saved.env) return restart_for_env();
      if (!mark.watched) {
        service_log("[服务] Gateway 保存时尚未开始监视配置文件，重启一次以载入新配置");
        return restart_for_change(gateway, false);
      }
      service_log("[服务] 未见 Gateway 的配置载入记录，新配置将由 OpenClaw 自行载入");
      return ok();
    case Settled::kStopped:
      service_log("[服务] Gateway 已停止，不再等待配置载入");
      return ok();
    case Settled::kLeftToManager:
      service_log("[服务] OpenClaw 未能自行重启以载入这项改动，重启一次");
      return restart_for_change(gateway, true);
    case Settled::kHung:
      service_log("[服务] Gateway 重启后 {} 秒内未恢复监听，结束它并重启一次",
                  whole_seconds(gateway_timings().reload_listen_bound));
      return restart_for_change(gateway, true);
  }
  return ok();
}

struct PendingRefresh {
  std::string label;
  GatewayLogMark mark;
  config::SavedForGateway saved;
};

// The saves waiting for a refresh, and the one background refresh.
struct RefreshQueue {
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<PendingRefresh> pending;
  bool running = false;
  Status last = ok();
};

RefreshQueue& refresh_queue() {
  static RefreshQueue queue;
  return queue;
}

void run_refreshes() {
  auto& queue = refresh_queue();
  start_service_log_forwarder();
  for (;;) {
    std::vector<std::string> labels;
    GatewayLogMark mark;
    config::SavedForGateway saved;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.pending.empty()) break;
      mark = queue.pending.front().mark;
      for (auto& waiting : queue.pending) {
        saved.config = saved.config || waiting.saved.config;
        saved.env = saved.env || waiting.saved.env;
        saved.listener = saved.listener || waiting.saved.listener;
        if (std::ranges::find(labels, waiting.label) == labels.end())
          labels.push_back(std::move(waiting.label));
      }
      queue.pending.clear();
    }
    clear_gateway_failure();
    auto outcome = settle_saved_change(fmt::format("{}", fmt::join(labels, "、")), mark, saved);
    if (!outcome) {
      service_logger().warn("[服务] 配置已保存，但 Gateway 刷新失败: {}", outcome.error());
      service_log("[服务] 配置已保存，但 Gateway 刷新失败: {}", outcome.error());
      // The page shows why and offers the restart, also while the gateway
      // that ran before goes on with the old configuration.
      auto own = own_gateway();
      set_gateway_failure(outcome.error(), own && own->listens()
                                               ? std::optional<ProcessId>(own->pid)
                                               : measure_gateway(gateway_port()).pid);
    }
    std::lock_guard lock(queue.mutex);
    queue.last = std::move(outcome);
  }
  stop_service_log_forwarder();
  std::lock_guard lock(queue.mutex);
  queue.running = false;
  queue.idle.notify_all();
}

}  // namespace

Status refresh_gateway_after_config_change(std::string_view label, const GatewayLogMark& mark,
                                           const config::SavedForGateway& saved) {
  auto status = gateway_status();
  if (!status.running && !own_gateway()) {
    service_logger().info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", label);
    return ok();
  }
  auto& queue = refresh_queue();
  std::lock_guard lock(queue.mutex);
  queue.pending.push_back({std::string(label), mark, saved});
  if (queue.running) return ok();
  queue.last = ok();
  auto started = start_job([](const JobProgress&) -> Result<std::string> {
    run_refreshes();
    return std::string();
  });
  if (!started) {
    queue.pending.clear();
    return fail("配置已保存，但 Gateway 刷新失败: {}", started.error());
  }
  queue.running = true;
  return ok();
}

Status wait_for_gateway_refresh() {
  auto& queue = refresh_queue();
  std::unique_lock lock(queue.mutex);
  queue.idle.wait(lock, [&] { return !queue.running && queue.pending.empty(); });
  return queue.last;
}

void install_gateway_config_hooks() {
  config::install_config_hooks([](config::ConfigHooks& hooks) {
    hooks.prepare_gateway_refresh = [] {
      auto mark = mark_gateway_logs();
      mark.watched = gateway_watches_config();
      return [mark](std::string_view label, const config::SavedForGateway& saved) {
        return refresh_gateway_after_config_change(label, mark, saved);
      };
    };
  });
}

}  // namespace qm::commands::service
