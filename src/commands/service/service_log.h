#pragma once
// The service log: every step of starting, stopping and refreshing the
// gateway as one "[服务] ..." line, written to the process log, the manager
// log and, while a service operation started from the page runs, to the page
// as `service:log` events.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/job.h"
#include "base/json.h"
#include "commands/line_forwarder.h"

namespace qm::commands::service {

// Payload of `service:log`: one line alone in `line`, two or more in `lines`.
using ServiceLogPayload = LogLinesPayload;

// One line of text formed already. Never fails; a destination that cannot
// take the line loses it silently.
void service_log_string(std::string_view text);

// One line formed from a format string and its arguments:
// service_log("[服务] 端口 {} 已强制释放", port).
template <class... Args>
void service_log(fmt::format_string<Args...> pattern, Args&&... args) {
  service_log_string(fmt::format(pattern, std::forward<Args>(args)...));
}

// Starts forwarding service lines to the window `main` in batches of at most
// 16 (a partial batch goes after 180 ms of quiet). One forwarder at a time:
// a new start replaces the previous one, which still delivers what it holds.
void start_service_log_forwarder();

// Ends forwarding; lines already written are still delivered. The stopped
// forwarder's job finishes once it has delivered them (none when no
// forwarder ran).
std::optional<JobHandle> stop_service_log_forwarder();

// Sends a batch to the window `main` when it exists and is shown, else drops
// it; the batch is empty afterwards.
void emit_service_log(std::vector<std::string>& batch);

// "[%Y-%m-%d %H:%M:%S] text" in local time: a line as the page receives it.
std::string format_service_line(std::string_view text);

}  // namespace qm::commands::service
