/*
 * Turns bytes into valid UTF-8 by copying each well-formed sequence whole and putting U+FFFD in
 * place of every byte that starts none.
 */
#include "utils/text.h"

namespace qm {

namespace {

// Length of the valid UTF-8 sequence starting at `text[i]`, or 0.
std::size_t valid_sequence_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  // These bounds hold for the second byte only; narrowed, they refuse overlong forms (E0 80 80)
  // and values above U+10FFFF (F4 90 80 80).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto length = valid_sequence_length(text, i)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte, not a sequence: E2 82 41 gives two U+FFFD, then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace qm
