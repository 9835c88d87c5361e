#pragma once
// Protecting a file against its own user: it stays readable, but neither the
// user nor their programs can write, delete or re-permission it. Only an
// elevated process can protect a file or release it again.
//
// Every function acts only on a regular file reached without following any
// link, and answers the cause of a failure as text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/elevation.h"

namespace qm::platform {

// The kind written beside a remembered descriptor in the helper's state file.
std::string_view protection_kind();

// Protects the file and answers the descriptor of its protection from before
// the change. `remembered`: the descriptor recorded when an earlier request
// protected this file (it may then already be in its protected form).
Result<std::string> protect_file(const std::filesystem::path& path, const HelperUser& user,
                                 std::optional<std::string_view> remembered);

// Gives a protected file exactly the protection `descriptor` describes.
Status restore_file_protection(const std::filesystem::path& path, std::string_view descriptor,
                               const HelperUser& user);

// Releases a file whose earlier protection is not known: the user may write
// it again.
Status reset_file_protection(const std::filesystem::path& path, const HelperUser& user);

}  // namespace qm::platform
