#pragma once
// The manager's own files in its cache folder (the learned schema and key
// tree, the program versions). The manager alone writes them, so whatever is
// odd there (a link, a FIFO, a device, a file far larger than any it writes,
// text that is no JSON object) was put there by something else: it counts as
// no cache, and the answer is learned again and written in its place.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// The file's JSON object; none when it is missing, a link, not a regular file,
// over `limit` bytes or not a JSON object. Never waits on the file.
std::optional<Json> read_cache_file(const std::filesystem::path& file, std::size_t limit);

// Writes `value` as the entry `file` itself, creating the cache folder: a link
// there is replaced, never written through. Fails with the system's text.
Status write_cache_file(const std::filesystem::path& file, const Json& value);

}  // namespace qm::commands::config
