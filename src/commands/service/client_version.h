#pragma once

#include <string>

#include "base/result.h"

namespace qm::commands::service {

// The manager's own version.
Result<std::string> get_client_version();

}  // namespace qm::commands::service
