#pragma once
// Hands a URL or path to the desktop's default handler (the system opener),
// as one argument, never through a shell.

#include <string>

#include "base/result.h"

namespace qm::platform {

// Starts the opener and returns without waiting for it; fails only when the
// opener cannot be started.
Status open_with_system_opener(const std::string& target);

// Runs the opener on `target` and waits for it to end; answers its exit code
// (128 + the signal number when a signal ended it). Fails with the system's
// error text when it cannot be started or waited for.
Result<int> run_system_opener(const std::string& target);

}  // namespace qm::platform
