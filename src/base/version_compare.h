#pragma once
// Comparing version texts as OpenClaw and the manager write them: the first
// dotted number in the text counts, whatever stands around it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

// The numbers of the first run of digits and dots that holds a dot, after
// white space and leading lower-case "v"s: "OpenClaw 2026.3.1 (abc)" gives
// 2026, 3, 1 and "1.2.3-beta.4" gives 1, 2, 3. Empty parts and parts beyond
// 32 bits are skipped; none when no such run or no number is left.
std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text);

enum class VersionOrder { kSecondNewer, kSecondOlder, kEqual, kNotComparable };

// Position by position, a missing position counting as 0 (2026.3 equals
// 2026.3.0); not comparable when either text has no version.
VersionOrder compare_versions(std::string_view first, std::string_view second);

}  // namespace qm
