#pragma once
// The gateway service that older versions registered with the system's
// service manager: on this system the systemd user unit
// OpenClawGateway.service. The manager never installs it; the gateway start
// and the uninstall remove it.

#include <string_view>

#include "base/result.h"

namespace qm::commands::service {

inline constexpr std::string_view kLegacyServiceUnit = "OpenClawGateway.service";

// Success once the unit has stopped (or is gone); "查询服务状态失败: {}", or
// "等待服务状态 Stopped 超时" after legacy_stop_wait.
Status wait_for_service_stopped();

// Stops the unit when it runs (a failed stop or wait is passed over) and
// deletes it. "连接 systemd 用户服务管理器失败: {}" when systemd cannot be
// asked, "打开旧的 systemd 用户服务失败: {}" when there is no such unit,
// "删除旧的 systemd 用户服务失败: {}" when the deletion fails.
Status uninstall_gateway_service();

// The gateway start's step: when the unit exists, stops and deletes it, with
// service log lines; every failure is only logged. Nothing is logged when
// there is no unit (or no systemd to ask).
void remove_leftover_gateway_service();

}  // namespace qm::commands::service
