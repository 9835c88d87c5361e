#include "commands/chat/transcript_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/text.h"
#include "commands/chat/json_scanner.h"
#include "commands/chat/rfc3339_time.h"

namespace qm::commands::chat {
namespace {

// Content nested this deep or deeper gives no text.
constexpr int kContentDepth = 7;

enum class ContentKind { string, array, object, other };

// The texts of a message joined with line feeds, added to the end of a string
// as they are found, each trimmed and a blank one left out; so the joined
// text is trimmed and, unless empty, not blank. A transcript line can run to
// tens of megabytes, so its text is written once, where it is kept.
class JoinedTexts {
 public:
  explicit JoinedTexts(std::string& out) : out_(out), start_(out.size()) {}

  bool empty() const { return out_.size() == start_; }

  void add(std::string_view text) {
    auto trimmed = trim(text);
    if (trimmed.empty()) return;
    if (!empty()) out_ += '\n';
    out_ += trimmed;
  }

  // A text that `write(out)` adds to the end of the string, trimmed there.
  template <class Write>
  void add_written(Write&& write) {
    const auto before = out_.size();
    if (!empty()) out_ += '\n';
    const auto at = out_.size();
    write(out_);
    auto written = std::string_view(out_).substr(at);
    auto trimmed = trim(written);
    if (trimmed.empty()) {
      out_.resize(before);
      return;
    }
    auto leading = static_cast<std::size_t>(trimmed.data() - written.data());
    out_.resize(at + leading + trimmed.size());
    out_.erase(at, leading);
  }

 private:
  std::string& out_;
  std::size_t start_;
};

// The content rule, written once for both readers of a line: a string gives
// its text trimmed (nothing when blank); an array the texts of its elements in
// order; an object the text of its "text" member, else of its "content"
// member, else the texts of its members in key order (of a key given twice,
// the later value), as a parsed document holds them. `Value` is one reader's
// view of a value: a span of the scanned line, or an element of simdjson's
// document.
template <class Value>
void add_content_texts(Value value, JoinedTexts& texts, int depth) {
  while (depth != kContentDepth) {
    ++depth;
    switch (value.kind()) {
      case ContentKind::string:
        value.add_text(texts);
        return;
      case ContentKind::array:
        value.for_each_element([&](Value element) { add_content_texts(element, texts, depth); });
        return;
      case ContentKind::object: {
        // Plain values and flags: GCC 12 mistakes optional elements for
        // uninitialised ones.
        Value text{}, content{};
        bool has_text = false, has_content = false;
        value.for_each_member([&](std::string_view key, Value member) {
          if (key == "text") {
            text = member;
            has_text = true;
          } else if (key == "content") {
            content = member;
            has_content = true;
          }
        });
        if (has_text || has_content) {
          value = has_text ? text : content;
          continue;
        }
        std::vector<std::pair<std::string, Value>> members;
        value.for_each_member(
            [&](std::string_view key, Value member) { members.emplace_back(key, member); });
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
          add_content_texts(members[i].second, texts, depth);
        }
        return;
      }
      case ContentKind::other:
        return;
    }
  }
}

// A value of a line the scanner accepted, as its bytes; its texts are decoded.
struct SpanValue {
  std::string_view span;
  LineBytes line = LineBytes::utf8;

  ContentKind kind() const {
    switch (span.empty() ? '\0' : span.front()) {
      case '"':
        return ContentKind::string;
      case '[':
        return ContentKind::array;
      case '{':
        return ContentKind::object;
      default:
        return ContentKind::other;
    }
  }

  // At a string, its quotes the span's first and last bytes.
  void add_text(JoinedTexts& texts) const {
    auto raw = span.substr(1, span.size() - 2);
    texts.add_written([&](std::string& out) {
      append_json_string(out, raw, raw.find('\\') != std::string_view::npos, line);
    });
  }

  template <class Take>
  void for_each_element(Take&& take) const {
    JsonScanner scanner(span);
    scanner.array([&] {
      std::string_view element;
      if (!scanner.value_span(element)) return false;
      take(SpanValue{element, line});
      return true;
    });
  }

  template <class Take>
  void for_each_member(Take&& take) const {
    JsonScanner scanner(span);
    scanner.object([&](std::string_view key, bool escaped) {
      std::string_view member;
      if (!scanner.value_span(member)) return false;
      if (escaped)
        take(decode_json_string(key, escaped, line), SpanValue{member, line});
      else
        take(key, SpanValue{member, line});
      return true;
    });
  }
};

// A value of simdjson's document; its texts stay in the document, read before
// the parser parses again.
struct ElementValue {
  simdjson::dom::element element{};

  ContentKind kind() const {
    switch (element.type()) {
      case simdjson::dom::element_type::STRING:
        return ContentKind::string;
      case simdjson::dom::element_type::ARRAY:
        return ContentKind::array;
      case simdjson::dom::element_type::OBJECT:
        return ContentKind::object;
      default:
        return ContentKind::other;
    }
  }

  void add_text(JoinedTexts& texts) const { texts.add(element.get_string().value_unsafe()); }

  template <class Take>
  void for_each_element(Take&& take) const {
    simdjson::dom::array array = element.get_array().value_unsafe();
    for (auto value : array) take(ElementValue{value});
  }

  template <class Take>
  void for_each_member(Take&& take) const {
    simdjson::dom::object object = element.get_object().value_unsafe();
    for (auto [key, value] : object) take(key, ElementValue{value});
  }
};

// The message of a line with this role whose content the rule reads into
// `texts_buffer` when the caller gives one, else into the message's text.
template <class Value>
std::optional<TranscriptMessage> message_of(std::string_view role, Value content,
                                            std::string* texts_buffer) {
  TranscriptMessage message{.role = std::string(role)};
  JoinedTexts texts(texts_buffer ? *texts_buffer : message.text);
  add_content_texts(content, texts, 0);
  if (texts.empty()) return std::nullopt;
  return message;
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

std::optional<std::uint64_t> time_of(std::string_view span, LineBytes line) {
  if (span.starts_with('"')) {
    auto text = json_string_of(span, line);
    if (!text) return std::nullopt;
    return parse_rfc3339_ms(trim(*text));
  }
  if (span.starts_with('-') || (!span.empty() && span.front() >= '0' && span.front() <= '9'))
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
  auto bytes = simdjson::validate_utf8(line) ? LineBytes::utf8 : LineBytes::unchecked;
  JsonScanner scanner(line);
  scanner.skip_blanks();
  // Whatever else the line may be, only an object can be a message.
  if (scanner.peek() != '{') return std::nullopt;

  std::optional<std::string_view> type;
  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> role;
  // A plain value and a flag: GCC 12 mistakes an optional view for an
  // uninitialised one.
  std::string_view content;
  bool has_content = false;
  bool message_is_object = false;
  bool read = scanner.object([&](std::string_view key, bool escaped) {
    if (json_key_is(key, escaped, bytes, "message")) {
      // A key given twice counts with its later value.
      role.reset();
      has_content = false;
      message_is_object = scanner.peek() == '{';
      if (!message_is_object) return scanner.value();
      return scanner.object([&](std::string_view inner, bool inner_escaped) {
        std::string_view member;
        if (!scanner.value_span(member)) return false;
        if (json_key_is(inner, inner_escaped, bytes, "role")) {
          role = member;
        } else if (json_key_is(inner, inner_escaped, bytes, "content")) {
          content = member;
          has_content = true;
        }
        return true;
      });
    }
    std::string_view member;
    if (!scanner.value_span(member)) return false;
    if (json_key_is(key, escaped, bytes, "type"))
      type = member;
    else if (json_key_is(key, escaped, bytes, "timestamp"))
      timestamp = member;
    return true;
  });
  if (!read) return std::nullopt;
  scanner.skip_blanks();
  if (!scanner.done()) return std::nullopt;

  if (!type || !message_is_object || !role) return std::nullopt;
  if (json_string_of(*type, bytes) != "message") return std::nullopt;
  auto role_text = json_string_of(*role, bytes);
  if (!role_text) return std::nullopt;
  auto trimmed_role = trim(*role_text);
  if (trimmed_role.empty()) return std::nullopt;

  if (!has_content) return std::nullopt;
  auto message = message_of(trimmed_role, SpanValue{content, bytes}, texts_buffer);
  if (message && with_time && timestamp) message->timestamp_ms = time_of(*timestamp, bytes);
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
  if (!content.found) return std::nullopt;
  auto message = message_of(trimmed_role, ElementValue{content.value}, texts_buffer);
  if (message && with_time && timestamp.found)
    message->timestamp_ms = element_time(timestamp.value);
  return message;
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
  return parse_line(line, true, After::padding, &texts);
}

}  // namespace qm::commands::chat
