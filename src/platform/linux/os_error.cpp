#include "platform/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace qm::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace qm::platform
