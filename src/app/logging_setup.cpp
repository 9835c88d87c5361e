/*
 * Reads the two environment variables and passes them to the logger, an unset one as no value; the
 * views borrow from the local strings during the call.
 */
#include "app/logging_setup.h"

#include "base/log.h"
#include "platform/environment.h"

namespace qm::app {

void init_logging_from_environment() {
  auto filter = platform::env_var(kLogFilterVariable);
  auto style = platform::env_var(kLogStyleVariable);
  log::configure(filter ? std::optional<std::string_view>(*filter) : std::nullopt,
                 style ? std::optional<std::string_view>(*style) : std::nullopt,
                 kLogFilterVariable);
}

}  // namespace qm::app
