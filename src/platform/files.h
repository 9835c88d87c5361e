#pragma once
// Reading a whole file, with the system's error text on failure.

#include <filesystem>
#include <string>

#include "utils/result.h"

namespace qm::platform {

Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace qm::platform
