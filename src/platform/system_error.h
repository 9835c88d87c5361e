#pragma once
// How an operating-system failure reads in an error text: the system's own
// message followed by " (os error N)", e.g. "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace qm::platform {

std::string system_error_text(int error_number);
std::string system_error_text(const std::error_code& error);

// The text of the calling thread's last system error (errno).
std::string last_system_error_text();

}  // namespace qm::platform
