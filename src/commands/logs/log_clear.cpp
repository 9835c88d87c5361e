#include "commands/logs/log_clear.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/file_truncate.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::logs {

Result<std::string> clear_all_logs(std::string_view state_text,
                                   const std::optional<std::filesystem::path>& runtime_folder) {
  std::string state(state_text);
  std::vector<std::string> files = {
      path_text(shell::manager_log_path()),
      state + "/logs/gateway.log",
      state + "/logs/gateway.err.log",
      state + "/stderr.log",
      state + "/stdout.log",
  };
  if (auto runtime = latest_runtime_log(runtime_folder)) files.push_back(std::move(*runtime));

  // A log that is refused (someone's link or FIFO in its place) must not
  // leave the others full: each is tried, and the refused ones are named.
  std::vector<std::string> refused;
  for (const auto& file : files) {
    (void)platform::create_parent_folders(file);
    bool existed = platform::path_exists(file);
    if (auto emptied = platform::truncate_file(file); !emptied) {
      refused.push_back(existed ? fmt::format("清空日志失败 ({}): {}", file, emptied.error())
                                : fmt::format("创建日志文件失败 ({}): {}", file, emptied.error()));
      log::get(log::kService).warn("[日志] {}", refused.back());
    }
  }
  if (!refused.empty()) return fail("{}", fmt::join(refused, "; "));
  return std::string("日志已清空");
}

}  // namespace qm::commands::logs
