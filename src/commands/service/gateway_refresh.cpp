#include "commands/service/gateway_refresh.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_hooks.h"
#include "commands/service/gateway_operation.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

using Clock = std::chrono::steady_clock;

spdlog::logger& service_logger() {
  return log::get(log::kService);
}

struct LastGatewayRefresh {
  std::mutex mutex;
  std::optional<Clock::time_point> at;
};

LastGatewayRefresh& last_gateway_refresh() {
  static LastGatewayRefresh last;
  return last;
}

bool refreshed_recently() {
  auto& last = last_gateway_refresh();
  std::lock_guard lock(last.mutex);
  return last.at && Clock::now() - *last.at < gateway_timings().refresh_quiet;
}

}  // namespace

void mark_gateway_refreshed() {
  auto& last = last_gateway_refresh();
  std::lock_guard lock(last.mutex);
  last.at = Clock::now();
}

Status refresh_gateway_after_config_change(std::string_view label) {
  // A stop that runs meanwhile has the last word: one that comes after this
  // refresh ends what it restarted, one that came before leaves nothing
  // running to refresh.
  auto held = lock_gateway_operation();
  if (!gateway_status().running) {
    service_logger().info("[服务] {} 已保存，但当前 Gateway 未运行，跳过运行态刷新", label);
    return ok();
  }
  if (refreshed_recently()) {
    service_logger().info("[服务] {} 已保存，最近刚完成 Gateway 刷新，跳过重复重启", label);
    return ok();
  }
  service_log("[服务] {} 已保存，正在刷新运行中的 Gateway 配置", label);

  auto official = official_gateway_command("restart", gateway_timings().refresh_limit_seconds);
  if (official) {
    auto output = trim(*official);
    if (!output.empty()) {
      service_log("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: {}", output);
    } else {
      service_log("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置");
    }
    mark_gateway_refreshed();
    return ok();
  }

  service_logger().warn("[服务] openclaw gateway restart 失败，回退到本地 stop/start: {}",
                        official.error());
  service_log("[服务] 官方 Gateway 重启失败，回退到本地重启: {}", official.error());
  QM_TRY(restart_gateway(held));
  mark_gateway_refreshed();
  return ok();
}

void install_gateway_config_hooks() {
  config::install_config_hooks([](config::ConfigHooks& hooks) {
    hooks.refresh_gateway_after_config_change = refresh_gateway_after_config_change;
  });
}

}  // namespace qm::commands::service
