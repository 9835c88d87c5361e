#pragma once
// A system error inside an error text: the system's message, then
// " (os error N)".

#include <string>

namespace qm::platform {

std::string os_error_text(int error_number);

// The text for the calling thread's last error (errno).
std::string last_os_error_text();

}  // namespace qm::platform
