#pragma once
// The plug-in operations that the page in window `main` may call, beside the
// application's own commands: one grant for the embedded page, kept as data.

#include <span>
#include <string_view>

namespace qm::app {

struct GrantEntry {
  std::string_view plugin;
  std::string_view name;
  // False for scope entries, which name no operation and allow no call.
  bool is_operation = true;
};

std::span<const GrantEntry> main_window_grant();

// Whether a call name "plugin:<plugin>|<operation>" is granted.
bool is_granted(std::string_view call_name);

}  // namespace qm::app
