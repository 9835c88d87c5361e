/*
 * Keeps a single registry of spdlog loggers, keyed by target name, that share one standard-error
 * sink. get builds a logger the first time its target is asked for, from the sink and level the
 * registry holds then; configure replaces both and pushes them into the loggers already built, so
 * the two may come in either order. One mutex guards the registry in configure, get and flush_all.
 */
#include "base/log.h"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace qm::log {
namespace {

struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  spdlog::level::level_enum level = spdlog::level::info;
  // Entries are never erased, so a reference that get returned stays good. std::less<> lets find
  // take the string_view from target_name without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Built at the first call, so a logger fetched while other statics are still being initialised
// finds the registry ready.
Registry& registry() {
  static Registry instance;
  return instance;
}

constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n] %v";

spdlog::color_mode style_from(std::optional<std::string_view> value) {
  std::string_view style = value.value_or("auto");
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

}  // namespace

std::string_view target_name(Target target) {
  switch (target) {
    case kApp:
      return "quenlow_manager";
    case kCommandRegistry:
      return "quenlow_manager::app::command_registry";
    case kShell:
      return "quenlow_manager::app::shell";
    case kConfig:
      return "quenlow_manager::commands::config";
    case kProcess:
      return "quenlow_manager::commands::process";
    case kService:
      return "quenlow_manager::commands::service";
    case kGateway:
      return "quenlow_manager::commands::gateway";
    case kAutostart:
      return "quenlow_manager::commands::autostart";
    case kInstaller:
      return "quenlow_manager::commands::installer";
    case kUtilsShell:
      return "quenlow_manager::utils::shell";
    case kPreventSleep:
      return "quenlow_manager::utils::prevent_sleep";
    case kDiagnostics:
      return "quenlow_manager::commands::diagnostics";
    case kCron:
      return "quenlow_manager::commands::cron";
    case kMemory:
      return "quenlow_manager::commands::memory";
  }
  return "quenlow_manager";
}

void configure(std::optional<std::string_view> filter, std::optional<std::string_view> style,
               std::string_view filter_source) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  bool unknown_level = false;
  // An absent or empty filter leaves the registry's level as it stands, info at first. "verbose"
  // and "OFF" both come back as off without being "off", so they end as info.
  if (filter && !filter->empty()) {
    auto level = spdlog::level::from_str(std::string(*filter));
    // from_str answers off for names it does not know; only "off" means off.
    unknown_level = level == spdlog::level::off && *filter != "off";
    reg.level = unknown_level ? spdlog::level::info : level;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(style_from(style));
  sink->set_pattern(kPattern);
  reg.sink = sink;
  for (auto& [name, logger] : reg.loggers) {
    logger->sinks().assign(1, sink);
    logger->set_level(reg.level);
  }
  // Waits until the new sink is in place, so the warning has the chosen style. It uses a logger of
  // its own because get would lock the mutex already held here and never return.
  if (unknown_level) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target_name(kApp)), sink);
    logger->warn("unknown log level '{}' in {}, using info", *filter, filter_source);
  }
}

spdlog::logger& get(Target target) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto found = reg.loggers.find(target_name(target));
  if (found != reg.loggers.end()) return *found->second;
  // The registry's first sink starts with spdlog's own pattern, and get may run before any
  // configure; setting the same pattern again changes nothing.
  reg.sink->set_pattern(kPattern);
  auto logger = std::make_shared<spdlog::logger>(std::string(target_name(target)), reg.sink);
  logger->set_level(reg.level);
  logger->flush_on(spdlog::level::warn);
  return *reg.loggers.emplace(std::string(target_name(target)), std::move(logger)).first->second;
}

void flush_all() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  for (auto& [name, logger] : reg.loggers) logger->flush();
}

}  // namespace qm::log
