#pragma once
// Writing all of a text to a descriptor: a write may take fewer bytes than
// asked, or be cut short by a signal before it took any.

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/result.h"
#include "platform/system_error.h"

namespace qm::platform {

inline Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

}  // namespace qm::platform
