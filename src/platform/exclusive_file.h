#pragma once
// Creating a file that must not exist yet, whole or not at all: when two
// writers (threads or processes) race, exactly one file wins and every reader
// sees it complete. Used for keys, which must never be replaced once made.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/atomic_file.h"

namespace qm::platform {

// Writes `bytes` as `target` unless `target` already exists. Answers true when
// this call created it, false when the name was taken (the existing file is
// left untouched). The parent folder must exist. Fails with the system error
// text; nothing is left behind then.
Result<bool> create_file_exclusively(const std::filesystem::path& target, std::string_view bytes,
                                     FileSecrecy secrecy);

}  // namespace qm::platform
