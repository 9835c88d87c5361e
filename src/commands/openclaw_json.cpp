/*
 * Runs the program through the shell runner, lets a failed run or a failure object end the call,
 * and then reads JSON from the remaining text.
 */
#include "commands/openclaw_json.h"

#include <fmt/ranges.h>

#include "commands/openclaw_output.h"
#include "utils/shell/runners.h"

namespace qm::commands {

Result<Json> run_openclaw_json(const std::vector<std::string>& args, std::chrono::seconds limit) {
  auto output = QM_TRY(judge_openclaw_result(
      shell::run_openclaw_timeout(args, static_cast<std::uint64_t>(limit.count()))));
  auto value = json_in_output(output);
  if (!value) return fail("openclaw {} 的输出不是 JSON", fmt::join(args, " "));
  return std::move(*value);
}

}  // namespace qm::commands
