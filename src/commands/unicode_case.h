#pragma once
// Lower- and upper-casing by the full Unicode mappings (ICU), for rules that
// compare texts without regard to case or form upper-case names.

#include <string>
#include <string_view>

namespace qm::commands {

// The UTF-8 text with every character lowered by the full Unicode mappings.
std::string unicode_lower(std::string_view text);

// The UTF-8 text with every character raised by the full Unicode mappings.
std::string unicode_upper(std::string_view text);

}  // namespace qm::commands
