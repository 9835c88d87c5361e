#include "utils/shell/manager_log.h"

#include <chrono>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/files.h"

namespace qm::shell {
namespace {

// Rotation and append run under one lock, so two appends that both see the
// file at the limit do not rotate twice (the second would drop the first copy).
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void rotate_log_file(const path& file) {
  // The log folder lies in the state folder, which holds secrets: when the
  // log is first, it makes the state folder the user's alone.
  (void)platform::create_parent_folders(file, platform::FileSecrecy::kSecret);
  std::error_code ignored;
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error || size < kLogRotateBytes) return;
  path rotated = file;
  rotated += ".1";
  std::filesystem::remove(rotated, ignored);
  std::filesystem::rename(file, rotated, ignored);
}

void append_manager_log(std::string_view text) {
  std::lock_guard lock(log_mutex());
  auto file = manager_log_path();
  rotate_log_file(file);
  try {
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    auto entry = fmt::format("[{:%Y-%m-%d %H:%M:%S}] {}\n", fmt::localtime(now), text);
    // The log is best effort; its caller's work goes on.
    (void)platform::append_to_file(file, entry);
  } catch (...) {
    // fmt reports an unrepresentable local time by throwing: the entry is dropped.
  }
}

}  // namespace qm::shell
