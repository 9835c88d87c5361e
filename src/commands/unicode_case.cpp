/*
 * Decodes UTF-8 into ICU's UTF-16 string, maps the case there and encodes the result back;
 * malformed bytes come out as U+FFFD, and the byte length may change.
 */
#include "commands/unicode_case.h"

#include <unicode/unistr.h>

namespace qm::commands {

std::string unicode_lower(std::string_view text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(lowered);
  return lowered;
}

std::string unicode_upper(std::string_view text) {
  std::string upper;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper()
      .toUTF8String(upper);
  return upper;
}

}  // namespace qm::commands
