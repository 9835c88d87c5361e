#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/linux/private_folder_check.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache); none when neither
// gives an absolute path.
std::optional<std::filesystem::path> user_cache_folder() {
  if (auto xdg = env_var("XDG_CACHE_HOME"); xdg && xdg->starts_with('/'))
    return std::filesystem::path(*xdg);
  if (auto home = home_dir(); home && home->is_absolute()) return *home / ".cache";
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> ensure_private_folder(const std::filesystem::path& parent,
                                                    std::string_view name) {
  auto folder = parent / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("{}: {}", folder.string(), system_error_text(errno));
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0)
    return fail("{}: {}", folder.string(), system_error_text(errno));
  if (!is_private_folder(st, ::getuid()))
    return fail("{}: 不是当前用户的私有目录", folder.string());
  return folder;
}

Result<bool> close_folder_to_others(const std::filesystem::path& folder) {
  // Checked and changed through one descriptor: a folder swapped after the
  // check keeps its mode.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail("{}: {}", folder.string(), last_system_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("{}: {}", folder.string(), last_system_error_text());
  if (st.st_uid != ::geteuid()) return fail("目录 {} 不属于当前用户", folder.string());
  if ((st.st_mode & 022) == 0) return false;
  if (::fchmod(fd.get(), 0700) != 0)
    return fail("目录 {} 可被其他用户写入，无法收紧权限（{}），请执行 chmod 700 {}",
                folder.string(), last_system_error_text(), folder.string());
  return true;
}

Result<std::filesystem::path> private_temp_folder() {
  auto name = fmt::format("quenlow-manager-{}", ::getuid());
  auto shared = ensure_private_folder(temp_dir(), name);
  if (shared) return shared;
  // Anyone can take a name in the shared temporary folder first, and the
  // same holds for any other name there; in the user's own cache folder only
  // the user can.
  auto cache = user_cache_folder();
  if (!cache) return shared;
  std::error_code error;
  std::filesystem::create_directories(*cache, error);
  auto own = ensure_private_folder(*cache, name);
  if (own) return own;
  return fail("{}；{}", shared.error(), own.error());
}

std::optional<std::filesystem::path> existing_private_temp_folder() {
  auto name = fmt::format("quenlow-manager-{}", ::getuid());
  auto is_private = [](const std::filesystem::path& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && is_private_folder(st, ::getuid());
  };
  // The shared place first, as private_temp_folder takes it whenever it can.
  if (auto shared = temp_dir() / name; is_private(shared)) return shared;
  if (auto cache = user_cache_folder(); cache && is_private(*cache / name)) return *cache / name;
  return std::nullopt;
}

}  // namespace qm::platform
