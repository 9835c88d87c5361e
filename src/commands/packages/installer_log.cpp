#include "commands/packages/installer_log.h"

#include <fmt/format.h>

#include "base/log.h"
#include "commands/line_forwarder.h"
#include "utils/shell/manager_log.h"

namespace qm::commands::packages {
namespace {

void push_installer_line(std::string_view text) {
  installer_log_forwarder().push(stamped_line(text));
}

// The length of the Unicode white space character at `pos` (the characters
// that trim() removes), 0 when there is none. Matching the encoded bytes
// suffices: in UTF-8 no character's bytes occur inside another's.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  auto b0 = byte(0);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && byte(1) == 0x80) {
    auto b2 = byte(2);
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Whether the word begins with "scheme://", the scheme as RFC 3986 writes
// it: a letter, then letters, digits, "+", "-" or ".". Any scheme counts, not
// only http: a file:// or ftp:// address in an error text names a path or a
// host just as well.
bool begins_with_address(std::string_view word) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (word.empty() || !letter(word[0])) return false;
  std::size_t end = 1;
  while (end < word.size() && (letter(word[end]) || digit(word[end]) || word[end] == '+' ||
                               word[end] == '-' || word[end] == '.'))
    ++end;
  return word.substr(end).starts_with("://");
}

}  // namespace

void installer_log_string(std::string_view text) {
  log::get(log::kInstaller).info("{}", text);
  shell::append_manager_log(text);
  push_installer_line(text);
}

void installer_progress(std::string_view step, std::uint8_t percent, std::string_view label) {
  installer_log("[进度] {}|{}|{}", step, percent, label);
}

LineForwarder& installer_log_forwarder() {
  static LineForwarder forwarder(emit_installer_log);
  return forwarder;
}

void emit_installer_log(std::vector<std::string>& batch) {
  emit_log_lines("installer:log", batch);
}

std::string mask_links(std::string_view text) {
  std::string masked;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (auto blank = white_space_at(text, pos)) {
      pos += blank;
      continue;
    }
    auto end = pos;
    while (end < text.size() && white_space_at(text, end) == 0) ++end;
    auto word = text.substr(pos, end - pos);
    if (!masked.empty()) masked += ' ';
    if (begins_with_address(word)) {
      masked += "[已隐藏链接]";
    } else {
      masked += word;
    }
    pos = end;
  }
  return masked;
}

}  // namespace qm::commands::packages
