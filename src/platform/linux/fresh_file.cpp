/*
 * Makes files under names not used before, removes each when its object goes, and sweeps up those
 * left by processes that ended early. FreshFile::create checks the folder, then makes and fills
 * the file through that one folder descriptor, which the object keeps for the removal in its
 * destructor. The name carries the maker's process id, and remove_leftover_fresh_files reads it
 * back through maker_of, so the format written and the pattern parsed must change together.
 */
#include "platform/fresh_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/process_table.h"
#include "platform/secure_random.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The folder, checked on the descriptor the file is then made through: one
// swapped after the check cannot take it elsewhere.
Result<UniqueFd> open_own_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail("{}: {}", folder.string(), last_system_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("{}: {}", folder.string(), last_system_error_text());
  if (st.st_uid != ::geteuid()) return fail("目录 {} 不属于当前用户", folder.string());
  // 022 covers the write bits of group and others: mode 0755 passes, 0775 leaves 020 and is
  // refused.
  if ((st.st_mode & 022) != 0)
    return fail("目录 {} 可被其他用户写入，请执行 chmod 700 {}", folder.string(), folder.string());
  return fd;
}

// `<pid>-<hex>` between stem and suffix: the process that made the name.
std::optional<ProcessId> maker_of(std::string_view name, std::string_view stem,
                                  std::string_view suffix) {
  // The strict length test leaves at least one character in the middle and keeps stem and suffix
  // from overlapping in a short name.
  if (name.size() <= stem.size() + suffix.size() || !name.starts_with(stem) ||
      !name.ends_with(suffix))
    return std::nullopt;
  auto middle = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
  auto dash = middle.find('-');
  // Ten digits hold the largest 32-bit id, 4294967295, and keep the sum below from overflowing 64
  // bits.
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::nullopt;
  auto digits = middle.substr(0, dash);
  auto tail = middle.substr(dash + 1);
  if (tail.empty() || tail.size() > 16) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  for (char c : tail)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  if (pid == 0 || pid > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<ProcessId>(pid);
}

}  // namespace

Result<FreshFile> FreshFile::create(const fs::path& folder, std::string_view stem,
                                    std::string_view suffix, std::string_view bytes) {
  auto folder_fd = QM_TRY(open_own_folder(folder));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    QM_TRY_STATUS(fill_secure_random(random));
    std::string hex;
    for (auto byte : random) hex += fmt::format("{:02x}", byte);
    auto name = fmt::format("{}{}-{}{}", stem, current_process_id(), hex, suffix);
    UniqueFd fd(::openat(folder_fd.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) {
      // O_EXCL refuses a name already taken, even by a link; another random part is tried, 16
      // names at most.
      if (errno == EEXIST) continue;
      return fail(last_system_error_text());
    }
    auto written = write_all(fd.get(), bytes);
    // Closing can report a write error too, so it counts as one; release keeps the descriptor from
    // being closed twice.
    if (written && ::close(fd.release()) != 0) written = fail(last_system_error_text());
    if (!written) {
      ::unlinkat(folder_fd.get(), name.c_str(), 0);
      return fail(written.error());
    }
    auto path = folder / name;
    return FreshFile(folder_fd.release(), std::move(name), std::move(path));
  }
  return fail(system_error_text(EEXIST));
}

// The -1 left behind tells the destructor of the moved-from object to remove nothing.
FreshFile::FreshFile(FreshFile&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

FreshFile::~FreshFile() {
  if (folder_fd_ < 0) return;
  ::unlinkat(folder_fd_, name_.c_str(), 0);
  ::close(folder_fd_);
}

std::size_t remove_leftover_fresh_files(const fs::path& folder, std::string_view stem,
                                        std::string_view suffix, std::chrono::seconds older_than) {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return 0;
  // closedir closes the descriptor given to fdopendir, so the listing gets a copy and folder_fd
  // keeps its own owner.
  int listed_fd = ::dup(folder_fd.get());
  if (listed_fd < 0) return 0;
  DIR* listing = ::fdopendir(listed_fd);
  if (!listing) {
    ::close(listed_fd);
    return 0;
  }
  auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  while (auto* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    auto maker = maker_of(name, stem, suffix);
    if (!maker) continue;
    struct stat st {};
    if (::fstatat(folder_fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    // With older_than at one hour, a file of ten minutes goes if its maker is dead and stays if
    // the maker is alive or this process; one of two hours goes in either case, since a process id
    // may have been reused.
    bool stale = now - modified > older_than;
    if (*maker == current_process_id() && !stale) continue;
    if (!stale && is_process_alive(*maker)) continue;
    if (::unlinkat(folder_fd.get(), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace qm::platform
