#pragma once
// Running `openclaw cron …` (and `openclaw memory …`) and reading its answer:
// the JSON value it prints, or a short error text a person can act on.
//
// Both releases print pure JSON on standard output with `--json`; without it
// the value may stand among warnings. Some answers come with exit code 1
// (`cron run --due` on a job that is not due prints {"ok":true,"ran":false})
// and 2026.9 reports failures as {"ok":false,"error":{"message":…}}.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/child_process.h"

namespace qm::commands::cron {

// The sentence shown for every wording of "the CLI could not reach the gateway".
inline constexpr std::string_view kLocalGatewayUnreachable =
    "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

// Runs `openclaw args…` for at most `limit` and judges it with read_cron_output.
Result<Json> run_cron_cli(const std::vector<std::string>& args, std::chrono::seconds limit);

// The answer of a finished run:
// - the JSON on standard output (the whole trimmed output, else
//   first_json_value_text; a scanned text that does not parse fails with
//   "解析 openclaw 输出失败: {}" when the run succeeded);
// - a failure object fails with its message (the gateway sentence when the
//   message says the gateway is unreachable);
// - with a non-zero exit code only an object with "ok": true is an answer;
// - no answer: exit code 0 gives cli_failure_text of both outputs; any other
//   code the gateway sentence when the outputs say so, else the runner's own
//   text (standard output, a line feed, the error output, trimmed).
Result<Json> read_cron_output(const platform::ChildOutput& run);

// The first complete JSON object of the text, else its first complete JSON
// array; only the first "{" (and the first "[") is tried.
std::optional<std::string> first_json_value_text(std::string_view text);

// The text with every literal backslash-n as a line feed.
std::string replace_escaped_line_feeds(std::string_view text);

// The lines that carry something (trimmed; empty lines, "Config warnings:",
// "- plugins.entries.", "(TraeAI-" and "$" lines passed over).
std::vector<std::string> cli_payload_lines(std::string_view text);

// A payload line that tells where the CLI looked for the gateway.
bool is_gateway_detail_line(std::string_view line);

// The error text of output without JSON: the gateway sentence and its detail
// lines, else the first "Error:" line, else the first four payload lines
// (possibly the empty text). A literal backslash-n counts as a line feed.
std::string cli_failure_text(std::string_view output);

}  // namespace qm::commands::cron
