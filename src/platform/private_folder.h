#pragma once
// Folders that only the current user can enter. The temporary folder is shared
// by every account, so a name there may have been taken first by someone else,
// or by a link that leads elsewhere: a private folder is used only after it
// has been checked to be a real folder of the user's own that nobody else can
// enter.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// `parent/name`, created with mode 0700 when missing. Fails, naming the
// folder, when what is there is a link, not a folder, another user's, or open
// to others.
Result<std::filesystem::path> ensure_private_folder(const std::filesystem::path& parent,
                                                    std::string_view name);

// Closes `folder`, a folder of the user's own, to group and others (mode
// 0700) when either may write into it. Answers whether it changed the mode.
// Fails, naming the folder, when it is another user's or its mode cannot be
// changed: "目录 <folder> 可被其他用户写入，无法收紧权限（<cause>），请执行
// chmod 700 <folder>".
Result<bool> close_folder_to_others(const std::filesystem::path& folder);

// The user's private folder in the temporary folder (`quenlow-manager-<uid>`):
// the root of the installer's staging, download and trash folders, and of the
// lock helper's exchange files where the session has no private runtime folder.
// When that name is taken (another user's folder, a link, a folder open to
// others), `quenlow-manager-<uid>` in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache) takes its place, checked the same way;
// the error then names both.
Result<std::filesystem::path> private_temp_folder();

// The folder private_temp_folder would answer, when one of its two places
// already holds it and it passes the check; none otherwise. Creates nothing:
// for callers that only look at what an earlier run left there.
std::optional<std::filesystem::path> existing_private_temp_folder();

}  // namespace qm::platform
