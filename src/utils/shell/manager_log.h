#pragma once
// The manager's own plain-text log, logs/manager.log in the state folder: one
// entry per call, "[%Y-%m-%d %H:%M:%S] text\n" in local time. It keeps the
// outcome of gateway starts, stops, installs and updates beyond the window.

#include <cstdint>
#include <string_view>

#include "utils/shell/locations.h"

namespace qm::shell {

// Files at or above this size are moved aside before the next entry.
inline constexpr std::uintmax_t kLogRotateBytes = 8ull * 1024 * 1024;

// Appends one entry. Never fails its caller: every failure drops the entry.
void append_manager_log(std::string_view text);

// Creates the file's folder; when the file has reached kLogRotateBytes, moves it
// to the same name with ".1" appended, replacing an older copy. Errors are ignored.
void rotate_log_file(const path& file);

}  // namespace qm::shell
