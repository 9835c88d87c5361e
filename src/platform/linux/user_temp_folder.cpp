/*
 * Chooses a temporary folder for this user, taking the preferred path first and then one named
 * after the prefix and user id; a missing folder is acceptable and is returned without being
 * created.
 */
#include "platform/user_temp_folder.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/environment.h"

namespace qm::platform {
namespace {

enum class FolderState { kMissing, kTrusted, kRefused };

FolderState folder_state(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat() does not follow a link, so a symbolic link is refused even when it points to a good
  // folder.
  if (::lstat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? FolderState::kMissing : FolderState::kRefused;
  // 022 covers the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
    return FolderState::kRefused;
  // OpenClaw takes only a folder it can write into and enter.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return FolderState::kRefused;
  return FolderState::kTrusted;
}

}  // namespace

std::filesystem::path node_temp_dir() {
  std::string folder = "/tmp";
  for (auto name : {"TMPDIR", "TMP", "TEMP"}) {
    if (auto value = env_var(name); value && !value->empty()) {
      folder = *value;
      break;
    }
  }
  // Drops one trailing slash but keeps a lone "/" intact.
  if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

std::optional<std::filesystem::path> user_temp_folder(const std::filesystem::path& preferred,
                                                      std::string_view prefix) {
  if (folder_state(preferred) != FolderState::kRefused) return preferred;
  auto fallback = node_temp_dir() / fmt::format("{}-{}", prefix, ::getuid());
  if (folder_state(fallback) != FolderState::kRefused) return fallback;
  return std::nullopt;
}

}  // namespace qm::platform
