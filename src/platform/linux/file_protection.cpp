// Linux protection of a file: owner root, mode 0444 and the immutable flag.
// The immutable flag is what keeps the user's own processes out; owner and
// mode make the state visible to ordinary tools. The state before the first
// protection is remembered as "uid=…;gid=…;mode=…;flags=…;dev=…;ino=…" and
// restored exactly on release; device and inode say which file it was.
#include "platform/file_protection.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kProtectedMode = 0444;
constexpr mode_t kReleasedMode = 0644;

struct Protection {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  unsigned flags;
  dev_t dev;
  ino_t ino;
};

std::string format_descriptor(const Protection& p) {
  return fmt::format("uid={};gid={};mode={:04o};flags=0x{:x};dev={};ino={}", p.uid, p.gid, p.mode,
                     p.flags, p.dev, p.ino);
}

template <class T>
bool parse_field(std::string_view& text, std::string_view name, int base, T& value) {
  if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '=')
    return false;
  text.remove_prefix(name.size() + 1);
  auto end = text.find(';');
  auto digits = text.substr(0, end);
  if (base == 16) {
    if (!digits.starts_with("0x")) return false;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return false;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return true;
}

std::optional<Protection> parse_descriptor(std::string_view text) {
  Protection p{};
  if (!parse_field(text, "uid", 10, p.uid) || !parse_field(text, "gid", 10, p.gid) ||
      !parse_field(text, "mode", 8, p.mode) || !parse_field(text, "flags", 16, p.flags) ||
      !parse_field(text, "dev", 10, p.dev) || !parse_field(text, "ino", 10, p.ino) ||
      !text.empty() || p.mode > 07777)
    return std::nullopt;
  return p;
}

// A regular file opened without following a link, with its metadata and flags.
struct OpenFile {
  UniqueFd fd;
  struct stat st;
  unsigned flags;
};

// No link anywhere on the way (the helper's paths are real paths): a folder
// swapped for a link cannot lead it to another file.
int open_path_without_links(const fs::path& path) {
  open_how how{};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

Result<OpenFile> open_regular_file(const fs::path& path) {
  // The type is checked on a path descriptor before anything is opened for
  // real: opening a device (a watchdog, a tape) as root has effects of its own.
  UniqueFd handle(open_path_without_links(path));
  if (!handle) {
    if (errno == ELOOP) return fail("不能处理符号链接");
    return fail(system_error_text(errno));
  }
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return fail(system_error_text(errno));
  if (S_ISLNK(st.st_mode)) return fail("不能处理符号链接");
  if (!S_ISREG(st.st_mode)) return fail("只能处理普通文件");
  auto reopen = fmt::format("/proc/self/fd/{}", handle.get());
  UniqueFd fd(::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return fail(system_error_text(errno));
  OpenFile file{std::move(fd), {}, 0};
  if (::fstat(file.fd.get(), &file.st) != 0) return fail(system_error_text(errno));
  if (file.st.st_dev != st.st_dev || file.st.st_ino != st.st_ino) return fail("只能处理普通文件");
  int flags = 0;
  if (::ioctl(file.fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return fail(system_error_text(errno));
  file.flags = static_cast<unsigned>(flags);
  return file;
}

bool in_protected_form(const OpenFile& file) {
  return file.st.st_uid == 0 && (file.flags & FS_IMMUTABLE_FL) != 0;
}

// When the helper works for another user, it touches only that user's own
// files, or the very files it protected itself (in their protected form, with
// the device and inode it recorded). Otherwise a request could, for example,
// hand a system file over to the user.
Status check_may_change(const OpenFile& file, const HelperUser& user,
                        const std::optional<Protection>& remembered) {
  if (!user.elevated || user.uid == 0) return ok();
  if (file.st.st_uid == user.uid) return ok();
  if (remembered && in_protected_form(file) && file.st.st_dev == remembered->dev &&
      file.st.st_ino == remembered->ino)
    return ok();
  return fail("文件不属于发起请求的用户");
}

Status set_flags(const OpenFile& file, unsigned flags) {
  int value = static_cast<int>(flags);
  if (::ioctl(file.fd.get(), FS_IOC_SETFLAGS, &value) != 0) return fail(system_error_text(errno));
  return ok();
}

// Owner and mode can change only while the immutable flag is off.
Status set_owner_and_mode(OpenFile& file, uid_t uid, gid_t gid, mode_t mode) {
  if (file.flags & FS_IMMUTABLE_FL) {
    QM_TRY_STATUS(set_flags(file, file.flags & ~FS_IMMUTABLE_FL));
    file.flags &= ~FS_IMMUTABLE_FL;
  }
  if (::fchown(file.fd.get(), uid, gid) != 0) return fail(system_error_text(errno));
  // After the owner: a change of owner clears the set-id bits.
  if (::fchmod(file.fd.get(), mode) != 0) return fail(system_error_text(errno));
  return ok();
}

}  // namespace

std::string_view protection_kind() {
  return "linux";
}

Result<std::string> protect_file(const fs::path& path, const HelperUser& user,
                                 std::optional<std::string_view> remembered) {
  std::optional<Protection> recorded;
  if (remembered) {
    recorded = parse_descriptor(*remembered);
    if (!recorded) return fail("无效的权限记录: {}", *remembered);
  }
  auto file = QM_TRY(open_regular_file(path));
  QM_TRY_STATUS(check_may_change(file, user, recorded));
  auto before = format_descriptor({file.st.st_uid, file.st.st_gid, file.st.st_mode & 07777,
                                   file.flags, file.st.st_dev, file.st.st_ino});
  QM_TRY_STATUS(set_owner_and_mode(file, 0, 0, kProtectedMode));
  QM_TRY_STATUS(set_flags(file, file.flags | FS_IMMUTABLE_FL));
  return before;
}

Status restore_file_protection(const fs::path& path, std::string_view descriptor,
                               const HelperUser& user) {
  auto wanted = parse_descriptor(descriptor);
  if (!wanted) return fail("无效的权限记录: {}", descriptor);
  auto file = QM_TRY(open_regular_file(path));
  QM_TRY_STATUS(check_may_change(file, user, wanted));
  QM_TRY_STATUS(set_owner_and_mode(file, wanted->uid, wanted->gid, wanted->mode));
  // Flags the file system keeps for itself (extents, inline data) are not
  // anyone's to set; they stay as they are.
  unsigned flags = (file.flags & ~FS_FL_USER_MODIFIABLE) | (wanted->flags & FS_FL_USER_MODIFIABLE);
  if (file.flags != flags) QM_TRY_STATUS(set_flags(file, flags));
  return ok();
}

Status reset_file_protection(const fs::path& path, const HelperUser& user) {
  auto file = QM_TRY(open_regular_file(path));
  // Without a record nothing says the helper protected this file: only the
  // user's own files are handed back.
  QM_TRY_STATUS(check_may_change(file, user, std::nullopt));
  gid_t gid = user.gid ? static_cast<gid_t>(*user.gid) : static_cast<gid_t>(-1);
  return set_owner_and_mode(file, user.uid, gid, kReleasedMode);
}

}  // namespace qm::platform
