/*
 * Runs one `openclaw` command and turns its exit code and two outputs into a JSON answer or an
 * error text. Colour codes are stripped first, so the later searches see plain text. The printed
 * JSON is judged before the exit code, and the plain-text explanations are tried once no answer
 * was found.
 */
#include "commands/cron/cron_runner.h"

#include "base/text.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::cron {
namespace {

// The parse error of the first bracketed text of the output, none when there
// is none or it parses: a successful run that printed broken JSON says so.
std::optional<std::string> broken_json_error(std::string_view out) {
  auto start = out.find_first_of("{[");
  if (start == std::string_view::npos) return std::nullopt;
  auto text = cli::bracketed_text(out, start, out.substr(start, 1), out[start] == '{' ? "}" : "]");
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (parsed) return std::nullopt;
  return parsed.error();
}

}  // namespace

Result<Json> read_cron_output(const cli::CliRun& run) {
  auto out = cli::strip_ansi(run.out);
  auto err = cli::strip_ansi(run.err);
  bool succeeded = run.exit_code == 0;
  auto both = std::string(trim(out + "\n" + err));

  if (auto value = cli::first_json_value(out)) {
    // Tested before the exit code, so a failure object fails even when the process ended with 0.
    if (auto message = cli::failure_message_of(*value)) {
      if (cli::says_gateway_unreachable(*message)) return fail(cli::gateway_failure_text(*message));
      return fail(std::move(*message));
    }
    // The object test comes first because value() throws on an array or a number. Reading the
    // member as Json lets "ok":"yes" compare unequal instead of throwing.
    if (succeeded || (value->is_object() && value->value("ok", Json()) == true))
      return std::move(*value);
  } else if (succeeded) {
    if (auto error = broken_json_error(out)) return fail("解析 openclaw 输出失败: {}", *error);
  }
  if (succeeded) return fail(cli::cli_failure_text(both));
  if (cli::says_gateway_unreachable(out) || cli::says_gateway_unreachable(err))
    return fail(cli::gateway_failure_text(cli::replace_escaped_line_feeds(both)));
  return fail(run.failure_text());
}

Result<Json> run_cron_cli(const std::vector<std::string>& args, std::chrono::seconds limit) {
  auto run = QM_TRY(cli::run_openclaw({.args = args, .limit = limit}));
  return read_cron_output(run);
}

}  // namespace qm::commands::cron
