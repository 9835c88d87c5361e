// A JSON5 reader that builds the manager's untyped document directly. It is a
// recursive descent with a depth count, so a hostile text can neither grow the
// stack past kMaxJsonDepth nor build a document deeper than parse_json allows.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_order.h"
#include "base/text.h"

namespace qm {
namespace {

constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

// A code point and the bytes it took; none for bytes that are not UTF-8.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Needs "at" below the text's size, as the lead byte is read before any bounds test. The lead byte
// gives the length and the top bits, and each further byte adds six: E4 BD A0 gives 4, then 0x13D,
// then 0x4F60.
std::optional<Decoded> decode_utf8(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  // A continuation byte (0x80 to 0xBF) cannot start a character, so it gets length 0 and is
  // refused.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The size test has to come before the loop reads the further bytes; a character cut off by the
  // end of the text counts as invalid.
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t code_point = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 AF would decode to 0x2F,
  // below 0x80, and is refused as an overlong form.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kShortest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return Decoded{code_point, length};
}

bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == kLineSeparator || c == kParagraphSeparator;
}

// JSON5's white space: ECMAScript's, with the Unicode space separators.
bool is_space(char32_t c) {
  switch (c) {
    case '\t':
    case '\v':
    case '\f':
    case ' ':
    case 0xA0:
    // The byte order mark counts as space, so a file that starts with one needs no special
    // handling.
    case 0xFEFF:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return is_line_terminator(c) || (c >= 0x2000 && c <= 0x200A);
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// ECMAScript identifier characters: ASCII letters, "$" and "_" (and digits
// after the first), and every character outside ASCII that is neither space
// nor a line end.
bool is_identifier_char(char32_t c, bool first) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
           (!first && c >= '0' && c <= '9');
  // decode_utf8 never yields a surrogate, so one can only come from an escape in an unquoted key,
  // which read_key then refuses.
  return !is_space(c) && !(c >= 0xD800 && c <= 0xDFFF);
}

// Thrown to leave the recursion at once and caught in read(); also kept as a value in unstorable_.
// The position is a byte offset, or npos for a failure reported without line and column.
struct Refused {
  Json5Refusal kind;
  std::size_t at;
  std::string what;
};

// J is the document type: Json, or OrderedJson where the keys' order in the
// text matters.
template <class J>
class Json5Reader {
 public:
  // Keeps only a view, so the text must outlive the reader. The position is never reset, so one
  // reader serves one read().
  explicit Json5Reader(std::string_view text) : text_(text) {}

  std::expected<std::pair<J, bool>, Json5Failure> read() {
    try {
      J value = read_value(0);
      skip_space();
      // Left-over text must be refused before the remembered refusal is looked at: "[NaN] x" is
      // not JSON5, while "[NaN]" alone is merely not storable.
      if (pos_ < text_.size()) throw unexpected();
      // A value that could not be stored has left a null or a shortened string in the document, so
      // the document must not be handed out.
      if (unstorable_) return std::unexpected(failure(*unstorable_));
      return std::pair<J, bool>{std::move(value), has_comments_};
    } catch (const Refused& refused) {
      return std::unexpected(failure(refused));
    }
  }

 private:
  Json5Failure failure(const Refused& refused) const {
    // Only the depth refusal has no position; its text is already complete.
    if (refused.at == std::string_view::npos) return {refused.kind, refused.what};
    auto [line, column] = line_and_column(refused.at);
    auto pattern = refused.kind == Json5Refusal::kNotJson5
                       ? "JSON5 语法错误 (第 {} 行第 {} 列): {}"
                       : "JSON5 值无法保存为 JSON (第 {} 行第 {} 列): {}";
    // The pattern is chosen at run time, so fmt cannot check it while compiling; both patterns
    // must keep taking line, column and text in this order.
    return {refused.kind, fmt::format(fmt::runtime(pattern), line, column, refused.what)};
  }

  // Lines end as JSON5 ends them; a column counts characters, not bytes.
  std::pair<std::size_t, std::size_t> line_and_column(std::size_t at) const {
    // Rescans the text from its start, a cost paid only when a failure is reported.
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text_.size();) {
      auto decoded = decode_utf8(text_, i);
      // A byte that is not UTF-8 counts as one column, so the scan still moves forward over
      // damaged text.
      char32_t c = decoded ? decoded->code_point : 0xFFFD;
      i += decoded ? decoded->length : 1;
      // In a \r\n pair the \r is passed over and the \n counts the line, so the pair is a single
      // line end.
      if (c == '\r' && i < text_.size() && text_[i] == '\n') continue;
      if (is_line_terminator(c)) {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return {line, column};
  }

  Refused syntax(std::size_t at, std::string what) const {
    return {Json5Refusal::kNotJson5, at, std::move(what)};
  }

  // Describes whatever stands at pos_, so callers must leave pos_ on the offending character
  // before they throw this.
  Refused unexpected() const {
    if (pos_ >= text_.size()) return syntax(pos_, "文本意外结束");
    auto decoded = decode_utf8(text_, pos_);
    if (!decoded)
      return syntax(
          pos_, fmt::format("无效的 UTF-8 字节 0x{:02X}", static_cast<unsigned char>(text_[pos_])));
    char32_t c = decoded->code_point;
    // Only visible ASCII is quoted as itself. A space, as after the sign in "+ 5", is given as
    // U+0020.
    if (c > 0x20 && c < 0x7F)
      return syntax(pos_, fmt::format("意外的字符 '{}'", static_cast<char>(c)));
    return syntax(pos_, fmt::format("意外的字符 U+{:04X}", static_cast<std::uint32_t>(c)));
  }

  // Remembers the first value that cannot be stored and reads on, so that a
  // text with a syntax error further on is still refused as not JSON5.
  void unstorable(std::size_t at, std::string what) {
    if (!unstorable_) unstorable_ = Refused{Json5Refusal::kNotStorable, at, std::move(what)};
  }

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // A prefix test only: "nullx" matches "null", and the "x" left over is refused by whoever reads
  // next.
  bool at_word(std::string_view word) const { return text_.substr(pos_).starts_with(word); }

  void skip_space() {
    while (pos_ < text_.size()) {
      if (at_word("//")) {
        has_comments_ = true;
        pos_ += 2;
        while (pos_ < text_.size()) {
          auto decoded = decode_utf8(text_, pos_);
          // The line end is left for the outer loop to skip as space. Bytes that do not decode are
          // passed one at a time, so damaged text in a comment refuses nothing.
          if (decoded && is_line_terminator(decoded->code_point)) break;
          pos_ += decoded ? decoded->length : 1;
        }
        continue;
      }
      if (at_word("/*")) {
        has_comments_ = true;
        // The search starts behind the opening mark, so that its star cannot also serve as the
        // start of the closing one.
        auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) throw syntax(pos_, "注释未结束");
        pos_ = end + 2;
        continue;
      }
      auto decoded = decode_utf8(text_, pos_);
      // Stops without an error at anything else, a lone slash or a damaged byte included; the
      // caller decides whether that character fits.
      if (!decoded || !is_space(decoded->code_point)) return;
      pos_ += decoded->length;
    }
  }

  // The depth is the number of containers already open around this value, 0 at the top.
  J read_value(std::size_t depth) {
    skip_space();
    if (pos_ >= text_.size()) throw unexpected();
    char c = text_[pos_];
    if (c == '{') return read_object(depth + 1);
    if (c == '[') return read_array(depth + 1);
    if (c == '"' || c == '\'') return read_string();
    // "I" and "N" lead to Infinity and NaN; any other word starting with them fails in read_number
    // for want of digits.
    if (is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'I' || c == 'N')
      return read_number();
    for (auto [word, value] :
         {std::pair<std::string_view, J>{"null", nullptr}, {"true", true}, {"false", false}}) {
      if (at_word(word)) {
        pos_ += word.size();
        return value;
      }
    }
    throw unexpected();
  }

  // Has to run before a container's contents are read, as this is what bounds the recursion: 256
  // nested containers pass and the 257th is refused. It ends the reading at once, so a syntax
  // error further on is not found.
  void enter(std::size_t depth) const {
    if (depth > kMaxJsonDepth)
      throw Refused{Json5Refusal::kNotStorable, std::string_view::npos,
                    fmt::format("JSON 嵌套超过 {} 层", kMaxJsonDepth)};
  }

  // After a member or an element: a comma (one may trail) or the close.
  // Answers whether the container is closed.
  bool after_item(char close) {
    skip_space();
    // "[1,]" is closed after its comma. For "[1,,]" the answer is false at the second comma, which
    // read_value then refuses.
    if (at(',')) {
      ++pos_;
      skip_space();
    } else if (!at(close)) {
      throw unexpected();
    }
    if (!at(close)) return false;
    ++pos_;
    return true;
  }

  J read_object(std::size_t depth) {
    enter(depth);
    ++pos_;
    J object = J::object();
    skip_space();
    // The loop below starts by demanding a key, so the empty object is settled here and "{,}" is
    // refused.
    if (at('}')) {
      ++pos_;
      return object;
    }
    while (true) {
      std::string key = read_key();
      skip_space();
      if (!at(':')) throw unexpected();
      ++pos_;
      // The last of repeated keys wins, as in JavaScript.
      object[std::move(key)] = read_value(depth);
      if (after_item('}')) return object;
    }
  }

  J read_array(std::size_t depth) {
    enter(depth);
    ++pos_;
    J array = J::array();
    skip_space();
    if (at(']')) {
      ++pos_;
      return array;
    }
    while (true) {
      array.push_back(read_value(depth));
      if (after_item(']')) return array;
    }
  }

  // An unquoted key runs up to the first character that cannot belong to a name; that character
  // stays unread for read_object's test for a colon.
  std::string read_key() {
    if (at('"') || at('\'')) return read_string();
    std::string key;
    while (pos_ < text_.size()) {
      std::size_t start = pos_;
      char32_t c;
      if (at('\\')) {
        ++pos_;
        if (!at('u')) throw syntax(start, "无效的转义");
        ++pos_;
        c = read_hex(4, start);
      } else {
        auto decoded = decode_utf8(text_, pos_);
        if (!decoded) break;
        c = decoded->code_point;
        pos_ += decoded->length;
      }
      if (!is_identifier_char(c, key.empty())) {
        if (text_[start] == '\\') throw syntax(start, "无效的转义");
        pos_ = start;
        break;
      }
      append_utf8(key, c);
    }
    // Only a quoted key may be empty.
    if (key.empty()) throw unexpected();
    return key;
  }

  // Demands exactly the given number of digits and reports a shortfall at the backslash. Callers
  // ask for two or four, so the value cannot overflow.
  char32_t read_hex(std::size_t digits, std::size_t escape_start) {
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
      auto digit = pos_ < text_.size() ? hex_value(text_[pos_]) : std::nullopt;
      if (!digit) throw syntax(escape_start, "无效的转义");
      value = value * 16 + *digit;
    }
    return value;
  }

  std::string read_string() {
    std::size_t start = pos_;
    char quote = text_[pos_++];
    std::string out;
    while (true) {
      // Reported at the opening quote, since the end of the text would not show which string was
      // left open.
      if (pos_ >= text_.size()) throw syntax(start, "字符串未结束");
      char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      // U+2028 and U+2029 are not tested here: JSON5 allows them unescaped in a string, and they
      // are copied like other characters.
      if (c == '\n' || c == '\r') throw syntax(pos_, "字符串中不能直接换行，请用 \\n");
      if (c == '\\') {
        read_escape(out);
        continue;
      }
      auto decoded = decode_utf8(text_, pos_);
      if (!decoded) {
        // The bad byte is dropped and reading goes on, so the rest of the text still gets its
        // syntax check.
        unstorable(pos_, "字符串含有无效的 UTF-8 字节");
        ++pos_;
        continue;
      }
      out.append(text_.substr(pos_, decoded->length));
      pos_ += decoded->length;
    }
  }

  void read_escape(std::string& out) {
    std::size_t start = pos_++;
    if (pos_ >= text_.size()) throw syntax(start, "字符串未结束");
    char c = text_[pos_++];
    switch (c) {
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'v':
        out += '\v';
        return;
      case '0':
        // \0 followed by a digit would be an octal escape such as \01, which JSON5 does not have.
        if (pos_ < text_.size() && is_digit(text_[pos_])) throw syntax(start, "无效的转义");
        out += '\0';
        return;
      case 'x':
        // The two digits name a code point, not a byte: \xE9 becomes the UTF-8 bytes C3 A9.
        append_utf8(out, read_hex(2, start));
        return;
      case 'u':
        read_unicode_escape(out, start);
        return;
      // An escaped line end continues the string and adds nothing; \r\n is consumed as one.
      case '\n':
        return;
      case '\r':
        if (at('\n')) ++pos_;
        return;
      default:
        break;
    }
    // The switch has dealt with \0, so this refuses \1 to \9.
    if (is_digit(c)) throw syntax(start, "无效的转义");
    // Any other character stands for itself; a line or paragraph separator
    // continues the line.
    --pos_;
    // After the step back the character is decoded whole, because "c" holds only its first byte.
    auto decoded = decode_utf8(text_, pos_);
    if (!decoded) {
      unstorable(pos_, "字符串含有无效的 UTF-8 字节");
      ++pos_;
      return;
    }
    pos_ += decoded->length;
    if (decoded->code_point == kLineSeparator || decoded->code_point == kParagraphSeparator) return;
    append_utf8(out, decoded->code_point);
  }

  // JavaScript strings are UTF-16: a pair of escaped surrogates is one
  // character, a lone one has no UTF-8 form.
  void read_unicode_escape(std::string& out, std::size_t start) {
    char32_t unit = read_hex(4, start);
    if (unit >= 0xD800 && unit <= 0xDBFF && at_word("\\u")) {
      std::size_t second = pos_;
      pos_ += 2;
      char32_t low = read_hex(4, second);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return;
      }
      pos_ = second;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      unstorable(start, fmt::format("字符串含有不成对的代理项 \\u{:04X}",
                                    static_cast<std::uint32_t>(unit)));
      return;
    }
    append_utf8(out, unit);
  }

  std::size_t read_digits() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ - start;
  }

  // The scan settles where the number ends before anything is converted; a conversion must then
  // use up exactly that span.
  J read_number() {
    std::size_t start = pos_;
    bool negative = at('-');
    if (at('-') || at('+')) ++pos_;
    for (std::string_view word : {"Infinity", "NaN"}) {
      if (at_word(word)) {
        pos_ += word.size();
        unstorable(start, fmt::format("{} 不是 JSON 数值", text_.substr(start, pos_ - start)));
        // A placeholder that no caller sees, because read() refuses the text once unstorable_ is
        // set.
        return nullptr;
      }
    }
    if (at_word("0x") || at_word("0X")) {
      pos_ += 2;
      return read_hex_number(start, negative);
    }
    std::size_t digits_start = pos_;
    std::size_t whole = 0;
    // A leading zero stands alone: "01" reads as 0, and the 1 left over is refused by the caller.
    if (at('0')) {
      ++pos_;
      whole = 1;
    } else {
      whole = read_digits();
    }
    bool integral = true;
    std::size_t fraction = 0;
    if (at('.')) {
      ++pos_;
      integral = false;
      fraction = read_digits();
    }
    // Digits may be missing on one side of the point but not on both: "5." and ".5" pass, "." and
    // "+" do not.
    if (whole == 0 && fraction == 0) throw unexpected();
    if (at('e') || at('E')) {
      ++pos_;
      integral = false;
      if (at('+') || at('-')) ++pos_;
      if (read_digits() == 0) throw syntax(start, "无效的数字");
    }
    // A leading plus sign is JSON5's own; the conversions take none.
    auto unsigned_text = text_.substr(digits_start, pos_ - digits_start);
    // The minus sign sits one byte before digits_start, and "negative" adds 1 to the length to
    // cover it: "-12" gives three characters.
    auto signed_text =
        text_.substr(negative ? start : digits_start, pos_ - digits_start + negative);
    if (integral) {
      // Integers keep their kind, as parse_json gives them.
      if (negative) {
        std::int64_t value = 0;
        auto [end, error] =
            std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
        if (error == std::errc() && end == signed_text.data() + signed_text.size()) return value;
      } else {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(unsigned_text.data(),
                                            unsigned_text.data() + unsigned_text.size(), value);
        if (error == std::errc() && end == unsigned_text.data() + unsigned_text.size())
          return value;
      }
    }
    // Also reached by integers that do not fit 64 bits: 18446744073709551616, one past the largest
    // std::uint64_t, becomes a double.
    return decimal_value(signed_text, start);
  }

  J decimal_value(std::string_view text, std::size_t start) {
    double value = 0;
    // std::from_chars ignores the locale, so the decimal mark is a point whatever the process has
    // set.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Too small gives zero, as in JavaScript; too large gives Infinity.
      if (!above_one(text)) return 0.0;
      unstorable(start, fmt::format("数值 {} 超出 JSON 能保存的范围", abbreviated(text)));
      return nullptr;
    }
    if (error != std::errc() || end != text.data() + text.size()) throw syntax(start, "无效的数字");
    return value;
  }

  // Whether a decimal text that is out of range is so by being too large.
  static bool above_one(std::string_view text) {
    // Adds the exponent to the place of the first nonzero digit. 1e400 gives 1 + 400 = 401, so it
    // is too large; 0.001e-400 gives -2 - 400 = -402, so it is too small.
    std::size_t exponent_at = text.find_first_of("eE");
    auto mantissa = text.substr(0, exponent_at);
    long long magnitude = 0;
    auto point = mantissa.find('.');
    auto whole = mantissa.substr(0, point);
    auto first = whole.find_first_of("123456789");
    if (first != std::string_view::npos) {
      magnitude = static_cast<long long>(whole.size() - first);
    } else if (point != std::string_view::npos) {
      auto fraction = mantissa.substr(point + 1);
      auto nonzero = fraction.find_first_of("123456789");
      if (nonzero == std::string_view::npos) return false;
      magnitude = -static_cast<long long>(nonzero);
    }
    if (exponent_at != std::string_view::npos) {
      auto exponent = text.substr(exponent_at + 1);
      bool down = exponent.starts_with('-');
      if (down || exponent.starts_with('+')) exponent.remove_prefix(1);
      long long value = 0;
      // The cap keeps an exponent of many digits from overflowing the sum.
      for (char c : exponent) value = std::min(value * 10 + (c - '0'), 1'000'000'000LL);
      magnitude += down ? -value : value;
    }
    return magnitude > 0;
  }

  static std::string abbreviated(std::string_view text) {
    if (text.size() <= 40) return std::string(text);
    return fmt::format("{}…", text.substr(0, 40));
  }

  // Entered behind the 0x prefix. Gathers the digits twice: exactly in "value" while they fit 64
  // bits, and as a double in "wide" for longer numbers.
  J read_hex_number(std::size_t start, bool negative) {
    std::size_t digits_start = pos_;
    std::uint64_t value = 0;
    double wide = 0;
    bool overflowed = false;
    while (pos_ < text_.size()) {
      auto digit = hex_value(text_[pos_]);
      if (!digit) break;
      ++pos_;
      wide = wide * 16 + *digit;
      // Tested before the multiplication, which would push the top four bits out. From then on
      // "value" is meaningless and only "wide" counts.
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflowed = true;
      value = value * 16 + *digit;
    }
    if (pos_ == digits_start) throw syntax(start, "无效的数字");
    if (overflowed) {
      if (wide == std::numeric_limits<double>::infinity()) {
        unstorable(start, fmt::format("数值 {} 超出 JSON 能保存的范围",
                                      abbreviated(text_.substr(start, pos_ - start))));
        return nullptr;
      }
      return negative ? -wide : wide;
    }
    if (!negative) return value;
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (value <= kLargest) return -static_cast<std::int64_t>(value);
    // The magnitude 0x8000000000000000 does not fit std::int64_t although its negative does, so
    // this case cannot go through the negation above.
    if (value == kLargest + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<double>(value);
  }

  std::string_view text_;
  // Never passes the text's size; at_word relies on that, as substr throws for a start beyond the
  // end.
  std::size_t pos_ = 0;
  bool has_comments_ = false;
  std::optional<Refused> unstorable_;
};

}  // namespace

std::expected<Json5Document, Json5Failure> read_json5(std::string_view text) {
  auto read = Json5Reader<Json>(text).read();
  if (!read) return std::unexpected(std::move(read.error()));
  return Json5Document{std::move(read->first), read->second};
}

// Shares the reader with read_json5, so both refuse the same texts with the same messages.
std::expected<OrderedJson5Document, Json5Failure> read_json5_ordered(std::string_view text) {
  auto read = Json5Reader<OrderedJson>(text).read();
  if (!read) return std::unexpected(std::move(read.error()));
  return OrderedJson5Document{std::move(read->first), read->second};
}

// Drops the kind of refusal; a caller that may replace the file needs read_json5 to tell the two
// apart.
Result<Json> parse_json5(std::string_view text) {
  auto read = read_json5(text);
  if (!read) return fail(std::move(read.error().text));
  return std::move(read->value);
}

}  // namespace qm
