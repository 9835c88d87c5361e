#pragma once
// One process-wide logger on standard error. Every module logs under a target
// named after its module path, e.g. "quenlow_manager::commands::config".

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace qm::log {

// Environment variables read once at start-up: the level filter
// (trace, debug, info, warn, error, off; default info) and the colour style
// (auto, always, never; default auto).
inline constexpr std::string_view kFilterVariable = "QUENLOW_LOG";
inline constexpr std::string_view kStyleVariable = "QUENLOW_LOG_STYLE";

// Sets the level and colour style from the environment. Called first in main;
// loggers fetched before it are reconfigured.
void init_from_environment();

// The logger of one target; cheap after the first call for that target.
spdlog::logger& get(std::string_view target);

// Writes out what every logger holds (before the process ends abruptly).
void flush_all();

}  // namespace qm::log
