#pragma once
// Emptying every log file the manager shows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/logs/log_sources.h"

namespace qm::commands::logs {

// Truncates (or creates empty) the manager log, the four logs of the state
// folder and the newest runtime log, in that order, and answers "日志已清空".
// A file that cannot be emptied is passed over and the rest emptied; the
// error then names each such file ("; " between them), and so does the log.
// A running gateway keeps appending to the files it holds open.
Result<std::string> clear_all_logs(
    std::string_view state_text,
    const std::optional<std::filesystem::path>& runtime_folder = runtime_log_folder());

}  // namespace qm::commands::logs
