#pragma once
// Starting a program that outlives the manager: its own session, no terminal,
// input from nowhere, output appended to log files, none of our descriptors.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/append_file.h"
#include "platform/process_table.h"

namespace qm::platform {

struct DetachedLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The child's whole environment, in this order.
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<std::filesystem::path> working_dir;
  // Standard output and error go to these files, opened by the caller; none
  // leaves that stream discarded.
  const AppendFile* stdout_file = nullptr;
  const AppendFile* stderr_file = nullptr;
};

// Starts the program without waiting for it and answers its process id; the
// error is the system's text when it cannot be started.
Result<ProcessId> launch_detached(const DetachedLaunch& launch);

}  // namespace qm::platform
