#pragma once
// The user's own folder for downloaded files, as the desktop names it.

#include <filesystem>
#include <optional>

namespace qm::platform {

// The XDG download folder: XDG_DOWNLOAD_DIR in user-dirs.dirs of the user's
// configuration folder ($XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config), "$HOME/..." or an absolute path, the last entry winning. None
// when the file or a usable entry is missing. Whether the folder exists is
// not looked at.
std::optional<std::filesystem::path> user_download_folder();

}  // namespace qm::platform
