#pragma once
// The times OpenClaw writes in its session files: RFC 3339 texts and whole
// Unix milliseconds.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace qm::commands::chat {

// A date and time "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" as Unix
// milliseconds (digits below the millisecond dropped); none for any other
// text or an instant before 1970.
std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text);

// A time member: a non-negative whole number as it is, a string (trimmed) read
// as RFC 3339; anything else none.
std::optional<std::uint64_t> json_time_ms(const Json* value);

// A non-negative whole JSON number; none for fractions, negatives and others.
std::optional<std::uint64_t> json_whole_ms(const Json* value);

}  // namespace qm::commands::chat
