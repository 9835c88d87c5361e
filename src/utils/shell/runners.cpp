#include "utils/shell/runners.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "utils/shell/openclaw_command.h"

namespace qm::shell {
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

std::string joined_output(const std::string& out, const std::string& err) {
  return std::string(trim(out + "\n" + err));
}

}  // namespace

Result<std::string> command_output_result(const Result<platform::ChildOutput>& outcome) {
  if (!outcome) {
    logger().warn("[Shell] 执行 openclaw 失败: {}", outcome.error());
    return fail("执行 openclaw 失败: {}", outcome.error());
  }
  logger().debug("[Shell] 命令退出码: {}", outcome->exit_code);
  auto out = utf8_lossy(outcome->stdout_bytes);
  if (outcome->exit_code == 0) {
    logger().debug("[Shell] 命令执行成功, stdout 长度: {}", out.size());
    return out;
  }
  auto err = utf8_lossy(outcome->stderr_bytes);
  logger().debug("[Shell] 命令执行失败, stderr: {}", err);
  return fail(joined_output(out, err));
}

Result<std::string> run_openclaw(const std::vector<std::string>& args) {
  logger().debug("[Shell] 执行 openclaw 命令: {}", describe_args(args));
  auto launch = QM_TRY(openclaw_command(args));
  return command_output_result(platform::run_to_end(launch));
}

Result<platform::LimitedOutput> run_openclaw_limited(const std::vector<std::string>& args,
                                                     std::uint64_t limit_seconds) {
  logger().debug("[Shell] 执行带超时的 openclaw 命令: {}, timeout={}s", describe_args(args),
                 limit_seconds);
  auto launch = QM_TRY(openclaw_command(args));
  auto run = platform::run_with_limit(launch, std::chrono::seconds(limit_seconds), kPollInterval);
  if (!run) return fail("执行 openclaw 失败: {}", run.error());
  return std::move(*run);
}

std::string openclaw_timeout_text(const platform::ChildOutput& output,
                                  std::uint64_t limit_seconds) {
  auto collected = joined_output(utf8_lossy(output.stdout_bytes), utf8_lossy(output.stderr_bytes));
  if (collected.empty()) return fmt::format("执行 openclaw 超时（{}秒）", limit_seconds);
  return fmt::format("执行 openclaw 超时（{}秒）: {}", limit_seconds, collected);
}

Result<platform::ChildOutput> run_openclaw_capture(const std::vector<std::string>& args,
                                                   std::uint64_t limit_seconds) {
  auto run = QM_TRY(run_openclaw_limited(args, limit_seconds));
  if (run.timed_out) return fail(openclaw_timeout_text(run.output, limit_seconds));
  logger().debug("[Shell] 命令退出码: {}", run.output.exit_code);
  return std::move(run.output);
}

Result<std::string> run_openclaw_timeout(const std::vector<std::string>& args,
                                         std::uint64_t limit_seconds) {
  auto output = QM_TRY(run_openclaw_capture(args, limit_seconds));
  return command_output_result(std::move(output));
}

Result<std::string> run_cmd(std::string_view line) {
  return run_program({.program = "/bin/sh", .args = {"-c", std::string(line)}});
}

Result<std::string> run_program(const platform::ChildSpec& launch) {
  auto outcome = QM_TRY(platform::run_to_end(launch));
  auto out = std::string(trim(utf8_lossy(outcome.stdout_bytes)));
  if (outcome.exit_code == 0) return out;
  auto err = std::string(trim(utf8_lossy(outcome.stderr_bytes)));
  if (!err.empty()) return fail(std::move(err));
  if (!out.empty()) return fail(std::move(out));
  return fail("Command failed with exit code: {}", outcome.exit_code);
}

Result<std::string> tool_version(std::string_view program) {
  platform::ChildSpec launch{.program = std::string(program), .args = {"--version"}};
  auto outcome = QM_TRY(platform::run_to_end(launch));
  if (outcome.exit_code == 0) return std::string(trim(utf8_lossy(outcome.stdout_bytes)));
  return fail(std::string(trim(utf8_lossy(outcome.stderr_bytes))));
}

}  // namespace qm::shell
