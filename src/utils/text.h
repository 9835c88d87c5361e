#pragma once
// Text helpers shared by every subsystem.

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// The text with every byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// A path as text for messages and files; bytes that are not UTF-8 replaced.
inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace qm
