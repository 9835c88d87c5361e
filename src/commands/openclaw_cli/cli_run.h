#pragma once
// The one way to run the `openclaw` program: every run has a time limit, and
// its answer is read by one of the named readers here and in cli_output.h.
//
//   auto run = QM_TRY(cli::run_openclaw({.args = {"cron", "list", "--json"}, .limit = 20s}));
//   auto jobs = QM_TRY(cli::json_answer(run));
//
// The child gets no input (the null device); both its outputs are decoded as
// UTF-8 with invalid sequences replaced. Page values go after "--" or as
// option values, never as a positional argument that may start with "-".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::cli {

// Of each output stream a run keeps at most this much, its start and its end:
// the biggest answer read whole, `config schema`, is some 2.4 MB.
inline constexpr std::size_t kKeptAnswerBytes = std::size_t{16} << 20;
// A listing of skills grows with what the user installed (100,000 skills
// print some 35 MB).
inline constexpr std::size_t kKeptSkillListBytes = std::size_t{64} << 20;

struct CliCall {
  std::vector<std::string> args;
  // The child and everything it started are ended when the whole seconds
  // since its start reach this.
  std::chrono::seconds limit{0};
  // Some runs print their whole answer and then do not exit (2026.5's
  // `channels capabilities`, 2026.9's `memory` commands). When set, a run
  // ended at its limit still comes back (CliRun::timed_out) for the caller
  // to look for that answer; otherwise the limit fails the call.
  bool accept_answer_on_limit = false;
  // Variables set in the child's environment over the launcher's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // Of a longer stream the start and the end are kept, with
  // left_out_marker (base/text.h) where the rest stood.
  std::size_t kept_output = kKeptAnswerBytes;
};

struct CliRun {
  std::vector<std::string> args;
  std::chrono::seconds limit{0};
  int exit_code = 0;
  // Only for a call that accepts an answer on its limit.
  bool timed_out = false;
  std::string out;
  std::string err;
  // Bytes the runner dropped from the middle of each stream (CliCall::kept_output).
  std::uint64_t out_dropped = 0;
  std::uint64_t err_dropped = 0;

  bool succeeded() const { return !timed_out && exit_code == 0; }
  // Both outputs as one text: the standard output, a line feed and the error
  // output, trimmed. For readers that look for OpenClaw's words in it.
  std::string output_text() const;
  // The runner's words for a failed run: output_text with each stream
  // clipped to half of kQuotedOutputBytes (base/text.h), the marker naming
  // every byte not shown.
  std::string failure_text() const;
  // "执行 openclaw 超时（{}秒）", with ": " and failure_text when there is any.
  std::string timeout_text() const;
};

// Runs `openclaw call.args...` to its end or its limit. Fails when there is
// no launcher (its own text), when the start fails ("执行 openclaw 失败: {}"),
// and at the limit with CliRun::timeout_text unless the call accepts an
// answer on its limit.
Result<CliRun> run_openclaw(CliCall call);

// ---- readers of a finished run ------------------------------------------------------
// Each also takes the Result of run_openclaw and passes its error on, so that
// a call and its reading can stand in one expression.

// Plain text: the standard output, untrimmed, of a run that exited 0;
// otherwise CliRun::failure_text (CliRun::timeout_text at the limit).
Result<std::string> text_result(const CliRun& run);
Result<std::string> text_result(const Result<CliRun>& run);

// text_result with OpenClaw's failure object taken into account: an answer or
// a failure text that holds {"ok":false,"error":{"message":…}} fails with its
// message, so such an object is never answered as a result.
Result<std::string> judged_text(const CliRun& run);
Result<std::string> judged_text(const Result<CliRun>& run);

// The JSON answer of a `--json` run: a failed run fails as judged_text does; a
// successful one answers whole_or_first_object of its standard output (read
// once: a skill list may run to tens of megabytes), a failure object failing
// with its message. Output without JSON: "openclaw <args> 的输出不是 JSON".
Result<Json> json_answer(const CliRun& run);
Result<Json> json_answer(const Result<CliRun>& run);

}  // namespace qm::commands::cli
