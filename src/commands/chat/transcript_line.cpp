#include "commands/chat/transcript_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <simdjson.h>

#include "base/text.h"

namespace qm::commands::chat {
namespace {

// Nested deeper than this, parse_json refuses the whole text.
constexpr int kMaxNesting = static_cast<int>(kMaxJsonDepth);
// Content nested this deep or deeper gives no text.
constexpr int kContentDepth = 7;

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

// A JSON reader over one line that checks the grammar as parse_json does
// (RFC 8259, nesting at most kMaxJsonDepth, numbers that a double can hold)
// without building anything; callers pick out the members they want.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return at_; }
  bool done() const { return at_ == end_; }
  char peek() const { return at_ < end_ ? *at_ : '\0'; }
  void skip(std::size_t count) { at_ += count; }

  void skip_blanks() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // Any one value; the reader stands after it.
  bool value() {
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

  // The value that starts here, as its bytes.
  bool value_span(std::string_view& span) {
    const char* start = at_;
    if (!value()) return false;
    span = {start, static_cast<std::size_t>(at_ - start)};
    return true;
  }

  // A string at its opening quote: `raw` is what lies between the quotes,
  // `escaped` whether it holds a backslash.
  bool string(std::string_view& raw, bool& escaped) {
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
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }

  bool hex4(unsigned& unit) {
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
  bool escape() {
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

  bool digits() {
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ < end_ && is_digit(*at_)) ++at_;
    return true;
  }

  bool number() {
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

  static bool fits_a_double(std::string_view number) {
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc::result_out_of_range) return true;
    // Out of range is either too large (refused) or too small (read as zero):
    // tell them apart by the decimal magnitude.
    auto mantissa = number.substr(0, number.find_first_of("eE"));
    if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
    auto point = mantissa.find('.');
    auto whole = mantissa.substr(0, point);
    auto fraction =
        point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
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

  const char* at_;
  const char* end_;
  int depth_ = 0;
};

// Whether the line holds only UTF-8: checked once for the whole line, as its
// pieces are then UTF-8 too (they are cut at ASCII quotes and backslashes).
enum class Bytes { utf8, unchecked };

void append_lossy(std::string& out, std::string_view bytes, Bytes line) {
  if (line == Bytes::utf8 || is_valid_utf8(bytes))
    out.append(bytes);
  else
    out += utf8_lossy(bytes);
}

// The text of a string the scanner accepted (`raw` between its quotes).
std::string decode(std::string_view raw, bool escaped, Bytes line) {
  std::string text;
  if (!escaped) {
    append_lossy(text, raw, line);
    return text;
  }
  text.reserve(raw.size());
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
  return text;
}

bool key_is(std::string_view raw, bool escaped, Bytes line, std::string_view name) {
  return escaped ? decode(raw, escaped, line) == name : raw == name;
}

// The text of a value span that the scanner accepted, when it is a string:
// its quotes are its first and last bytes, so it needs no second scan.
std::optional<std::string> string_of(std::string_view span, Bytes line) {
  if (span.size() < 2 || !span.starts_with('"')) return std::nullopt;
  auto raw = span.substr(1, span.size() - 2);
  return decode(raw, raw.find('\\') != std::string_view::npos, line);
}

void extract_span_text(std::string_view value, std::vector<std::string>& texts, int depth,
                       Bytes line) {
  while (depth != kContentDepth) {
    ++depth;
    Scanner scanner(value);
    switch (scanner.peek()) {
      case '"': {
        auto text = string_of(value, line);
        if (!text) return;
        auto trimmed = trim(*text);
        if (trimmed.size() == text->size())
          texts.push_back(std::move(*text));
        else if (!trimmed.empty())
          texts.emplace_back(trimmed);
        return;
      }
      case '[':
        scanner.array([&] {
          std::string_view element;
          if (!scanner.value_span(element)) return false;
          extract_span_text(element, texts, depth, line);
          return true;
        });
        return;
      case '{': {
        std::vector<std::pair<std::string, std::string_view>> members;
        std::optional<std::string_view> text_member;
        std::optional<std::string_view> content_member;
        scanner.object([&](std::string_view key, bool escaped) {
          std::string_view member;
          if (!scanner.value_span(member)) return false;
          auto name = decode(key, escaped, line);
          if (name == "text")
            text_member = member;
          else if (name == "content")
            content_member = member;
          members.emplace_back(std::move(name), member);
          return true;
        });
        if (text_member) {
          value = *text_member;
          continue;
        }
        if (content_member) {
          value = *content_member;
          continue;
        }
        // Key order, and of a key given twice the later value, as a parsed
        // document holds them.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
          extract_span_text(members[i].second, texts, depth, line);
        }
        return;
      }
      default:
        return;
    }
  }
}

std::optional<std::uint64_t> whole_number_of(std::string_view span) {
  if (span.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  bool negative = span.starts_with('-');
  if (negative) span.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(span.data(), span.data() + span.size(), value);
  if (error != std::errc() || end != span.data() + span.size()) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> time_of(std::string_view span, Bytes line) {
  if (span.starts_with('"')) {
    auto text = string_of(span, line);
    if (!text) return std::nullopt;
    return parse_rfc3339_ms(trim(*text));
  }
  if (span.starts_with('-') || (!span.empty() && is_digit(span.front())))
    return whole_number_of(span);
  return std::nullopt;
}

// Whether the bytes after a line may be read in place of a copy's padding.
enum class After { anything, padding };

std::optional<TranscriptMessage> parse_line_fast(std::string_view line, bool with_time, After after,
                                                 std::string* texts_buffer, bool& read);

std::optional<TranscriptMessage> parse_line(std::string_view line, bool with_time,
                                            After after = After::anything,
                                            std::string* texts_buffer = nullptr) {
  // parse_json passes over a byte order mark at the very start.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  bool read_fast = false;
  auto fast = parse_line_fast(line, with_time, after, texts_buffer, read_fast);
  if (read_fast) return fast;
  auto bytes = simdjson::validate_utf8(line) ? Bytes::utf8 : Bytes::unchecked;
  Scanner scanner(line);
  scanner.skip_blanks();
  // Whatever else the line may be, only an object can be a message.
  if (scanner.peek() != '{') return std::nullopt;

  std::optional<std::string_view> type;
  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> role;
  std::optional<std::string_view> content;
  bool message_is_object = false;
  bool read = scanner.object([&](std::string_view key, bool escaped) {
    if (key_is(key, escaped, bytes, "message")) {
      // A key given twice counts with its later value.
      role.reset();
      content.reset();
      message_is_object = scanner.peek() == '{';
      if (!message_is_object) return scanner.value();
      return scanner.object([&](std::string_view inner, bool inner_escaped) {
        std::string_view member;
        if (!scanner.value_span(member)) return false;
        if (key_is(inner, inner_escaped, bytes, "role"))
          role = member;
        else if (key_is(inner, inner_escaped, bytes, "content"))
          content = member;
        return true;
      });
    }
    std::string_view member;
    if (!scanner.value_span(member)) return false;
    if (key_is(key, escaped, bytes, "type"))
      type = member;
    else if (key_is(key, escaped, bytes, "timestamp"))
      timestamp = member;
    return true;
  });
  if (!read) return std::nullopt;
  scanner.skip_blanks();
  if (!scanner.done()) return std::nullopt;

  if (!type || !message_is_object || !role) return std::nullopt;
  if (string_of(*type, bytes) != "message") return std::nullopt;
  auto role_text = string_of(*role, bytes);
  if (!role_text) return std::nullopt;
  auto trimmed_role = trim(*role_text);
  if (trimmed_role.empty()) return std::nullopt;

  std::vector<std::string> texts;
  if (content) extract_span_text(*content, texts, 0, bytes);
  TranscriptMessage message{.role = std::string(trimmed_role)};
  // One text is most messages: already trimmed and never blank, it is the text.
  if (texts.size() == 1) {
    message.text = std::move(texts.front());
    if (with_time && timestamp) message.timestamp_ms = time_of(*timestamp, bytes);
    return message;
  }
  std::string joined;
  for (const auto& text : texts) {
    if (&text != &texts.front()) joined += '\n';
    joined += text;
  }
  auto text = trim(joined);
  if (text.empty()) return std::nullopt;

  message.text = std::string(text);
  if (with_time && timestamp) message.timestamp_ms = time_of(*timestamp, bytes);
  return message;
}

// Lines up to this size are first given to simdjson, which checks a line many
// times faster than the scanner; longer ones would leave each thread's parser
// holding their size.
constexpr std::size_t kFastLineBytes = 1 << 20;

// A member looked for in an object, and its value when the object has it
// (the later one of a key given twice). A plain value and a flag: GCC 12
// mistakes optional elements for uninitialised ones.
struct PickedMember {
  std::string_view key;
  simdjson::dom::element value{};
  bool found = false;
};

template <std::size_t N>
void pick_members(simdjson::dom::object object, std::array<PickedMember, N>& wanted) {
  for (auto [key, value] : object) {
    for (auto& member : wanted) {
      if (key != member.key) continue;
      member.value = value;
      member.found = true;
      break;
    }
  }
}

// simdjson refuses what parse_json refuses and more (unescaped control
// characters, lone surrogates, numbers past 64 bits, bytes that are not
// UTF-8), so a line it accepts is read here and any other goes to the scanner.
// Its nesting limit sits one below ours, in case it counts the top level apart.
simdjson::dom::parser& line_parser() {
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser made;
    if (made.allocate(64 * 1024, kMaxJsonDepth - 1)) throw std::bad_alloc();
    return made;
  }();
  return parser;
}

// The texts stay in the parser's document, read before it parses again.
void extract_element_text(simdjson::dom::element value, std::vector<std::string_view>& texts,
                          int depth) {
  while (depth != kContentDepth) {
    ++depth;
    switch (value.type()) {
      case simdjson::dom::element_type::STRING: {
        auto trimmed = trim(value.get_string().value_unsafe());
        if (!trimmed.empty()) texts.push_back(trimmed);
        return;
      }
      case simdjson::dom::element_type::ARRAY: {
        simdjson::dom::array array = value.get_array().value_unsafe();
        for (auto element : array) extract_element_text(element, texts, depth);
      }
        return;
      case simdjson::dom::element_type::OBJECT: {
        simdjson::dom::object object = value.get_object().value_unsafe();
        std::array<PickedMember, 2> picked{{{"text"}, {"content"}}};
        pick_members(object, picked);
        auto& [text, content] = picked;
        if (text.found || content.found) {
          value = text.found ? text.value : content.value;
          continue;
        }
        std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
        for (auto [key, member] : object) members.emplace_back(key, member);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
          extract_element_text(members[i].second, texts, depth);
        }
        return;
      }
      default:
        return;
    }
  }
}

std::optional<std::uint64_t> element_time(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::STRING:
      return parse_rfc3339_ms(trim(value.get_string().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
      return value.get_uint64().value_unsafe();
    case simdjson::dom::element_type::INT64: {
      auto number = value.get_int64().value_unsafe();
      if (number < 0) return std::nullopt;
      return static_cast<std::uint64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

// The texts joined with line feeds: each is trimmed and never blank, so the
// joined text is too.
std::optional<TranscriptMessage> message_of(const std::vector<std::string_view>& texts,
                                            std::string_view role, std::string* texts_buffer) {
  if (texts.empty()) return std::nullopt;
  TranscriptMessage message{.role = std::string(role)};
  // Added to the end of the caller's buffer when it gives one.
  auto& text = texts_buffer ? *texts_buffer : message.text;
  auto size = texts.size() - 1;
  for (auto part : texts) size += part.size();
  text.reserve(text.size() + size);
  for (std::size_t at = 0; at < texts.size(); ++at) {
    if (at != 0) text += '\n';
    text += texts[at];
  }
  return message;
}

// The line read by simdjson: `read` says whether it could, and only then
// the answer is the line's.
std::optional<TranscriptMessage> parse_line_fast(std::string_view line, bool with_time, After after,
                                                 std::string* texts_buffer, bool& read) {
  read = false;
  if (line.size() > kFastLineBytes) return std::nullopt;
  simdjson::dom::element document;
  // The padding's bytes only have to be there: simdjson never takes them for
  // the line's.
  if (line_parser().parse(line.data(), line.size(), after == After::anything).get(document))
    return std::nullopt;
  read = true;
  simdjson::dom::object object;
  if (document.get_object().get(object)) return std::nullopt;
  std::array<PickedMember, 3> line_members{{{"type"}, {"timestamp"}, {"message"}}};
  pick_members(object, line_members);
  auto& [type, timestamp, message_member] = line_members;
  if (!type.found || !message_member.found || !message_member.value.is_object())
    return std::nullopt;
  std::array<PickedMember, 2> message_members{{{"role"}, {"content"}}};
  pick_members(message_member.value.get_object().value_unsafe(), message_members);
  auto& [role, content] = message_members;
  if (!role.found) return std::nullopt;
  std::string_view type_text, role_text;
  if (type.value.get_string().get(type_text) || type_text != "message") return std::nullopt;
  if (role.value.get_string().get(role_text)) return std::nullopt;
  auto trimmed_role = trim(role_text);
  if (trimmed_role.empty()) return std::nullopt;
  thread_local std::vector<std::string_view> texts;
  texts.clear();
  if (content.found) extract_element_text(content.value, texts, 0);
  auto message = message_of(texts, trimmed_role, texts_buffer);
  if (message && with_time && timestamp.found)
    message->timestamp_ms = element_time(timestamp.value);
  return message;
}

bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long days_from_civil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  long long era = (year >= 0 ? year : year - 399) / 400;
  long long year_of_era = year - era * 400;
  long long day_of_year = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<TranscriptMessage> parse_transcript_message(std::string_view line) {
  return parse_line(line, true);
}

std::optional<TranscriptMessage> parse_transcript_role_and_text(std::string_view line) {
  return parse_line(line, false);
}

static_assert(kTranscriptLinePadding >= simdjson::SIMDJSON_PADDING);

std::optional<TranscriptMessage> parse_padded_transcript_message(std::string_view line,
                                                                 std::string& texts) {
  auto message = parse_line(line, true, After::padding, &texts);
  // A line simdjson refuses is read by the scanner, which makes a text of its own.
  if (message && !message->text.empty()) {
    texts += message->text;
    message->text.clear();
  }
  return message;
}

std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !read_digits(text, 5, 2, month) || text[7] != '-' || !read_digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !read_digits(text, 11, 2, hour) || text[13] != ':' ||
      !read_digits(text, 14, 2, minute) || text[16] != ':' || !read_digits(text, 17, 2, second))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nullopt;
  int month_days = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  // Second 60 is a leap second; it counts as the first of the next minute.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  std::size_t at = 19;
  long long millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t first = at;
    while (at < text.size() && is_digit(text[at])) {
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    for (std::size_t kept = std::min<std::size_t>(at - first, 3); kept < 3; ++kept) millis *= 10;
  }
  if (at >= text.size()) return std::nullopt;
  long long offset_minutes = 0;
  char zone = text[at];
  if (zone == 'Z' || zone == 'z') {
    ++at;
  } else if (zone == '+' || zone == '-') {
    int offset_hour = 0, offset_minute = 0;
    if (!read_digits(text, at + 1, 2, offset_hour) || at + 3 >= text.size() ||
        text[at + 3] != ':' || !read_digits(text, at + 4, 2, offset_minute) || offset_hour > 23 ||
        offset_minute > 59)
      return std::nullopt;
    offset_minutes = (offset_hour * 60LL + offset_minute) * (zone == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  long long seconds = days_from_civil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL +
                      second - offset_minutes * 60;
  long long instant = seconds * 1000 + millis;
  if (instant < 0) return std::nullopt;
  return static_cast<std::uint64_t>(instant);
}

std::optional<std::uint64_t> json_whole_ms(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> json_time_ms(const Json* value) {
  if (value && value->is_string())
    return parse_rfc3339_ms(trim(value->get_ref<const std::string&>()));
  return json_whole_ms(value);
}

}  // namespace qm::commands::chat
