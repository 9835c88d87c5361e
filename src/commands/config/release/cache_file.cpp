#include "commands/config/release/cache_file.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/files.h"

namespace qm::commands::config {

std::optional<Json> read_cache_file(const std::filesystem::path& file, std::size_t limit) {
  auto text = platform::read_file_within(file, limit, platform::LinkAtName::kRefuse);
  if (!text || !*text) return std::nullopt;
  auto parsed = parse_json(**text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

Status write_cache_file(const std::filesystem::path& file, const Json& value) {
  QM_TRY_STATUS(platform::create_parent_folders(file));
  // A FIFO, device or socket at the name is nothing of ours: the name is
  // taken back (a link is replaced by the write itself, a folder refuses it).
  namespace fs = std::filesystem;
  std::error_code error;
  auto status = fs::symlink_status(file, error);
  if (!error && !fs::is_regular_file(status) && !fs::is_symlink(status) &&
      !fs::is_directory(status) && fs::exists(status))
    fs::remove(file, error);
  return platform::write_file_atomically(file, to_json_text(value), platform::FileSecrecy::kPlain);
}

}  // namespace qm::commands::config
