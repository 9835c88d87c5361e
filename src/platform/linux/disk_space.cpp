/*
 * Tells how many bytes the user can still write at a path, asking a replaceable probe first and
 * the file system if the probe is unset or gives no answer.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <mutex>

#include "platform/system_error.h"

namespace qm::platform {
namespace {

std::mutex probe_mutex;
AvailableSpaceProbe probe;

}  // namespace

Result<std::uint64_t> available_space(const std::filesystem::path& path) {
  {
    // Held while the probe runs, so a probe must not call available_space or the setter itself.
    std::lock_guard lock(probe_mutex);
    if (probe)
      if (auto answer = probe(path)) return *answer;
  }
  struct statvfs info {};
  int result = 0;
  do {
    result = ::statvfs(path.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return fail(last_system_error_text());
  // f_bavail leaves out the blocks kept back for root: what the user can use.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void set_available_space_probe_for_tests(AvailableSpaceProbe new_probe) {
  std::lock_guard lock(probe_mutex);
  probe = std::move(new_probe);
}

}  // namespace qm::platform
