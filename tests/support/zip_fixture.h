#pragma once
// ZIP archives for tests, written with libzip: entries with Unix modes,
// folders, links, and names no careful writer would choose.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct ZipFixtureEntry {
  std::string name;  // taken as written, separators and all
  std::string data;
  // Made on Unix with this mode (type bits included, e.g. S_IFREG | 0755);
  // none: made elsewhere, without permissions.
  std::optional<mode_t> unix_mode;
  bool directory = false;
};

// Writes the archive (entries stored uncompressed, so their bytes can be
// found in the file; no entries: an empty archive) and answers its path.
std::filesystem::path write_zip(const std::filesystem::path& file,
                                const std::vector<ZipFixtureEntry>& entries);

// Replaces the first occurrence of `from` in the file by `to` (same length).
void patch_file(const std::filesystem::path& file, const std::string& from, const std::string& to);

}  // namespace qm::test
