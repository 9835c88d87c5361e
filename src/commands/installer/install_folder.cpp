#include "commands/installer/install_folder.h"

#include <filesystem>

#include "base/text.h"
#include "commands/packages/trash_removal.h"
#include "platform/environment.h"
#include "platform/folder_removal.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

constexpr std::string_view kLinkRefused =
    "安装目录是一个链接，为避免删除链接所指目录中的文件，已停止操作，请将其换成真实目录后重试: ";
constexpr std::string_view kHomeRefused =
    "安装目录指向用户主目录或根目录，为避免删除其中的文件，已停止操作，请将其换成真实目录后重试: ";

}  // namespace

Status check_install_folder() {
  auto home = shell::openclaw_home();
  QM_TRY_STATUS(packages::check_removable(home));
  std::error_code error;
  if (std::filesystem::is_symlink(home, error)) return fail("{}{}", kLinkRefused, path_text(home));
  // A bind mount of the home (or of the root) at the install folder is the
  // home itself, under another name no path check sees through.
  auto user_home = platform::home_dir();
  if (platform::same_folder(home, "/") || (user_home && platform::same_folder(home, *user_home)))
    return fail("{}{}", kHomeRefused, path_text(home));
  return ok();
}

}  // namespace qm::commands::installer
