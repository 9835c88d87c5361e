/*
 * Answers whether a path is an existing folder, on disk, and whether one path lies within another,
 * by comparing normalised components without resolving links.
 */
#include "commands/skills/skill_paths.h"

#include <algorithm>
#include <vector>

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

bool is_existing_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A folder lies within itself, but `/a/bc` not within `/a/b`. The size check keeps `std::equal`
// from reading past `inner`.
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto inner = components(path);
  auto outer = components(folder);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace qm::commands::skills
