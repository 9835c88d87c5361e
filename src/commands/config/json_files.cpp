/*
 * Reads and writes whole JSON files and reports failures in words that name the file. Writing
 * makes the parent folder first, then replaces the file atomically.
 */
#include "commands/config/json_files.h"

#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

std::string parse_error_text(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<std::optional<Json>> read_json_file(const std::filesystem::path& file) {
  // A missing file is a success without a value, which keeps it apart from a file that holds
  // `null`.
  if (!platform::path_exists(file)) return std::optional<Json>{};
  auto text = platform::read_whole_file(file);
  if (!text) return fail("读取文件失败 ({}): {}", file.string(), text.error());
  try {
    return std::optional<Json>(Json::parse(*text));
  } catch (const Json::exception& error) {
    return fail("解析 JSON 失败 ({}): {}", file.string(), parse_error_text(error));
  }
}

Status write_json_file(const std::filesystem::path& file, const Json& value,
                       platform::FileSecrecy secrecy) {
  if (auto created = platform::create_parent_folders(file); !created)
    return fail("创建目录失败 ({}): {}", file.parent_path().string(), created.error());
  auto written = platform::write_file_atomically(file, to_pretty_json_text(value) + "\n", secrecy);
  if (!written) return fail("写入文件失败 ({}): {}", file.string(), written.error());
  return ok();
}

}  // namespace qm::commands::config
