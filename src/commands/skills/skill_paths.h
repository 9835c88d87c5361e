#pragma once
// Small readers shared by the skill commands: a string member of a JSON
// object, whether a path is a folder, and whether one path lies in another.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm::commands::skills {

// A folder, or a link to one; errors read as no.
bool is_existing_folder(const std::filesystem::path& path);

// Whether `path` is `folder` or lies below it, compared component by
// component after resolving "." and ".." in the texts (a trailing separator
// ignored); nothing on disk is read.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace qm::commands::skills
