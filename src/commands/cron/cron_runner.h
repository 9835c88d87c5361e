#pragma once
// Running `openclaw cron …` and reading its answer: the JSON value it prints,
// or a short error text a person can act on.
//
// Both releases print pure JSON on standard output with `--json`; without it
// the value may stand among warnings. Some answers come with exit code 1
// (`cron run --due` on a job that is not due prints {"ok":true,"ran":false})
// and 2026.9 reports failures as {"ok":false,"error":{"message":…}}.

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::cron {

// Runs `openclaw args…` for at most `limit` and judges it with read_cron_output.
Result<Json> run_cron_cli(const std::vector<std::string>& args, std::chrono::seconds limit);

// The answer of a finished run:
// - the JSON on standard output (cli::first_json_value; a bracketed text of a
//   successful run that does not parse fails with "解析 openclaw 输出失败: {}");
// - a failure object fails with its message (the gateway sentence when the
//   message says the gateway is unreachable);
// - with a non-zero exit code only an object with "ok": true is an answer;
// - no answer: exit code 0 gives cli::cli_failure_text of both outputs; any
//   other code the gateway sentence when the outputs say so, else the runner's
//   own text (CliRun::failure_text).
Result<Json> read_cron_output(const cli::CliRun& run);

}  // namespace qm::commands::cron
