#pragma once
// A system error as the manager shows it inside an error text.

#include <string>

namespace qm::platform {

// The operating system's message, then " (os error N)".
std::string os_error_text(int code);

}  // namespace qm::platform
