/*
 * Fills a buffer with the kernel's random bytes, asking again until the whole buffer is filled,
 * and turns to /dev/urandom when the kernel has no getrandom().
 */
#include "platform/secure_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

// Kernels older than getrandom() still have the device.
Status fill_from_device(std::span<std::uint8_t> buffer) {
  UniqueFd device(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!device) return fail(last_system_error_text());
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = ::read(device.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes sets no errno, so end of file gets its own text; retrying it could loop
    // forever.
    if (got <= 0) return fail(got < 0 ? last_system_error_text() : "/dev/urandom: end of file");
    filled += static_cast<std::size_t>(got);
  }
  return ok();
}

}  // namespace

Status fill_secure_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // The call may store less than asked: with 300 bytes wanted and 256 stored, the next round
    // asks for 44 at offset 256.
    auto got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ENOSYS) return fill_from_device(buffer.subspan(filled));
    if (got < 0) return fail(last_system_error_text());
    filled += static_cast<std::size_t>(got);
  }
  return ok();
}

}  // namespace qm::platform
