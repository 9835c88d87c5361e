#pragma once
// The logger's settings come from the environment, read once at start-up.

#include <string_view>

namespace qm::app {

// The level filter (trace, debug, info, warn, error, off; default info) and the
// colour style (auto, always, never; default auto).
inline constexpr std::string_view kLogFilterVariable = "QUENLOW_LOG";
inline constexpr std::string_view kLogStyleVariable = "QUENLOW_LOG_STYLE";

// Called first in every entry point; loggers fetched before are reconfigured.
void init_logging_from_environment();

}  // namespace qm::app
