#include "platform/folder_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Whether an error names the step that failed or is the system's text alone.
enum class Wording { kNamedStep, kSystemText };

std::unexpected<std::string> failed(Wording wording, std::string_view step, std::string text) {
  if (wording == Wording::kSystemText) return fail(std::move(text));
  return fail("{}: {}", step, text);
}

Result<std::vector<std::string>> entry_names(int folder_fd, Wording wording) {
  int listing_fd = ::dup(folder_fd);
  if (listing_fd < 0) return failed(wording, "读取目录失败", last_system_error_text());
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    auto error = last_system_error_text();
    ::close(listing_fd);
    return failed(wording, "读取目录失败", error);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    auto* entry = ::readdir(listing);
    if (!entry) {
      auto code = errno;
      ::closedir(listing);
      if (code != 0) return failed(wording, "读取目录项失败", system_error_text(code));
      return names;
    }
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

Status remove_entry(int parent_fd, const char* name, Wording wording);

Status remove_contents(int folder_fd, Wording wording) {
  // Listed first and removed afterwards: removing while reading a listing
  // may skip entries.
  auto names = QM_TRY(entry_names(folder_fd, wording));
  for (const auto& name : names) QM_TRY_STATUS(remove_entry(folder_fd, name.c_str(), wording));
  return ok();
}

Status remove_folder_at(int parent_fd, const char* name, Wording wording) {
  UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return failed(wording, "读取目录失败", last_system_error_text());
  QM_TRY_STATUS(remove_contents(folder.get(), wording));
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0)
    return failed(wording, "删除目录失败", last_system_error_text());
  return ok();
}

Status remove_entry(int parent_fd, const char* name, Wording wording) {
  struct stat st;
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(wording, "读取路径信息失败", last_system_error_text());
  if (S_ISDIR(st.st_mode)) return remove_folder_at(parent_fd, name, wording);
  if (::unlinkat(parent_fd, name, 0) != 0)
    return failed(wording, "删除文件失败", last_system_error_text());
  return ok();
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
  QM_TRY_STATUS(remove_contents(fd.get(), Wording::kNamedStep));
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0)
    return fail(last_system_error_text());
  return ok();
}

Status remove_entry_tree(const fs::path& path) {
  auto found = parent_and_name(path);
  if (!found) return fail("读取路径信息失败: {}", found.error());
  return remove_entry(found->first.get(), found->second.c_str(), Wording::kNamedStep);
}

Status remove_tree(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ok();
  auto [parent, name] = QM_TRY(parent_and_name(path));
  return remove_entry(parent.get(), name.c_str(), Wording::kSystemText);
}

}  // namespace qm::platform
