#pragma once
// Answers real OpenClaw releases printed, kept under
// tests/fixtures/openclaw-answers/<release>/ for the fake `openclaw` to print.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"
#include "support/temp_home.h"

namespace qm::test {

// What `release` printed for a call, as kept from real runs (keys sorted, as
// the page received them before the answers were typed).
inline std::string printed_by(std::string_view release, std::string_view answer) {
  return read_text(std::filesystem::path(QUENLOW_SOURCE_DIR) / "tests" / "fixtures" /
                   "openclaw-answers" / release / answer);
}

// `openclaw config validate --json` as 2026.9 prints it for a file whose
// plug-in places name `stale` ids it has never heard of.
inline std::string validation_calling_stale(std::initializer_list<std::string_view> stale) {
  Json warnings = Json::array();
  for (auto id : stale)
    warnings.push_back(
        {{"path", "plugins.entries." + std::string(id)},
         {"message", "plugin not found: " + std::string(id) +
                         " (stale config entry ignored; remove it from plugins config)"}});
  return Json{{"valid", true}, {"path", "openclaw.json"}, {"warnings", warnings}}.dump();
}

}  // namespace qm::test
