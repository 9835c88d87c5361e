/*
 * Stops and deletes the leftover systemd user service named by kLegacyServiceUnit, asking systemd
 * for its state before acting. The removal first runs a stop whose failure is only logged, then
 * the uninstall, which looks at the unit afresh and stops it again if it still runs. Both share
 * one polling wait, bounded by the gateway timings.
 */
#include "commands/service/legacy_service.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_log.h"
#include "platform/user_service.h"

namespace qm::commands::service {
namespace {

spdlog::logger& logger() {
  return log::get(log::kService);
}

// The stop phase of the start's removal, each step with its own text.
Status stop_leftover() {
  auto state = platform::query_user_service(kLegacyServiceUnit);
  if (!state) return fail("连接 systemd 用户服务管理器失败: {}", state.error());
  if (!state->exists)
    return fail("打开旧的 systemd 用户服务失败: Unit {} not found.", kLegacyServiceUnit);
  if (state->stopped()) return ok();
  if (auto asked = platform::request_user_service_stop(kLegacyServiceUnit); !asked)
    return fail("停止旧的 systemd 用户服务失败: {}", asked.error());
  return wait_for_service_stopped();
}

}  // namespace

Status wait_for_service_stopped() {
  auto timings = gateway_timings();
  auto started = std::chrono::steady_clock::now();
  // The time is checked before each look: with the defaults of 20 s and 500 ms that makes about 40
  // looks at most, and a zero wait fails without one.
  while (std::chrono::steady_clock::now() - started < timings.legacy_stop_wait) {
    auto state = platform::query_user_service(kLegacyServiceUnit);
    if (!state) return fail("查询服务状态失败: {}", state.error());
    // A unit that disappears during the wait counts as stopped.
    if (!state->exists || state->stopped()) return ok();
    std::this_thread::sleep_for(timings.legacy_stop_poll);
  }
  return fail("等待服务状态 {} 超时", "Stopped");
}

Status uninstall_gateway_service() {
  auto state = platform::query_user_service(kLegacyServiceUnit);
  if (!state) return fail("连接 systemd 用户服务管理器失败: {}", state.error());
  if (!state->exists)
    return fail("打开旧的 systemd 用户服务失败: Unit {} not found.", kLegacyServiceUnit);
  if (!state->stopped()) {
    // A unit that will not stop is deleted all the same.
    (void)platform::request_user_service_stop(kLegacyServiceUnit);
    (void)wait_for_service_stopped();
  }
  if (auto deleted = platform::delete_user_service(kLegacyServiceUnit, *state); !deleted)
    return fail("删除旧的 systemd 用户服务失败: {}", deleted.error());
  return ok();
}

void remove_leftover_gateway_service() {
  auto state = platform::query_user_service(kLegacyServiceUnit);
  // A failed query is treated like an absent unit: nothing is logged and nothing is removed.
  if (!state || !state->exists) return;
  service_log("[服务] 检测到旧的 systemd 用户服务残留，正在尝试移除");
  if (auto stopped = stop_leftover(); !stopped)
    logger().warn("[服务] 停止旧的 systemd 用户服务失败: {}", stopped.error());
  // Runs even when the stop above failed. A unit that never stops is thus waited for twice, about
  // 40 s with the defaults, before it is deleted.
  if (auto removed = uninstall_gateway_service(); removed) {
    service_log("[服务] 已移除旧的 systemd 用户服务残留");
  } else {
    logger().warn("[服务] 移除旧的 systemd 用户服务失败: {}", removed.error());
    service_log("[服务] 移除旧的 systemd 用户服务失败，可稍后手动清理: {}", removed.error());
  }
}

}  // namespace qm::commands::service
