#pragma once
// What the security scan finds and what its fix answers.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm::commands::security {

// One finding of the scan.
struct SecurityIssue {
  std::string id;
  std::string title;
  std::string description;
  // "high", "medium" or "low".
  std::string severity;
  // Only the missing gateway token can be repaired here.
  bool fixable = false;
  // Always false in a scan's answer.
  bool fixed = false;
  // "exposure", "network", "auth", "skills", "permissions", "service" or
  // "config" (a configuration the scan could not read).
  std::string category;
  // What to do about it.
  std::optional<std::string> detail;
};
QM_RECORD(SecurityIssue, id, title, description, severity, fixable, fixed, category, detail)

// The answer of a repair run.
struct SecurityFixResult {
  // No id failed (also for an empty request).
  bool success = false;
  std::string message;
  // In request order.
  std::vector<std::string> fixed_ids;
  std::vector<std::string> failed_ids;
  // Null when nothing failed and nothing was noted.
  std::optional<std::string> manual_instructions;
};
QM_RECORD(SecurityFixResult, success, message, fixed_ids, failed_ids, manual_instructions)

}  // namespace qm::commands::security
