#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace qm::platform {
namespace {

std::mutex probe_mutex;
AtomicWriteProbe probe;

void run_probe(AtomicWriteStage stage, const std::filesystem::path& target) {
  AtomicWriteProbe current;
  {
    std::lock_guard lock(probe_mutex);
    current = probe;
  }
  if (current) current(stage, target);
}

Status write_all(int fd, std::string_view bytes) {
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

// The process's file-creation mask, read without changing it: umask() would
// set it for every thread for a moment, and a folder made meanwhile by
// another thread would get mode 0777.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

mode_t mode_for_new_file(FileSecrecy secrecy) {
  if (secrecy == FileSecrecy::kSecret) return 0600;
  return 0666 & ~current_umask();
}

}  // namespace

void set_atomic_write_probe_for_tests(AtomicWriteProbe new_probe) {
  std::lock_guard lock(probe_mutex);
  probe = std::move(new_probe);
}

Status write_file_atomically(const std::filesystem::path& requested, std::string_view bytes,
                             FileSecrecy secrecy) {
  // A target that is a symbolic link is written where it points, so the link stays.
  std::filesystem::path target = requested;
  std::error_code ignored;
  if (std::filesystem::is_symlink(requested, ignored)) {
    auto resolved = std::filesystem::weakly_canonical(requested, ignored);
    if (!ignored) target = resolved;
  }
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());

  auto give_up = [&](std::string error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };

  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                       : mode_for_new_file(secrecy);
  if (::fchmod(fd, mode) != 0) return give_up(last_system_error_text());

  auto half = bytes.size() / 2;
  if (auto written = write_all(fd, bytes.substr(0, half)); !written)
    return give_up(written.error());
  run_probe(AtomicWriteStage::kHalfWritten, target);
  if (auto written = write_all(fd, bytes.substr(half)); !written) return give_up(written.error());
  if (::fsync(fd) != 0) return give_up(last_system_error_text());
  run_probe(AtomicWriteStage::kBeforeRename, target);
  if (::close(fd) != 0) {
    auto error = last_system_error_text();
    ::unlink(temp.c_str());
    return fail(std::move(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto error = last_system_error_text();
    ::unlink(temp.c_str());
    return fail(std::move(error));
  }
  // The rename itself reaches the disk with the folder's entry.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return ok();
}

}  // namespace qm::platform
