#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qm::platform {

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::string system_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return system_error_text(error.value());
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string last_system_error_text() {
  return system_error_text(errno);
}

}  // namespace qm::platform
