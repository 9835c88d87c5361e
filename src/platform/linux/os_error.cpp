#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qm::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r answers its own text pointer, which need not be `buffer`.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace qm::platform
