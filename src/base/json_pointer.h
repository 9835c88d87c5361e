#pragma once
// Looking a value up by a JSON pointer of object keys ("/gateway/auth/token")
// without exceptions: a missing key or a value on the way that is not an
// object gives nullptr.

#include <string_view>

#include "base/json.h"

namespace qm {

const Json* find_value(const Json& document, std::string_view pointer);

// The text at `pointer`, trimmed, when it is a text that is not blank.
std::optional<std::string> nonblank_text_at(const Json& document, std::string_view pointer);

}  // namespace qm
