#pragma once
// OpenClaw writes its runtime log into one folder for every installation of
// the user (/tmp/openclaw), which no test reads or empties: the product under
// test reads "tmp-openclaw" in the test's own HOME instead, where a test plants
// the runtime log it needs.

#include <filesystem>

#include "commands/logs/log_sources.h"
#include "platform/environment.h"

namespace qm::test {

inline std::filesystem::path runtime_log_folder_in(const std::filesystem::path& home) {
  return home / "tmp-openclaw";
}

// For the whole process: the folder in HOME, for a test program whose HOME is
// the test's own (the test host, the checks in the real window).
inline void read_runtime_log_in_home() {
  if (auto home = platform::home_dir())
    commands::logs::use_runtime_log_folder(runtime_log_folder_in(*home));
}

}  // namespace qm::test
