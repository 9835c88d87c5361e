#pragma once
// Answers real OpenClaw releases printed, kept under
// tests/fixtures/openclaw-answers/<release>/ for the fake `openclaw` to print.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_home.h"

namespace qm::test {

// What `release` printed for a call, as kept from real runs (keys sorted, as
// the page received them before the answers were typed).
inline std::string printed_by(std::string_view release, std::string_view answer) {
  return read_text(std::filesystem::path(QUENLOW_SOURCE_DIR) / "tests" / "fixtures" /
                   "openclaw-answers" / release / answer);
}

}  // namespace qm::test
