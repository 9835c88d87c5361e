#pragma once
// The doctor: a fixed list of checks of the OpenClaw set-up, one row each.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::system {

struct DoctorCheck {
  std::string name;
  bool passed = false;
  std::string message;
  // What to do; null when the check passed.
  std::optional<std::string> suggestion;
};
QM_RECORD(DoctorCheck, name, passed, message, suggestion)

// The launcher, `node`, the configuration file, the env file and, only when a
// launcher was found, `openclaw doctor`, in this order. Never fails: a check
// that goes wrong is a failed row. Blocks while the programs run.
Result<std::vector<DoctorCheck>> run_doctor();

}  // namespace qm::commands::system
