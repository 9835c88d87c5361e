#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/linux/private_folder_check.h"
#include "platform/system_error.h"

namespace qm::platform {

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

Result<std::filesystem::path> private_temp_folder() {
  return ensure_private_folder(temp_dir(), fmt::format("quenlow-manager-{}", ::getuid()));
}

}  // namespace qm::platform
