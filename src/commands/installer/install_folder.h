#pragma once
// The install folder as the installer may change it. Its entries are
// renamed, replaced and deleted by the install, the update and the
// uninstall, so they must be the install's own: a link at the install
// folder (an install moved to another disk, a link to the home) would carry
// all of that to the folder it points to, and is refused before anything is
// touched.

#include "base/result.h"

namespace qm::commands::installer {

// Success when the install folder is a real folder or absent and may be
// removed (check_removable, so the home and the root are never the install
// folder, as written or resolved). A link: "安装目录是一个链接，为避免删除链接
// 所指目录中的文件，已停止操作，请将其换成真实目录后重试: {}". A folder that
// is the home or the root by device and inode (a bind mount): "安装目录指向
// 用户主目录或根目录，为避免删除其中的文件，已停止操作，请将其换成真实目录后
// 重试: {}".
Status check_install_folder();

}  // namespace qm::commands::installer
