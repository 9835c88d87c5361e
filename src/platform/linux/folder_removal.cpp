#include "platform/folder_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/linux/folder_listing.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

RemovalDeviceProbe& device_probe() {
  static RemovalDeviceProbe probe;
  return probe;
}

FolderIdentityProbe& identity_probe() {
  static FolderIdentityProbe probe;
  return probe;
}

// Whether an error names the step that failed or is the system's text alone.
enum class Wording { kNamedStep, kSystemText };

// Where an entry lies: its device, and its mount, which tells a bind mount
// of a folder of the same device apart (0 where the system does not say).
struct FileSystemId {
  std::uint64_t device = 0;
  std::uint64_t mount = 0;
  bool operator==(const FileSystemId&) const = default;
};

// One removal: how it words its errors, the file system it started on, and
// the mount points it left.
struct Walk {
  Wording wording;
  FileSystemId file_system;
  std::vector<std::string> kept;
};

std::unexpected<std::string> failed(Wording wording, std::string_view step, std::string text) {
  if (wording == Wording::kSystemText) return fail(std::move(text));
  return fail("{}: {}", step, text);
}

Result<FileSystemId> file_system_of(int dir_fd, const char* name, const fs::path& path) {
  struct statx st {};
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH), STATX_MNT_ID, &st) !=
      0)
    return fail(last_system_error_text());
  FileSystemId id{.device = ::makedev(st.stx_dev_major, st.stx_dev_minor),
                  .mount = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0};
  if (device_probe()) device_probe()(path, id.device);
  return id;
}

Status remove_entry(int parent_fd, const char* name, const fs::path& path, Walk& walk);

Status remove_contents(int folder_fd, const fs::path& folder, Walk& walk) {
  // Listed first and removed afterwards: removing while reading a listing
  // may skip entries.
  auto names = list_open_folder(folder_fd);
  if (!names)
    return failed(walk.wording, names.error().listing ? "读取目录失败" : "读取目录项失败",
                  system_error_text(names.error().error));
  for (const auto& entry : *names)
    QM_TRY_STATUS(remove_entry(folder_fd, entry.name.c_str(), folder / entry.name, walk));
  return ok();
}

// The folder opened without following a link, with its device checked: a
// folder of another file system is noted and answers no descriptor.
Result<UniqueFd> enter_folder(int parent_fd, const char* name, const fs::path& path, Walk& walk) {
  UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return failed(walk.wording, "读取目录失败", last_system_error_text());
  auto where = file_system_of(folder.get(), "", path);
  if (!where) return failed(walk.wording, "读取路径信息失败", std::move(where).error());
  if (*where != walk.file_system) {
    walk.kept.push_back(path.string());
    return UniqueFd();
  }
  return folder;
}

Status remove_folder_at(int parent_fd, const char* name, const fs::path& path, Walk& walk) {
  auto folder = QM_TRY(enter_folder(parent_fd, name, path, walk));
  if (!folder) return ok();
  auto kept_before = walk.kept.size();
  QM_TRY_STATUS(remove_contents(folder.get(), path, walk));
  // A mount point below holds this folder up.
  if (walk.kept.size() != kept_before) return ok();
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0)
    return failed(walk.wording, "删除目录失败", last_system_error_text());
  return ok();
}

Status remove_entry(int parent_fd, const char* name, const fs::path& path, Walk& walk) {
  struct stat st;
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(walk.wording, "读取路径信息失败", last_system_error_text());
  if (S_ISDIR(st.st_mode)) return remove_folder_at(parent_fd, name, path, walk);
  if (::unlinkat(parent_fd, name, 0) != 0)
    return failed(walk.wording, "删除文件失败", last_system_error_text());
  return ok();
}

Status kept_mounts(const Walk& walk) {
  if (walk.kept.empty()) return ok();
  return fail("{}{}", kMountsKeptText, fmt::join(walk.kept, ", "));
}

// A removal that starts at `name` in `parent_fd`: on the file system of the
// entry itself, so that a mount point given as the folder is emptied.
Status remove_starting_at(int parent_fd, const char* name, const fs::path& path, Wording wording) {
  auto where = file_system_of(parent_fd, name, path);
  if (!where) return failed(wording, "读取路径信息失败", std::move(where).error());
  Walk walk{.wording = wording, .file_system = *where};
  QM_TRY_STATUS(remove_entry(parent_fd, name, path, walk));
  return kept_mounts(walk);
}

// The folder holding `path` and the name of `path` in it. A path that ends in
// a separator names its last component, never what a link there points to.
Result<std::pair<UniqueFd, std::string>> parent_and_name(const fs::path& path) {
  auto clean = path.lexically_normal();
  if (!clean.has_filename() && clean.has_parent_path() && clean != clean.root_path())
    clean = clean.parent_path();
  auto name = clean.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(system_error_text(EINVAL));
  auto parent = clean.parent_path();
  UniqueFd parent_fd(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return fail(last_system_error_text());
  return std::pair{std::move(parent_fd), std::move(name)};
}

}  // namespace

Status remove_folder_tree(const fs::path& folder) {
  auto [parent, name] = QM_TRY(parent_and_name(folder));
  UniqueFd fd(
      ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A link opened without following reports ELOOP; it is no folder either.
  if (!fd) return fail(system_error_text(errno == ELOOP ? ENOTDIR : errno));
  auto where = QM_TRY(file_system_of(fd.get(), "", folder));
  Walk walk{.wording = Wording::kNamedStep, .file_system = where};
  QM_TRY_STATUS(remove_contents(fd.get(), folder, walk));
  QM_TRY_STATUS(kept_mounts(walk));
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0)
    return fail(last_system_error_text());
  return ok();
}

Status remove_entry_tree(const fs::path& path) {
  auto found = parent_and_name(path);
  if (!found) return fail("读取路径信息失败: {}", found.error());
  return remove_starting_at(found->first.get(), found->second.c_str(), path, Wording::kNamedStep);
}

Status remove_tree(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ok();
  auto [parent, name] = QM_TRY(parent_and_name(path));
  return remove_starting_at(parent.get(), name.c_str(), path, Wording::kSystemText);
}

Result<bool> is_mount_point(const fs::path& folder) {
  auto [parent, name] = QM_TRY(parent_and_name(folder));
  auto own = QM_TRY(file_system_of(parent.get(), name.c_str(), folder));
  auto above = QM_TRY(file_system_of(parent.get(), "", folder.lexically_normal().parent_path()));
  return own != above;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  auto identity =
      [](const fs::path& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::uint64_t device = st.st_dev;
    std::uint64_t inode = st.st_ino;
    if (identity_probe()) identity_probe()(path, device, inode);
    return std::pair{device, inode};
  };
  auto first = identity(a);
  auto second = identity(b);
  return first && second && *first == *second;
}

void set_folder_identity_probe_for_tests(FolderIdentityProbe probe) {
  identity_probe() = std::move(probe);
}

void set_removal_device_probe_for_tests(RemovalDeviceProbe probe) {
  device_probe() = std::move(probe);
}

}  // namespace qm::platform
