#include "platform/atomic_file.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/write_all.h"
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

mode_t mode_for(FileSecrecy secrecy, const std::filesystem::path& target) {
  if (secrecy == FileSecrecy::kSecret) return 0600;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0666 & ~current_umask();
}

// Temporary files are named ".<target>.tmp-XXXXXX" (mkostemp's six letters).
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempLetters = 6;

std::string temp_pattern_for(const std::filesystem::path& folder,
                             const std::filesystem::path& target) {
  return (folder / ("." + target.filename().string() + std::string(kTempMarker) +
                    std::string(kTempLetters, 'X')))
      .string();
}

bool is_temp_name(std::string_view name) {
  if (!name.starts_with('.') || name.size() < 2 + kTempMarker.size() + kTempLetters) return false;
  auto letters = name.substr(name.size() - kTempLetters);
  for (char c : letters)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - kTempLetters - kTempMarker.size(), kTempMarker.size()) ==
         kTempMarker;
}

// A temporary file untouched for this long belongs to no live writer: one
// that writes keeps its time current, and a write takes far less. Another
// process of ours (the service host) may be writing a younger one.
constexpr std::chrono::seconds kStaleAfter{60};

// The temporary files this process is writing right now: another thread's
// write in the same folder is not stale.
std::mutex in_flight_mutex;
std::set<std::string> in_flight;

void remove_stale_temp_files(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  std::lock_guard lock(in_flight_mutex);
  int folder_fd = ::dirfd(listing);
  while (auto* entry = ::readdir(listing)) {
    if (!is_temp_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::time(nullptr) - info.st_mtime < kStaleAfter.count()) continue;
    if (in_flight.contains((folder / entry->d_name).string())) continue;
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

// Takes a temporary file's name off the in-flight list when its write ends.
struct InFlightMark {
  std::string path;
  ~InFlightMark() {
    std::lock_guard lock(in_flight_mutex);
    in_flight.erase(path);
  }
};

// Writes a temporary file beside `target` with the mode, then renames it to
// `target`, which names the entry itself (a link there is replaced).
Status write_and_rename(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  remove_stale_temp_files(folder);
  std::string temp = temp_pattern_for(folder, target);
  int fd = -1;
  {
    // Created and listed in one step, so a cleanup in another thread never
    // sees the new file unlisted.
    std::lock_guard lock(in_flight_mutex);
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(last_system_error_text());
    in_flight.insert(temp);
  }
  InFlightMark mark{temp};

  auto give_up = [&](std::string error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };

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

}  // namespace

void set_atomic_write_probe_for_tests(AtomicWriteProbe new_probe) {
  std::lock_guard lock(probe_mutex);
  probe = std::move(new_probe);
}

Status write_file_atomically_through_link(const std::filesystem::path& requested,
                                          std::string_view bytes, FileSecrecy secrecy) {
  std::filesystem::path target = requested;
  std::error_code ignored;
  if (std::filesystem::is_symlink(requested, ignored)) {
    auto resolved = std::filesystem::weakly_canonical(requested, ignored);
    if (!ignored) target = resolved;
  }
  return write_and_rename(target, bytes, mode_for(secrecy, target));
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             FileSecrecy secrecy) {
  mode_t mode = 0666 & ~current_umask();
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    // A rename would put the file in a FIFO's or device's place; the name is
    // someone else's then, not a file the caller may replace.
    if (S_ISDIR(existing.st_mode)) return fail(system_error_text(EISDIR));
    if (S_ISREG(existing.st_mode))
      mode = existing.st_mode & 07777;
    else if (!S_ISLNK(existing.st_mode))
      return fail(std::string(kNotRegularFileText));
  }
  if (secrecy == FileSecrecy::kSecret) mode = 0600;
  return write_and_rename(target, bytes, mode);
}

}  // namespace qm::platform
