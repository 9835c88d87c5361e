#include "commands/openclaw_cli/cli_output.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"

namespace qm::commands::cli {

std::optional<std::string_view> bracketed_text(std::string_view text, std::size_t start,
                                               std::string_view opens, std::string_view closes) {
  int depth = 0;
  bool quoted = false;
  bool escaped = false;
  for (auto at = start; at < text.size(); ++at) {
    char c = text[at];
    if (quoted) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"')
      quoted = true;
    else if (opens.find(c) != std::string_view::npos)
      ++depth;
    else if (closes.find(c) != std::string_view::npos && --depth == 0)
      return text.substr(start, at - start + 1);
  }
  return std::nullopt;
}

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The JSON object that starts at the first "{"; none when it does not close.
std::optional<std::string_view> first_object_text(std::string_view text) {
  auto start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  return bracketed_text(text, start, "{", "}");
}

}  // namespace

std::optional<std::string> failure_message_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ok = value.find("ok");
  if (ok == value.end() || *ok != false) return std::nullopt;
  auto error = value.find("error");
  if (error == value.end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  auto text = trim(message->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return clipped_text(text);
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\x1b') {
      out += text[at];
      continue;
    }
    if (at + 1 < text.size() && text[at + 1] == '[') {
      at += 2;
      while (at < text.size() && !is_ascii_letter(text[at])) ++at;
    }
  }
  return out;
}

namespace {

// Calls `each` with every line of output_lines in turn, without a list of
// them: an output may be megabytes of short lines.
template <class Each>
void for_each_output_line(std::string_view text, Each&& each) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    each(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_output_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

namespace {

bool opens_json_line(std::string_view trimmed) {
  if (trimmed.starts_with('{')) return true;
  if (!trimmed.starts_with('[') || trimmed.size() < 2) return false;
  char second = trimmed[1];
  return second == '"' || second == '[' || second == '{' || (second >= '0' && second <= '9');
}

bool closes_json_line(std::string_view trimmed) {
  return trimmed.ends_with('}') || trimmed == "]" || trimmed == "}," || trimmed == "],";
}

// Characters that a quoted message in a log line leaves around it.
bool is_quote_residue(char c) {
  return c == '"' || c == '\'' || c == ',' || c == ']' || c == '}';
}

}  // namespace

std::optional<std::string> brace_span(std::string_view text) {
  auto stripped = strip_ansi(text);
  if (auto object = first_object_text(stripped)) return std::string(*object);
  // An object cut off (or never begun) on one line may still be a JSON block
  // spread over several lines.
  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  std::size_t at = 0;
  for_each_output_line(stripped, [&](std::string_view line) {
    auto trimmed = trim(line);
    if (!start && opens_json_line(trimmed)) start = at;
    if (closes_json_line(trimmed)) end = at;
    ++at;
  });
  if (!start || !end || *end < *start) return std::nullopt;
  std::string block;
  at = 0;
  for_each_output_line(stripped, [&](std::string_view line) {
    if (at > *start && at <= *end) block += '\n';
    if (at >= *start && at <= *end) block += line;
    ++at;
  });
  return block;
}

std::optional<std::string> extract_cli_error_text(std::string_view text) {
  constexpr std::string_view kStatusPhrase = "Request failed with status code";
  auto stripped = strip_ansi(text);
  std::optional<std::string> found;
  for_each_output_line(stripped, [&](std::string_view line) {
    auto trimmed = trim(line);
    auto at = trimmed.find(kStatusPhrase);
    if (found || at == std::string_view::npos) return;
    auto part = trimmed.substr(at);
    while (!part.empty() && is_quote_residue(part.front())) part.remove_prefix(1);
    while (!part.empty() && is_quote_residue(part.back())) part.remove_suffix(1);
    part = trim(part);
    if (!part.empty()) found = clipped_text(part);
  });
  if (found) return found;
  if (stripped.contains("failed to obtain token")) return std::string("failed to obtain token");
  return std::nullopt;
}

std::optional<std::string> first_cli_result_line(std::span<const std::string_view>& lines) {
  while (!lines.empty()) {
    auto trimmed = trim(lines.front());
    lines = lines.subspan(1);
    if (trimmed.empty() || trimmed == "Config warnings:" ||
        trimmed.starts_with("- plugins.entries.") || trimmed.starts_with("- plugins.allow:") ||
        trimmed.starts_with("at ") || trimmed.starts_with("file://") ||
        trimmed.contains("/dist/run-main-"))
      continue;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool says_gateway_unreachable(std::string_view output) {
  return output.contains("gateway closed") || output.contains("Gateway not reachable");
}

bool says_unknown_command(std::string_view output, std::string_view command) {
  return output.contains(fmt::format("unknown command '{}'", command)) ||
         output.contains(fmt::format("OpenClaw does not know the command \"{}\"", command));
}

std::optional<Json> whole_or_first_object(std::string_view output) {
  if (auto whole = parse_json(trim(output))) return std::move(*whole);
  auto object = first_object_text(output);
  if (!object) return std::nullopt;
  auto parsed = parse_json(*object);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> failure_object_message(std::string_view output) {
  auto value = whole_or_first_object(output);
  if (!value) return std::nullopt;
  return failure_message_of(*value);
}

namespace {

bool is_container(const Json& value) {
  return value.is_object() || value.is_array();
}

// Where the span of each "{" or "[" of the text ends, as bracketed_text(text,
// start, "{[", "}]") reads it, found for every start in one pass. Read from
// its start, a span stands at each character in one of three states (outside
// a string, inside one, right after a backslash inside one), and what comes
// next depends only on that state: spans that stand in the same state at the
// same character go on together, and their open brackets close together,
// innermost first. So the pass follows at most three reads, one per state,
// each with its stack of open brackets (the starts that closing it would
// close); a start joins the read that stands outside a string, and two reads
// that come to the same state are joined level by level from the top.
class SpanEnds {
 public:
  static constexpr std::size_t kNever = std::string_view::npos;

  explicit SpanEnds(std::string_view text) {
    // While no read is open, nothing before the next bracket matters.
    for (auto at = text.find_first_of("{["); at < text.size();) {
      step(text[at], at);
      bool idle = std::ranges::all_of(reads_, [](const Read& read) { return read.empty(); });
      at = idle ? text.find_first_of("{[", at + 1) : at + 1;
    }
  }

  // The end of the span of the `ordinal`th bracket that opens (from 0), kNever
  // when it never closes.
  std::size_t end_of(std::size_t ordinal) const {
    return closed_[ordinal] ? link_[ordinal] : kNever;
  }

 private:
  enum State { kOutside, kQuoted, kEscaped, kStates };
  // Starts (ordinals) that close together, as a list through link_.
  struct Level {
    std::size_t first;
    std::size_t last;
  };
  using Read = std::vector<Level>;

  void step(char c, std::size_t at) {
    if (c == '{' || c == '[') {
      link_.push_back(kNever);
      closed_.push_back(false);
      auto ordinal = link_.size() - 1;
      reads_[kOutside].push_back({ordinal, ordinal});
    } else if ((c == '}' || c == ']') && !reads_[kOutside].empty()) {
      close(reads_[kOutside].back(), at);
      reads_[kOutside].pop_back();
    }
    std::array<Read, kStates> next;
    for (int state = 0; state < kStates; ++state) {
      if (reads_[state].empty()) continue;
      join(next[following(static_cast<State>(state), c)], std::move(reads_[state]));
    }
    reads_ = std::move(next);
  }

  static State following(State state, char c) {
    switch (state) {
      case kOutside:
        return c == '"' ? kQuoted : kOutside;
      case kQuoted:
        return c == '\\' ? kEscaped : c == '"' ? kOutside : kQuoted;
      default:
        return kQuoted;
    }
  }

  void close(const Level& level, std::size_t at) {
    for (auto ordinal = level.first;;) {
      auto next = link_[ordinal];
      link_[ordinal] = at;
      closed_[ordinal] = true;
      if (ordinal == level.last) break;
      ordinal = next;
    }
  }

  // Joins `other` into `into`, top to top; what stays of the longer stack
  // below the shorter one's bottom stays as it was.
  void join(Read& into, Read other) {
    if (into.size() < other.size()) std::swap(into, other);
    auto offset = into.size() - other.size();
    for (std::size_t i = 0; i < other.size(); ++i) {
      auto& level = into[offset + i];
      link_[level.last] = other[i].first;
      level.last = other[i].last;
    }
  }

  std::array<Read, kStates> reads_;
  // While a start is open: the next start of its level; once closed: its end.
  std::vector<std::size_t> link_;
  std::vector<bool> closed_;
};

}  // namespace

std::optional<Json> first_json_value(std::string_view output) {
  if (auto whole = parse_json(trim(output)); whole && is_container(*whole))
    return std::move(*whole);
  // Every start is tried in turn, as bracketed_text would read it; the ends
  // are found beforehand in one pass, since reading on from each unclosed
  // start would read the rest of the output once per bracket.
  SpanEnds ends(output);
  std::size_t ordinal = 0;
  std::size_t resume = 0;
  for (auto start = output.find_first_of("{["); start != std::string_view::npos;
       start = output.find_first_of("{[", start + 1), ++ordinal) {
    auto end = ends.end_of(ordinal);
    if (start < resume || end == SpanEnds::kNever) continue;
    auto candidate = output.substr(start, end - start + 1);
    if (auto parsed = parse_json(candidate); parsed && is_container(*parsed))
      return std::move(*parsed);
    // A closed span that is no JSON ("[plugins]", or nesting beyond the
    // guard) holds no answer either: the search goes on after it.
    resume = end + 1;
  }
  return std::nullopt;
}

// ---- output without an answer ------------------------------------------------------

namespace {

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes)
    if (line.starts_with(prefix)) return true;
  return false;
}

}  // namespace

std::string replace_escaped_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'n') {
      out += '\n';
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

namespace {

// Calls `each` with every payload line of the text in turn (trimmed; the
// lines cli_payload_lines passes over left out) until it answers false. Reads
// the text once and holds none of it: the output may be megabytes of lines.
template <class Each>
void for_each_payload_line(std::string_view text, Each&& each) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto trimmed = trim(text.substr(0, end));
    if (!trimmed.empty() &&
        !starts_with_any(trimmed, {"Config warnings:", "- plugins.entries.", "(TraeAI-", "$"}) &&
        !each(trimmed))
      return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> cli_payload_lines(std::string_view text) {
  std::vector<std::string> payload;
  for_each_payload_line(text, [&](std::string_view line) {
    payload.emplace_back(line);
    return true;
  });
  return payload;
}

bool is_gateway_detail_line(std::string_view line) {
  return starts_with_any(line, {"Error:", "Gateway target:", "Source:", "Config:", "Bind:"});
}

std::string gateway_failure_text(std::string_view text) {
  std::string details;
  for_each_payload_line(text, [&](std::string_view line) {
    if (is_gateway_detail_line(line)) {
      details += '\n';
      details += line;
    }
    return true;
  });
  return clipped_text(
      fmt::format("{}{}", kLocalGatewayUnreachable, details.empty() ? std::string("\n") : details));
}

std::string cli_failure_text(std::string_view output) {
  auto text = replace_escaped_line_feeds(strip_ansi(output));
  if (says_gateway_unreachable(text)) return gateway_failure_text(text);
  std::optional<std::string_view> error_line;
  std::vector<std::string_view> first_lines;
  for_each_payload_line(text, [&](std::string_view line) {
    if (line.starts_with("Error:")) {
      error_line = line;
      return false;
    }
    if (first_lines.size() < 4) first_lines.push_back(line);
    return true;
  });
  if (error_line) return clipped_text(*error_line);
  return clipped_text(fmt::format("{}", fmt::join(first_lines, "\n")));
}

}  // namespace qm::commands::cli
