/*
 * Hands each service line to the process log, the manager log and a forwarder that batches lines
 * for the page. That forwarder is one object for the whole process, built on first use and shared
 * by logging, start and stop.
 */
#include "commands/service/service_log.h"

#include "base/log.h"
#include "commands/line_forwarder.h"
#include "commands/service/gateway_timings.h"
#include "utils/shell/manager_log.h"

namespace qm::commands::service {
namespace {

LineForwarder& service_log_sink() {
  static LineForwarder sink(emit_service_log);
  return sink;
}

}  // namespace

std::string format_service_line(std::string_view text) {
  return stamped_line(text);
}

void service_log_string(std::string_view text) {
  log::get(log::kService).info("{}", text);
  shell::append_manager_log(text);
  // Stamped here, on pushing, so a line held back in a batch keeps its own time.
  service_log_sink().push(format_service_line(text));
}

void start_service_log_forwarder() {
  auto timings = gateway_timings();
  service_log_sink().start({.size = timings.log_batch, .quiet = timings.log_quiet});
}

std::optional<JobHandle> stop_service_log_forwarder() {
  return service_log_sink().stop();
}

void emit_service_log(std::vector<std::string>& batch) {
  emit_log_lines("service:log", batch);
}

}  // namespace qm::commands::service
