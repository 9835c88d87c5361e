#pragma once
// The runners of outside programs: each blocks the calling thread until the
// child ends and turns its exit code and output into a text or an error text.
// Children get no input (the null device), their two output streams are read
// together, and their bytes are decoded as UTF-8 (invalid sequences replaced).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace qm::shell {

// Runs `openclaw` to its end. Exit code 0: the standard output, untrimmed;
// otherwise the error is the standard output, a line feed and the error
// output, trimmed. Start failure: "执行 openclaw 失败: {}".
Result<std::string> run_openclaw(const std::vector<std::string>& args);

// As run_openclaw, polled every 200 ms; when the elapsed whole seconds reach
// `limit_seconds` the child and everything it started are ended, and the call
// fails with "执行 openclaw 超时（{}秒）" (": " and the output when there is any).
Result<std::string> run_openclaw_timeout(const std::vector<std::string>& args,
                                         std::uint64_t limit_seconds);

// The child run to its end or its limit: its output, whatever its exit code,
// and whether the limit ended it. Fails only when there is no launcher or the
// start fails ("执行 openclaw 失败: {}"). For a caller that takes an answer a
// child printed before it stalled.
Result<platform::LimitedOutput> run_openclaw_limited(const std::vector<std::string>& args,
                                                     std::uint64_t limit_seconds);

// run_openclaw_timeout's error for a child ended at the limit.
std::string openclaw_timeout_text(const platform::ChildOutput& output, std::uint64_t limit_seconds);

// As run_openclaw_timeout, but whatever the exit code the exit code and the
// two outputs come back apart, for callers that read an answer on the
// standard output of a failed run. A start failure and the time limit fail
// with run_openclaw_timeout's texts.
Result<platform::ChildOutput> run_openclaw_capture(const std::vector<std::string>& args,
                                                   std::uint64_t limit_seconds);

// The result rule of the two `openclaw` runners.
Result<std::string> command_output_result(const Result<platform::ChildOutput>& outcome);

// Runs `/bin/sh -c line`. Exit code 0: the standard output, trimmed; otherwise
// the error output trimmed, else the standard output trimmed, else
// "Command failed with exit code: {}". Start failure: the system error text.
Result<std::string> run_cmd(std::string_view line);

// Runs a program to its end under the rule of run_cmd.
Result<std::string> run_program(const platform::ChildSpec& launch);

// Runs `program --version`: the trimmed standard output, or the trimmed error
// output as the error (possibly empty).
Result<std::string> tool_version(std::string_view program);

}  // namespace qm::shell
