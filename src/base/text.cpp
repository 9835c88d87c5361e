/*
 * Trims, validates, repairs, clips and escapes UTF-8 text. Trimming, validation and repair all
 * step through the bytes with sequence_length, so they agree on what a well-formed character is;
 * the clipping, lowering and escaping functions look at byte values directly. The trim functions
 * return views into the caller's text, which must outlive them, while the others build new
 * strings. No state is kept between calls.
 */
#include "base/text.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace qm {
namespace {

// Decodes one UTF-8 sequence at `pos`; answers its length, 0 when invalid.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, char32_t* code = nullptr) {
  // char may be signed, so bytes from 0x80 up would compare as negative without the cast. The
  // caller must pass a position inside the text, as the lead byte is read unchecked.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(pos);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    if (code) *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // C0 and C1 are refused above because they could only start overlong forms. For C3 A9 the lead
    // leaves 3, and 3 << 6 | 0x29 gives U+00E9.
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this must come before the loop reads the
  // following bytes.
  if (pos + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  // Written only on success, so callers test the length before they look at the code point.
  if (code) *code = value;
  return length;
}

// White space as JavaScript counts it, but U+FEFF.
bool is_common_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_white_space(char32_t c) {
  return is_common_white_space(c) || c == 0x85;
}

bool is_javascript_white_space(char32_t c) {
  return is_common_white_space(c) || c == 0xFEFF;
}

using WhiteSpace = bool (*)(char32_t);

// Stops at the first invalid byte as well as at the first character that is not white, so broken
// bytes are kept.
std::string_view trim_start_of(std::string_view text, WhiteSpace white) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    auto length = sequence_length(text, start, &c);
    if (length == 0 || !white(c)) break;
    start += length;
  }
  return text.substr(start);
}

std::string_view trim_end_of(std::string_view text, WhiteSpace white) {
  auto end = text.size();
  while (end > 0) {
    // The last character starts at the nearest byte that is no continuation byte.
    auto start = end - 1;
    // Goes back three bytes at most, the longest tail a character has. For U+3000 (E3 80 80) it
    // moves from the last 80 to E3, three bytes from the end.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    // The character must reach exactly to the end. For a blank followed by a stray 80, the length
    // is 1 but the distance 2, so trimming stops and both bytes stay.
    if (sequence_length(text, start, &c) != end - start || !white(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  return trim_start_of(text, is_white_space);
}

std::string_view trim_end(std::string_view text) {
  return trim_end_of(text, is_white_space);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_as_javascript(std::string_view text) {
  return trim_end_of(trim_start_of(text, is_javascript_white_space), is_javascript_white_space);
}

bool is_valid_utf8(std::string_view bytes) {
  // Runs of ASCII are passed eight bytes at a time: whole transcripts and logs
  // go through here, and most of their bytes are ASCII.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t pos = 0; pos < bytes.size();) {
    // memcpy reads the word whatever its alignment, and byte order does not matter as all eight
    // high bits are tested together. A word with any other byte is decoded one character at a time
    // until a full ASCII word comes up again.
    if (bytes.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      if ((word & kHighBits) == 0) {
        pos += 8;
        continue;
      }
    }
    auto length = sequence_length(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// Encodes the value without checking it, so the caller must rule out surrogates and values past
// U+10FFFF. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto length = sequence_length(bytes, pos);
    // Moves on by one byte only, so a valid character right after a broken one is still found. A
    // text ending in E2 82 gets two marks, one for each byte.
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      ++pos;
    } else {
      text.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return text;
}

std::string left_out_marker(std::uint64_t count) {
  return fmt::format("\n…（中间省略 {} 字节）…\n", count);
}

namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string clipped_text(std::string_view text, std::size_t limit, std::uint64_t dropped_inside) {
  if (text.size() <= limit) return std::string(text);
  // With a limit of 9 and 20 ASCII bytes, the first 4 and the last 5 are kept and 11 are named as
  // left out. Both cuts then move outward from the kept parts' side, so a split character is
  // dropped whole; the marker comes on top of the limit.
  auto start = limit / 2;
  while (start > 0 && is_continuation_byte(text[start])) --start;
  auto end = text.size() - (limit - limit / 2);
  while (end < text.size() && is_continuation_byte(text[end])) ++end;
  std::uint64_t left_out = end - start;
  // The older marker lies in the cut but was never part of the original, so its size is taken off.
  // With 1000 bytes cut and 5000 dropped before, whose marker takes 38 bytes, this names 5962. A
  // count smaller than its marker wraps in the subtraction, and the addition wraps it back.
  if (dropped_inside) left_out += dropped_inside - left_out_marker(dropped_inside).size();
  return std::string(text.substr(0, start)) + left_out_marker(left_out) +
         std::string(text.substr(end));
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  // Bytes of multi-byte characters lie outside A to Z, so UTF-8 stays intact.
  for (auto& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // The size test comes first and spares both copies when the lengths differ.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string escaped_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    // C1 controls are U+0080 to U+009F, two bytes in UTF-8.
    bool c1 = byte == 0xC2 && at + 1 < text.size() &&
              static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (c1) {
      shown += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++at]));
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += fmt::format("\\u{:04x}", byte);
    } else {
      shown += text[at];
    }
  }
  return shown;
}

std::string optional_log_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : "None";
}

std::string local_stamp_millis() {
  // Seconds and milliseconds come from this one reading; two readings could straddle a second and
  // pair the wrong parts. The milliseconds are padded, 7 becoming 007, to keep the width fixed.
  auto now = std::chrono::system_clock::now();
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return fmt::format("{}{:03}", stamp, millis);
}

}  // namespace qm
