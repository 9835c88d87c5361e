#pragma once
// The runners of outside programs other than `openclaw` (commands/openclaw_cli
// runs that one): each blocks the calling thread until the child ends and
// turns its exit code and output into a text or an error text. Children get
// no input (the null device), their two output streams are read together, and
// their bytes are decoded as UTF-8 (invalid sequences replaced).

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/child_process.h"

namespace qm::shell {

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
