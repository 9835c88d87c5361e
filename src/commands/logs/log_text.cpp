/*
 * Prepares log text for matching: it cuts out terminal colour sequences, decodes UTF-8 and lowers
 * it character by character through ICU. Both stripping functions rely on one scanner that tells
 * where a sequence ends. A table built on first use tells which characters can come from lowering
 * something beyond ASCII. The decoder does not validate, so malformed input yields arbitrary code
 * points.
 */
#include "commands/logs/log_text.h"

#include <vector>

#include <unicode/uchar.h>

#include "base/text.h"

namespace qm::commands::logs {
namespace {

constexpr char32_t kDottedCapitalI = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;

// The simple lower-case mapping of Unicode, as ICU has it.
char32_t lower_char(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Every character that some character beyond ASCII lowers to, worked out once
// over the whole code space.
const std::vector<bool>& lowered_targets() {
  static const std::vector<bool> targets = [] {
    std::vector<bool> found(0x110000, false);
    for (char32_t c = 0x80; c < 0x110000; ++c) {
      auto lowered = lower_char(c);
      // Characters that lower to themselves are left out, or nearly all would be marked. U+212A,
      // the Kelvin sign, marks "k".
      if (lowered != c) found[lowered] = true;
    }
    return found;
  }();
  return targets;
}

}  // namespace

// Zero can mean "no sequence" because a real end is at least pos + 3. For ESC[31m at 0 the result
// is 5, just behind the "m".
std::size_t colour_sequence_end(std::string_view line, std::size_t pos) {
  if (pos + 1 >= line.size() || line[pos] != '\x1b' || line[pos + 1] != '[') return 0;
  auto is_parameter = [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; };
  auto end = pos + 2;
  while (end < line.size() && is_parameter(line[end])) ++end;
  while (end < line.size() && line[end] >= 0x20 && line[end] <= 0x2F) ++end;
  if (end < line.size() && line[end] >= 0x40 && line[end] <= 0x7E) return end + 1;
  return 0;
}

// The line must not view `out`, which is emptied before the line is read.
void strip_colour_sequences(std::string_view line, std::string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto escape = line.find('\x1b', pos);
    if (escape == std::string_view::npos) break;
    // An escape that starts no complete sequence stays as text.
    auto end = colour_sequence_end(line, escape);
    out.append(line.substr(pos, (end ? escape : escape + 1) - pos));
    pos = end ? end : escape + 1;
  }
  out.append(line.substr(pos));
}

std::string strip_colour_sequences(std::string_view line) {
  std::string out;
  strip_colour_sequences(line, out);
  return out;
}

// Needs pos < text.size(). Missing continuation bytes count as 0, and pos may then end beyond the
// text, so loops must test with "<". E2 84 AA gives 0x2000 | 0x100 | 0x2A = U+212A.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) -> char32_t {
    return i < text.size() ? static_cast<unsigned char>(text[i]) & 0x3F : 0;
  };
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    pos += 1;
    return lead;
  }
  if (lead < 0xE0) {
    char32_t c = ((lead & 0x1F) << 6) | byte(pos + 1);
    pos += 2;
    return c;
  }
  if (lead < 0xF0) {
    char32_t c = ((lead & 0x0F) << 12) | (byte(pos + 1) << 6) | byte(pos + 2);
    pos += 3;
    return c;
  }
  char32_t c = ((lead & 0x07) << 18) | (byte(pos + 1) << 12) | (byte(pos + 2) << 6) | byte(pos + 3);
  pos += 4;
  return c;
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      out += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + 32 : lead);
      ++pos;
      continue;
    }
    auto c = next_code_point(text, pos);
    // The simple mapping returns a single character, but the full lower case of U+0130 is two.
    if (c == kDottedCapitalI) {
      out += 'i';
      append_utf8(out, kCombiningDotAbove);
    } else {
      append_utf8(out, lower_char(c));
    }
  }
  return out;
}

bool lowered_from_beyond_ascii(char32_t c) {
  // The combining dot is written by lower_case itself, so the table, made from simple mappings,
  // does not hold it.
  if (c == 'i' || c == kCombiningDotAbove) return true;  // from U+0130
  // Malformed four-byte input can decode to as much as 0x1FFFFF, beyond the table's end.
  return c < 0x110000 && lowered_targets()[c];
}

}  // namespace qm::commands::logs
