#pragma once
// One process-wide logger on standard error. Every module logs under a target
// named after its module path. Targets are the constants below, so a typo
// cannot open a new target that no filter or capture knows about.

#include <optional>
#include <string_view>

#include <spdlog/logger.h>

namespace qm::log {

// The logger targets, one per module path; only these exist.
enum class Target {
  kApp,              // quenlow_manager
  kCommandRegistry,  // quenlow_manager::app::command_registry
  kShell,            // quenlow_manager::app::shell
  kConfig,           // quenlow_manager::commands::config
  kProcess,          // quenlow_manager::commands::process
  kService,          // quenlow_manager::commands::service
  kGateway,          // quenlow_manager::commands::gateway
  kAutostart,        // quenlow_manager::commands::autostart
  kInstaller,        // quenlow_manager::commands::installer
  kUtilsShell,       // quenlow_manager::utils::shell
  kPreventSleep,     // quenlow_manager::utils::prevent_sleep
  kDiagnostics,      // quenlow_manager::commands::diagnostics
  kCron,             // quenlow_manager::commands::cron
  kMemory,           // quenlow_manager::commands::memory
};

using enum Target;

// The target's name as it stands in each log line.
std::string_view target_name(Target target);

// Sets the level filter (trace, debug, info, warn, error, off; default info)
// and the colour style (auto, always, never; default auto) from their texts,
// none meaning the default. Loggers fetched before are reconfigured. An
// unknown level is reported once and read as info.
void configure(std::optional<std::string_view> filter, std::optional<std::string_view> style,
               std::string_view filter_source);

// The logger of one target; cheap after the first call for that target.
spdlog::logger& get(Target target);

// Writes out what every logger holds (before the process ends abruptly).
void flush_all();

}  // namespace qm::log
