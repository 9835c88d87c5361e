/*
 * Runs the `openclaw` program under a time limit and turns what it printed into text, JSON or an
 * error. A run record is built first, and the readers work on that record: the plain one decides
 * by limit and exit code, the judging one also searches for a failure object, and the JSON one
 * goes through the judging one for a failed run. The overloads that take a result hand its error
 * on unchanged.
 */
#include "commands/openclaw_cli/cli_run.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_cli/cli_output.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::cli {
namespace {

constexpr std::chrono::milliseconds kPollInterval{200};

spdlog::logger& logger() {
  return log::get(log::kUtilsShell);
}

// The argument list as a bracketed list of quoted strings: ["a", "b"].
std::string describe_args(const std::vector<std::string>& args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += ", ";
    text += json_string_literal(args[i]);
  }
  return text + "]";
}

// The kept bytes of a stream as text, the marker where bytes were dropped;
// each side decoded alone, so a character cut at the gap cannot swallow it.
std::string kept_text(std::string_view bytes, platform::DroppedOutput dropped) {
  if (dropped.count == 0) return utf8_lossy(bytes);
  // `dropped.at` is an offset into the kept bytes, not into the full stream, and must not exceed
  // their length: with "abcdef" kept, an offset of 3 and 10 bytes dropped, the text is "abc", the
  // marker for 10, then "def".
  return utf8_lossy(bytes.substr(0, dropped.at)) + left_out_marker(dropped.count) +
         utf8_lossy(bytes.substr(dropped.at));
}

}  // namespace

std::string CliRun::output_text() const {
  return std::string(trim(out + "\n" + err));
}

std::string CliRun::failure_text() const {
  constexpr auto kHalf = kQuotedOutputBytes / 2;
  // When both streams are empty, just the line feed between them is left, and trimming makes the
  // result empty, which timeout_text tests for.
  return std::string(
      trim(clipped_text(out, kHalf, out_dropped) + "\n" + clipped_text(err, kHalf, err_dropped)));
}

std::string CliRun::timeout_text() const {
  auto collected = failure_text();
  if (collected.empty()) return fmt::format("执行 openclaw 超时（{}秒）", limit.count());
  return fmt::format("执行 openclaw 超时（{}秒）: {}", limit.count(), collected);
}

Result<CliRun> run_openclaw(CliCall call) {
  logger().debug("[Shell] 执行 openclaw 命令: {}, timeout={}s", describe_args(call.args),
                 call.limit.count());
  auto launch = QM_TRY(shell::openclaw_command(call.args));
  if (!call.environment.empty()) {
    // There must be a block to set the variables in. The current environment is its base, so the
    // child keeps the other variables; a block the launcher already brought is added to instead.
    if (!launch.environment) launch.environment = platform::current_environment();
    for (const auto& [name, value] : call.environment)
      platform::set_in_env_block(*launch.environment, name, value);
  }
  launch.kept_output = call.kept_output;
  auto ended = platform::run_with_limit(launch, call.limit, kPollInterval);
  // A non-zero exit is no error here; it travels on in `exit_code` for the readers to judge.
  if (!ended) {
    logger().warn("[Shell] 执行 openclaw 失败: {}", ended.error());
    return fail("执行 openclaw 失败: {}", ended.error());
  }
  CliRun run{.args = std::move(call.args),
             .limit = call.limit,
             .exit_code = ended->output.exit_code,
             .timed_out = ended->timed_out,
             .out = kept_text(ended->output.stdout_bytes, ended->output.stdout_dropped),
             .err = kept_text(ended->output.stderr_bytes, ended->output.stderr_dropped),
             .out_dropped = ended->output.stdout_dropped.count,
             .err_dropped = ended->output.stderr_dropped.count};
  logger().debug("[Shell] 命令退出码: {}{}", run.exit_code, run.timed_out ? " (超时)" : "");
  for (auto [stream, dropped] : {std::pair{"stdout", ended->output.stdout_dropped},
                                 std::pair{"stderr", ended->output.stderr_dropped}})
    if (dropped.count)
      logger().warn("[Shell] openclaw {} 输出过长，中间省略 {} 字节", stream, dropped.count);
  // Checked after the record is built, since the error text quotes the output collected up to the
  // limit.
  if (run.timed_out && !call.accept_answer_on_limit) return fail(run.timeout_text());
  return run;
}

Result<std::string> text_result(const CliRun& run) {
  // The limit comes before the exit code, so a run ended at it is no answer even with exit code 0.
  if (run.timed_out) return fail(run.timeout_text());
  if (run.exit_code == 0) return run.out;
  logger().debug("[Shell] 命令执行失败, stderr: {}", clipped_text(run.err));
  return fail(run.failure_text());
}

Result<std::string> judged_text(const CliRun& run) {
  auto text = text_result(run);
  // Looked for in the whole output: a failure object may be longer than
  // the error text quotes.
  if (auto message = failure_object_message(text ? *text : run.output_text()))
    return fail(std::move(*message));
  return text;
}

Result<Json> json_answer(const CliRun& run) {
  // text_result fails for a run that did not succeed, and so does judged_text, so there is an
  // error to take.
  if (!run.succeeded()) return fail(judged_text(run).error());
  auto value = whole_or_first_object(run.out);
  if (!value) return fail("openclaw {} 的输出不是 JSON", fmt::join(run.args, " "));
  if (auto message = failure_message_of(*value)) return fail(std::move(*message));
  return std::move(*value);
}

Result<std::string> text_result(const Result<CliRun>& run) {
  return run ? text_result(*run) : fail(run.error());
}

Result<std::string> judged_text(const Result<CliRun>& run) {
  return run ? judged_text(*run) : fail(run.error());
}

Result<Json> json_answer(const Result<CliRun>& run) {
  return run ? json_answer(*run) : fail(run.error());
}

}  // namespace qm::commands::cli
