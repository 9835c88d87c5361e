#pragma once
// The one way to run `openclaw ... --json` and read its answer.
//
//   auto listed = QM_TRY(run_openclaw_json({"cron", "list", "--json"}, std::chrono::seconds(30)));
//
// Page values go after "--" or as option values, never as a positional
// argument that may start with "-".

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands {

// Runs `openclaw args...` for at most `limit` (the runner's time-limit error
// "执行 openclaw 超时（{}秒）…" when it is exceeded), judges the result with
// judge_openclaw_result (a failure object {"ok":false,"error":{"message":…}}
// fails with its message, a failed run with the runner's error text), and
// answers the JSON of the output (json_in_output: the whole output, else
// the first complete object of mixed output). Output without JSON:
// "openclaw <args> 的输出不是 JSON".
Result<Json> run_openclaw_json(const std::vector<std::string>& args, std::chrono::seconds limit);

}  // namespace qm::commands
