/*
 * Hands each launch to platform::run_to_end() and maps the exit code and trimmed output to a
 * Result; an error from the launch itself passes through unchanged.
 */
#include "utils/shell/runners.h"

#include "base/text.h"

namespace qm::shell {

Result<std::string> run_cmd(std::string_view line) {
  return run_program({.program = "/bin/sh", .args = {"-c", std::string(line)}});
}

Result<std::string> run_program(const platform::ChildSpec& launch) {
  auto outcome = QM_TRY(platform::run_to_end(launch));
  auto out = std::string(trim(utf8_lossy(outcome.stdout_bytes)));
  if (outcome.exit_code == 0) return out;
  auto err = std::string(trim(utf8_lossy(outcome.stderr_bytes)));
  // Trimming comes first, so an error output of blanks alone falls through: "echo no; exit 3"
  // fails with "no", "exit 3" with the code.
  if (!err.empty()) return fail(clipped_text(err));
  if (!out.empty()) return fail(clipped_text(out));
  return fail("Command failed with exit code: {}", outcome.exit_code);
}

Result<std::string> tool_version(std::string_view program) {
  platform::ChildSpec launch{.program = std::string(program), .args = {"--version"}};
  auto outcome = QM_TRY(platform::run_to_end(launch));
  if (outcome.exit_code == 0) return std::string(trim(utf8_lossy(outcome.stdout_bytes)));
  return fail(clipped_text(trim(utf8_lossy(outcome.stderr_bytes))));
}

}  // namespace qm::shell
