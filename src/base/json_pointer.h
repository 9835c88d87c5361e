#pragma once
// Looking a value up by a JSON pointer of object keys ("/gateway/auth/token"),
// or by one key, without exceptions: a missing key or a value on the way that
// is not an object gives nullptr.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm {

const Json* find_value(const Json& document, std::string_view pointer);

// The member `key` of an object.
const Json* find_member(const Json& object, std::string_view key);

// The member `key` of an object when it is a string; none otherwise (also
// for a value that is no object).
std::optional<std::string> string_member(const Json& object, std::string_view key);

// The text at `pointer`, trimmed, when it is a text that is not blank.
std::optional<std::string> nonblank_text_at(const Json& document, std::string_view pointer);

}  // namespace qm
