#pragma once
// How much room is left on a file system, asked before a long write
// (a download, an unpacked archive) so that it is refused with a clear text
// instead of failing half-way with the disk full.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"

namespace qm::platform {

// The bytes an unprivileged writer may still put on the file system that
// holds `path` (an existing file or folder). The error is the system error text.
Result<std::uint64_t> available_space(const std::filesystem::path& path);

// Tests: a probe whose answer stands in for the file system's (none: ask the
// file system). An empty probe ends the stand-in.
using AvailableSpaceProbe =
    std::function<std::optional<std::uint64_t>(const std::filesystem::path& path)>;
void set_available_space_probe_for_tests(AvailableSpaceProbe probe);

}  // namespace qm::platform
