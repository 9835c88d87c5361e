#include "commands/chat/json_scanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"

namespace qm::commands::chat {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t zero_bytes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighBits;
}

// Whether any of the eight bytes ends a plain run of string text: a quote, a
// backslash or a control character. Transcripts are mostly long texts, and
// this is what keeps a page of turns over a large file near the speed of grep.
// The lowest marked byte is always a true one (a false mark can only follow a
// true one), so the scan jumps straight to it.
std::uint64_t string_stops(std::uint64_t word) {
  return zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) |
         ((word - kOnes * 0x20) & ~word & kHighBits);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether parse_json keeps the number: one out of a double's range is either
// too large (refused) or too small (read as zero), told apart by its decimal
// magnitude.
bool fits_a_double(std::string_view number) {
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc::result_out_of_range) return true;
  auto mantissa = number.substr(0, number.find_first_of("eE"));
  if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
  auto point = mantissa.find('.');
  auto whole = mantissa.substr(0, point);
  auto fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  long long magnitude = 0;
  if (!whole.empty()) {
    magnitude = static_cast<long long>(whole.size()) - 1;
  } else {
    auto zeros = fraction.find_first_not_of('0');
    if (zeros == std::string_view::npos) return true;
    magnitude = -static_cast<long long>(zeros) - 1;
  }
  long long power = 0;
  if (auto e = number.find_first_of("eE"); e != std::string_view::npos) {
    auto text = number.substr(e + 1);
    bool negative = text.starts_with('-');
    if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
    for (char c : text) power = std::min(power * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) power = -power;
  }
  return magnitude + power < 0;
}

}  // namespace

bool JsonScanner::value() {
  if (at_ == end_) return false;
  switch (*at_) {
    case '"': {
      std::string_view raw;
      bool escaped = false;
      return string(raw, escaped);
    }
    case '{':
      return object([this](std::string_view, bool) { return value(); });
    case '[':
      return array([this] { return value(); });
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number();
  }
}

bool JsonScanner::string(std::string_view& raw, bool& escaped) {
  ++at_;
  const char* start = at_;
  escaped = false;
  while (true) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the machine has it (every x86-64 does).
    while (end_ - at_ >= 16) {
      auto bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
      auto stops = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
          _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
      if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops)); mask != 0) {
        at_ += std::countr_zero(mask);
        break;
      }
      at_ += 16;
    }
#endif
    while (end_ - at_ >= 8) {
      auto stops = string_stops(load8(at_));
      if (stops != 0) {
        // The first byte in memory is the lowest on a little-endian machine;
        // elsewhere the bytes of the word are read one by one below.
        if constexpr (std::endian::native == std::endian::little)
          at_ += std::countr_zero(stops) / 8;
        break;
      }
      at_ += 8;
    }
    if (at_ == end_) return false;
    auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      raw = {start, static_cast<std::size_t>(at_ - start)};
      ++at_;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      if (!escape()) return false;
      continue;
    }
    if (c < 0x20) return false;
    ++at_;
  }
}

bool JsonScanner::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - at_) < word.size() ||
      std::string_view(at_, word.size()) != word)
    return false;
  at_ += word.size();
  return true;
}

bool JsonScanner::hex4(unsigned& unit) {
  if (end_ - at_ < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(at_[i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  at_ += 4;
  return true;
}

// At a backslash. A lone surrogate is refused, as parse_json refuses it.
bool JsonScanner::escape() {
  ++at_;
  if (at_ == end_) return false;
  switch (*at_++) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u': {
      unsigned unit = 0;
      if (!hex4(unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit < 0xD800 || unit > 0xDBFF) return true;
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      unsigned low = 0;
      return hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
    }
    default:
      return false;
  }
}

bool JsonScanner::digits() {
  if (at_ == end_ || !is_digit(*at_)) return false;
  while (at_ < end_ && is_digit(*at_)) ++at_;
  return true;
}

bool JsonScanner::number() {
  const char* start = at_;
  if (peek() == '-') ++at_;
  if (peek() == '0') {
    ++at_;
  } else if (!digits()) {
    return false;
  }
  bool exponent = false;
  if (peek() == '.') {
    ++at_;
    if (!digits()) return false;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++at_;
    if (peek() == '+' || peek() == '-') ++at_;
    if (!digits()) return false;
    exponent = true;
  }
  // parse_json refuses a number beyond the range of a double; only an
  // exponent or some three hundred digits can get there.
  if (exponent || at_ - start > 300)
    return fits_a_double({start, static_cast<std::size_t>(at_ - start)});
  return true;
}

namespace {

void append_lossy(std::string& out, std::string_view bytes, LineBytes line) {
  if (line == LineBytes::utf8 || is_valid_utf8(bytes))
    out.append(bytes);
  else
    out += utf8_lossy(bytes);
}

}  // namespace

void append_json_string(std::string& text, std::string_view raw, bool escaped, LineBytes line) {
  if (!escaped) {
    append_lossy(text, raw, line);
    return;
  }
  text.reserve(text.size() + raw.size());
  std::size_t at = 0;
  while (at < raw.size()) {
    auto slash = raw.find('\\', at);
    append_lossy(text, raw.substr(at, slash - at), line);
    if (slash == std::string_view::npos) break;
    char kind = raw[slash + 1];
    at = slash + 2;
    switch (kind) {
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u': {
        auto unit = [&raw](std::size_t from) {
          char32_t value = 0;
          for (std::size_t i = from; i < from + 4; ++i)
            value = value * 16 + static_cast<char32_t>(hex_value(raw[i]));
          return value;
        };
        char32_t code = unit(at);
        at += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          char32_t low = unit(at + 2);
          at += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(text, code);
        break;
      }
      default:  // '"', '\\', '/'
        text += kind;
    }
  }
}

std::optional<std::string> json_string_of(std::string_view span, LineBytes line) {
  if (span.size() < 2 || !span.starts_with('"')) return std::nullopt;
  auto raw = span.substr(1, span.size() - 2);
  return decode_json_string(raw, raw.find('\\') != std::string_view::npos, line);
}

}  // namespace qm::commands::chat
