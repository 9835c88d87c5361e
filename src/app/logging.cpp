/*
 * Keeps one table of named spdlog loggers that share a single standard error sink and one level.
 * Loggers are made on first request and stay in the table, so reading the environment later can
 * change the ones already handed out. One mutex guards the table, the sink and the level, and each
 * public function holds it for its whole run.
 */
#include "app/logging.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace qm::log {
namespace {

struct Registry {
  std::mutex mutex;
  // The sink and level set here serve loggers fetched before the environment is read.
  spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  spdlog::level::level_enum level = spdlog::level::info;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n] %v";

// A null pointer, meaning the variable is unset, and unrecognised text both give automatic colour.
spdlog::color_mode style_from(const char* value) {
  std::string_view style = value ? value : "auto";
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

}  // namespace

void init_from_environment() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  const char* filter = std::getenv(std::string(kFilterVariable).c_str());
  bool unknown_level = false;
  // An unset or empty variable leaves the current level as it is.
  if (filter && *filter) {
    auto level = spdlog::level::from_str(filter);
    // from_str answers off for names it does not know; only "off" means off.
    unknown_level = level == spdlog::level::off && std::string_view(filter) != "off";
    reg.level = unknown_level ? spdlog::level::info : level;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
      style_from(std::getenv(std::string(kStyleVariable).c_str())));
  sink->set_pattern(kPattern);
  reg.sink = sink;
  // The loggers are changed in place, not replaced, so references handed out earlier by get() stay
  // valid.
  for (auto& [name, logger] : reg.loggers) {
    logger->sinks().assign(1, sink);
    logger->set_level(reg.level);
  }
  if (unknown_level) {
    // The warning uses a logger of its own because get() would lock the mutex already held here.
    auto logger = std::make_shared<spdlog::logger>("quenlow_manager", sink);
    logger->warn("unknown log level '{}' in {}, using info", filter, kFilterVariable);
  }
}

spdlog::logger& get(std::string_view target) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto found = reg.loggers.find(target);
  if (found != reg.loggers.end()) return *found->second;
  // Covers the default sink, which has no pattern until the first logger is made or the
  // environment is read.
  reg.sink->set_pattern(kPattern);
  auto logger = std::make_shared<spdlog::logger>(std::string(target), reg.sink);
  logger->set_level(reg.level);
  logger->flush_on(spdlog::level::warn);
  // Entries are not erased, and map nodes do not move, so the returned reference lasts as long as
  // the table.
  return *reg.loggers.emplace(std::string(target), std::move(logger)).first->second;
}

void flush_all() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  for (auto& [name, logger] : reg.loggers) logger->flush();
}

}  // namespace qm::log
