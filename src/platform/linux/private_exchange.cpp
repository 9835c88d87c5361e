// Exchange files with the elevated helper. The helper runs as root on what
// these files say, so it reads a request only from a folder that nobody but
// the requesting user can enter, only when the user owns the file, and never
// through a link; it writes by creating a fresh file and renaming it into
// place, so it never writes into a file someone else put there.
#include "platform/private_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "platform/linux/private_folder_check.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/private_folder.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

Result<std::string> read_all(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A folder opened without following a link at its last component.
Result<UniqueFd> open_folder(const fs::path& folder, struct stat& st) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(system_error_text(errno));
  if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  return fd;
}

std::string random_suffix() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

// Writes `bytes` as `name` in the open folder: a new file under a temporary
// name, then renamed over `name` (a link of that name is replaced, never
// followed).
Status replace_in_folder(int folder_fd, const std::string& name, std::string_view bytes,
                         mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner) {
  auto temp = fmt::format(".{}.{}.tmp", name, random_suffix());
  UniqueFd fd(::openat(folder_fd, temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return fail(system_error_text(errno));
  auto written = [&]() -> Status {
    QM_TRY_STATUS(write_all(fd.get(), bytes));
    if (owner && ::fchown(fd.get(), owner->first, owner->second) != 0)
      return fail(system_error_text(errno));
    if (::fchmod(fd.get(), mode) != 0) return fail(system_error_text(errno));
    if (::fsync(fd.get()) != 0) return fail(system_error_text(errno));
    if (::renameat(folder_fd, temp.c_str(), folder_fd, name.c_str()) != 0)
      return fail(system_error_text(errno));
    return ok();
  }();
  if (!written) ::unlinkat(folder_fd, temp.c_str(), 0);
  return written;
}

}  // namespace

Result<fs::path> private_exchange_folder() {
  // The runtime folder of the session is private already; otherwise a folder
  // of our own in the temporary folder, checked because anyone may have
  // created that name first.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    struct stat st;
    if (::stat(runtime, &st) == 0 && is_private_folder(st, ::getuid()))
      return ensure_private_folder(runtime, "quenlow-manager");
  }
  return private_temp_folder();
}

Status create_private_file(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(system_error_text(errno));
  auto written = write_all(fd.get(), bytes);
  if (!written) ::unlink(path.c_str());
  return written;
}

Result<std::string> read_request_file(const fs::path& path, const HelperUser& user) {
  if (path.empty() || !path.has_filename()) return fail(system_error_text(ENOENT));
  struct stat folder_st;
  auto folder = QM_TRY(open_folder(path.parent_path(), folder_st));
  if (!is_private_folder(folder_st, user.uid)) return fail("请求文件不在发起用户的私有目录中");
  UniqueFd fd(::openat(folder.get(), path.filename().c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return fail("请求文件不能是符号链接");
    return fail(system_error_text(errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != user.uid)
    return fail("请求文件不是发起用户拥有的普通文件");
  return read_all(fd.get());
}

Status write_response_file(const fs::path& path, std::string_view bytes, const HelperUser& user) {
  if (!path.has_filename()) return fail(system_error_text(EISDIR));
  struct stat folder_st;
  auto folder = QM_TRY(open_folder(path.parent_path(), folder_st));
  if (!is_private_folder(folder_st, user.uid)) return fail("响应文件不在发起用户的私有目录中");
  std::optional<std::pair<uid_t, gid_t>> owner;
  if (::geteuid() == 0)
    owner = {static_cast<uid_t>(user.uid), user.gid ? static_cast<gid_t>(*user.gid) : gid_t(-1)};
  return replace_in_folder(folder.get(), path.filename().string(), bytes, 0600, owner);
}

Status prepare_helper_state_folder(const fs::path& folder, const HelperUser& user) {
  if (!user.elevated) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(system_error_text(error.value()));
    return ok();
  }
  // Never create folders as root on a path the user controls.
  struct stat st;
  auto fd = QM_TRY(open_folder(folder, st));
  if (st.st_uid != user.uid) return fail("状态目录不属于发起请求的用户");
  return ok();
}

// The state file's folder, checked on the descriptor that is then used: a
// folder swapped after an earlier check cannot lead root elsewhere.
Result<UniqueFd> open_state_folder(const fs::path& path, const HelperUser& user) {
  if (!path.has_filename()) return fail(system_error_text(EISDIR));
  struct stat st;
  auto folder = QM_TRY(open_folder(path.parent_path(), st));
  if (user.elevated && st.st_uid != user.uid) return fail("状态目录不属于发起请求的用户");
  return folder;
}

Result<std::optional<std::string>> read_helper_state_file(const fs::path& path,
                                                          const HelperUser& user) {
  if (!path.has_filename()) return std::optional<std::string>();
  struct stat folder_st;
  auto folder = open_folder(path.parent_path(), folder_st);
  if (!folder) return std::optional<std::string>();  // no folder, no state
  if (user.elevated && folder_st.st_uid != user.uid) return fail("状态目录不属于发起请求的用户");
  UniqueFd fd(::openat(folder->get(), path.filename().c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::optional<std::string>();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<std::string>();
  // The file lies in the user's folder; what it remembers is restored with
  // root's rights, so only a file the helper itself wrote is believed.
  if (user.elevated && st.st_uid != ::geteuid()) return fail("状态文件不是由 helper 写入的");
  auto text = read_all(fd.get());
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

Status write_helper_state_file(const fs::path& path, std::string_view bytes,
                               const HelperUser& user) {
  auto folder = QM_TRY(open_state_folder(path, user));
  return replace_in_folder(folder.get(), path.filename().string(), bytes, 0644, std::nullopt);
}

}  // namespace qm::platform
