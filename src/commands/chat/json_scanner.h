#pragma once
// A JSON reader over one line of a large file. It checks the grammar exactly
// as parse_json does (RFC 8259, nesting at most kMaxJsonDepth, numbers that a
// double can hold) without building anything: callers pick out the members
// they want as spans of the line and decode only the strings they keep.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm::commands::chat {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return at_; }
  bool done() const { return at_ == end_; }
  char peek() const { return at_ < end_ ? *at_ : '\0'; }
  void skip(std::size_t count) { at_ += count; }

  void skip_blanks() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // Any one value; the reader stands after it.
  bool value();

  // The value that starts here, as its bytes.
  bool value_span(std::string_view& span) {
    const char* start = at_;
    if (!value()) return false;
    span = {start, static_cast<std::size_t>(at_ - start)};
    return true;
  }

  // A string at its opening quote: `raw` is what lies between the quotes,
  // `escaped` whether it holds a backslash.
  bool string(std::string_view& raw, bool& escaped);

  // An object at its brace; `member(key, escaped)` is called with the reader
  // at each member's value and must read it.
  template <class Member>
  bool object(Member&& member) {
    if (++depth_ > kMaxNesting) return false;
    ++at_;
    skip_blanks();
    if (peek() == '}') {
      ++at_;
      --depth_;
      return true;
    }
    while (true) {
      if (peek() != '"') return false;
      std::string_view key;
      bool escaped = false;
      if (!string(key, escaped)) return false;
      skip_blanks();
      if (peek() != ':') return false;
      ++at_;
      skip_blanks();
      if (!member(key, escaped)) return false;
      skip_blanks();
      if (peek() == ',') {
        ++at_;
        skip_blanks();
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      --depth_;
      return true;
    }
  }

  // An array at its bracket; `element()` is called with the reader at each
  // element and must read it.
  template <class Element>
  bool array(Element&& element) {
    if (++depth_ > kMaxNesting) return false;
    ++at_;
    skip_blanks();
    if (peek() == ']') {
      ++at_;
      --depth_;
      return true;
    }
    while (true) {
      if (!element()) return false;
      skip_blanks();
      if (peek() == ',') {
        ++at_;
        skip_blanks();
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      --depth_;
      return true;
    }
  }

 private:
  // Nested deeper than this, parse_json refuses the whole text.
  static constexpr int kMaxNesting = static_cast<int>(kMaxJsonDepth);

  bool literal(std::string_view word);
  bool hex4(unsigned& unit);
  bool escape();
  bool digits();
  bool number();

  const char* at_;
  const char* end_;
  int depth_ = 0;
};

// Whether the scanned line holds only UTF-8: checked once for the whole line,
// as its pieces are then UTF-8 too (they are cut at ASCII quotes and
// backslashes). Bytes that are not UTF-8 decode as U+FFFD.
enum class LineBytes { utf8, unchecked };

// The text of a string the scanner accepted (`raw` between its quotes), added
// to the end of `out`.
void append_json_string(std::string& out, std::string_view raw, bool escaped, LineBytes line);

// The same as a string of its own.
inline std::string decode_json_string(std::string_view raw, bool escaped, LineBytes line) {
  std::string text;
  append_json_string(text, raw, escaped, line);
  return text;
}

// Whether a key the scanner accepted reads as `name`.
inline bool json_key_is(std::string_view raw, bool escaped, LineBytes line, std::string_view name) {
  return escaped ? decode_json_string(raw, escaped, line) == name : raw == name;
}

// The text of a value span that the scanner accepted, when it is a string:
// its quotes are its first and last bytes, so it needs no second scan.
std::optional<std::string> json_string_of(std::string_view span, LineBytes line);

}  // namespace qm::commands::chat
