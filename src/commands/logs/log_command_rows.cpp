#include "commands/logs/log_command_rows.h"

#include "commands/logs/log_commands.h"

namespace qm::commands::logs {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> log_command_rows() {
  return {
      command("get_logs", get_logs, opt<std::uint32_t>("lines")),
      command("list_log_files", list_log_files),
      command("get_log_file_page", get_log_file_page, arg<std::string>("fileId"),
              opt<std::uint64_t>("beforeOffset"), opt<std::uint32_t>("lines")),
      command("get_raw_log_files", get_raw_log_files, opt<std::uint32_t>("lines")),
      command("search_log_file", search_log_file, arg<std::string>("fileId"),
              arg<std::string>("keyword"), opt<std::uint32_t>("limit")),
      command("clear_logs", clear_logs),
  };
}

}  // namespace qm::commands::logs
