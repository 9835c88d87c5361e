// Linux protection of a file: owner root, mode 0444 and the immutable flag.
// The immutable flag is what keeps the user's own processes out; owner and
// mode make the state visible to ordinary tools. The state before the first
// protection is remembered as "uid=…;gid=…;mode=…;flags=…;dev=…;ino=…" and
// restored exactly on release; device and inode say which file it was.
#include "platform/file_protection.h"

#include <dirent.h>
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
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/linux/folder_listing.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kProtectedMode = 0444;
constexpr mode_t kSecretMode = 0600;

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

std::optional<ReleasedProtection> release_without_record(const FoundProtection& found,
                                                         const HelperUser& user,
                                                         FileSecrecy secrecy, unsigned umask) {
  // Exactly what protect_file leaves behind. A file in any other state was
  // never locked by the helper (the list may have named it before it
  // existed), or carries a protection someone else chose.
  bool protected_form =
      found.uid == 0 && found.gid == 0 && found.mode == kProtectedMode && found.immutable;
  if (!protected_form) return std::nullopt;
  unsigned mode = secrecy == FileSecrecy::kSecret ? kSecretMode : 0666 & ~umask;
  return ReleasedProtection{.uid = user.uid, .gid = user.gid, .mode = mode};
}

Status reset_file_protection(const fs::path& path, const HelperUser& user, FileSecrecy secrecy) {
  auto file = QM_TRY(open_regular_file(path));
  // Without a record nothing says the helper protected this file: only the
  // user's own files are handed back.
  QM_TRY_STATUS(check_may_change(file, user, std::nullopt));
  auto released = release_without_record({file.st.st_uid, file.st.st_gid, file.st.st_mode & 07777,
                                          (file.flags & FS_IMMUTABLE_FL) != 0},
                                         user, secrecy, current_umask());
  if (!released) return ok();
  gid_t gid = released->gid ? static_cast<gid_t>(*released->gid) : static_cast<gid_t>(-1);
  return set_owner_and_mode(file, released->uid, gid, released->mode);
}

namespace {

// One folder of the walk: its entries, read whole when the walk entered it,
// and its identity, checked when the walk comes back to it from below.
struct WalkedFolder {
  std::vector<ListedName> entries;
  std::size_t next = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::size_t relative_size = 0;  // the length of its path relative to the walked folder
};

// Reads the entries of the open folder `fd`, which stays open.
std::expected<WalkedFolder, FolderListingError> read_folder(int fd) {
  WalkedFolder folder;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(FolderListingError{true, errno});
  folder.dev = st.st_dev;
  folder.ino = st.st_ino;
  auto entries = list_open_folder(fd);
  if (!entries) return std::unexpected(entries.error());
  folder.entries = std::move(*entries);
  return folder;
}

}  // namespace

// Only the folder being read is open, and the walk's own stack lives on the
// heap: a tree of any depth costs neither descriptors nor call frames. Going
// back up goes through ".." and checks that it leads to the folder the walk
// came from.
std::expected<void, FolderWalkError> walk_regular_files(const fs::path& folder,
                                                        const RegularFileVisitor& visit) {
  std::string relative;  // of the open folder: empty, or ending in "/"
  auto failure = [&](std::string_view relative_folder, bool listing, std::string cause) {
    if (relative_folder.ends_with('/')) relative_folder.remove_suffix(1);
    return std::unexpected(FolderWalkError{
        relative_folder.empty() ? folder : folder / relative_folder, listing, std::move(cause)});
  };
  auto read_failure = [&](std::string_view relative_folder, FolderListingError error) {
    return failure(relative_folder, error.listing, system_error_text(error.error));
  };

  UniqueFd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) return failure("", true, system_error_text(errno));
  std::vector<WalkedFolder> open_folders;
  {
    auto top = read_folder(current.get());
    if (!top) return read_failure("", top.error());
    open_folders.push_back(std::move(*top));
  }
  std::string path;
  while (!open_folders.empty()) {
    auto& here = open_folders.back();
    if (here.next == here.entries.size()) {
      open_folders.pop_back();
      if (open_folders.empty()) break;
      auto& above = open_folders.back();
      relative.resize(above.relative_size);
      UniqueFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!parent) return failure(relative, true, system_error_text(errno));
      struct stat st {};
      if (::fstat(parent.get(), &st) != 0) return failure(relative, true, system_error_text(errno));
      if (st.st_dev != above.dev || st.st_ino != above.ino)
        return failure(relative, true, "目录在读取期间被移动");
      current = std::move(parent);
      continue;
    }
    const auto& entry = here.entries[here.next++];
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(current.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(relative, false, system_error_text(errno));
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      path.assign(relative).append(entry.name);
      visit(entry.name, path);
    } else if (type == DT_DIR) {
      relative.append(entry.name).push_back('/');
      UniqueFd child(::openat(current.get(), entry.name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) return failure(relative, true, system_error_text(errno));
      auto below = read_folder(child.get());
      if (!below) return read_failure(relative, below.error());
      below->relative_size = relative.size();
      current = std::move(child);
      open_folders.push_back(std::move(*below));
    }
  }
  return {};
}

}  // namespace qm::platform
