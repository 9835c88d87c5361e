#pragma once
// The Node version ranges that npm packages state in `engines.node`
// (">=24.16.0 <25 || >=26.1.0"): comparators, caret and tilde ranges, x-ranges
// and hyphen ranges, joined by "||".

#include <optional>
#include <string_view>

namespace qm::commands::installer {

// Whether the version ("v24.24.0") lies in the range; none when either
// cannot be read.
std::optional<bool> node_version_in_range(std::string_view version, std::string_view range);

}  // namespace qm::commands::installer
