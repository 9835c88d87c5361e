#include "commands/config/store/json_files.h"

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

Result<std::optional<Json>> read_json_file(const std::filesystem::path& file) {
  if (!platform::path_exists(file)) return std::optional<Json>{};
  // The user's settings and OpenClaw's records of credentials and accounts:
  // none comes near the bound of openclaw.json itself. Their writers never
  // leave a link at the name: one there was put by someone else, and what it
  // points at is nothing to show or to write back.
  auto text = platform::read_file_up_to(file, shell::kOpenclawConfigLimitBytes,
                                        platform::LinkAtName::kRefuse);
  if (!text) return fail("读取文件失败 ({}): {}", file.string(), text.error());
  auto parsed = parse_json(*text);
  if (!parsed) return fail("解析 JSON 失败 ({}): {}", file.string(), parsed.error());
  return std::optional<Json>(std::move(*parsed));
}

Status write_json_file(const std::filesystem::path& file, const Json& value,
                       platform::FileSecrecy secrecy) {
  if (auto created = platform::create_parent_folders(file, secrecy); !created)
    return fail("创建目录失败 ({}): {}", file.parent_path().string(), created.error());
  auto written = platform::write_file_atomically(file, to_pretty_json_text(value) + "\n", secrecy);
  if (!written) return fail("写入文件失败 ({}): {}", file.string(), written.error());
  return ok();
}

}  // namespace qm::commands::config
