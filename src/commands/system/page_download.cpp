/*
 * Writes text from the page into the download folder: the name is checked first, then
 * updates::free_download_target picks the path, and that path, which may differ from the requested
 * name, is what the caller gets back.
 */
#include "commands/system/page_download.h"

#include <chrono>

#include "base/log.h"
#include "base/text.h"
#include "commands/updates/client_update_download.h"
#include "platform/files.h"

namespace qm::commands::system {
namespace {

// The page names the file; the folder is ours alone to choose.
bool is_plain_file_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the set; built from the literal alone, the view would
  // stop after the "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

Result<std::string> save_page_download(const std::string& file_name, const std::string& text) {
  if (!is_plain_file_name(file_name) || !is_valid_utf8(file_name))
    return fail("文件名无效: {}", file_name);
  auto target = updates::free_download_target(updates::client_download_folder(), file_name,
                                              std::chrono::system_clock::now());
  if (auto written =
          platform::write_file_creating_parent(target, text, platform::FileSecrecy::kPlain);
      !written)
    return fail("保存文件失败（{}）: {}", path_text(target), written.error());
  log::get(log::kApp).info("[下载] 已保存到 {}", path_text(target));
  return path_text(target);
}

}  // namespace qm::commands::system
