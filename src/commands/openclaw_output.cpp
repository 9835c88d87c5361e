/*
 * Turns the text the CLI printed into JSON, an error message or lines fit to show. The JSON
 * readers try the whole trimmed output first, then cut out a span with balanced brackets and hand
 * it to the parser, which alone decides whether it is valid. One of them gives up after the first
 * object, the other goes on to later brackets. The failure text is built from cleaned lines and
 * has its own form for an unreachable gateway.
 */
#include "commands/openclaw_output.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "commands/logs/log_text.h"

namespace qm::commands {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The JSON object that starts at the first "{", braces counted outside
// quoted strings; none when it does not close.
std::optional<std::string_view> first_object_text(std::string_view text) {
  auto start = text.find('{');
  if (start == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool quoted = false;
  bool escaped = false;
  for (auto at = start; at < text.size(); ++at) {
    char c = text[at];
    if (quoted) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string and a brace behind it stays uncounted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        quoted = false;
      continue;
    }
    // In `x {"a":{"b":1}} y` the depth goes 1, 2, 1, 0, and the text returned is `{"a":{"b":1}}`.
    if (c == '"')
      quoted = true;
    else if (c == '{')
      ++depth;
    else if (c == '}' && --depth == 0)
      return text.substr(start, at - start + 1);
  }
  return std::nullopt;
}

std::optional<std::string> message_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ok = value.find("ok");
  if (ok == value.end() || *ok != false) return std::nullopt;
  auto error = value.find("error");
  if (error == value.end() || !error->is_object()) return std::nullopt;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  auto text = trim(message->get_ref<const std::string&>());
  // A blank message counts as none, so judge_openclaw_result keeps the run's own text instead of
  // failing with an empty one.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

bool says_gateway_unreachable(std::string_view output) {
  return contains(output, "gateway closed") || contains(output, "Gateway not reachable");
}

bool says_unknown_command(std::string_view output, std::string_view command) {
  // The closing quote is part of both searches, so asking for "mem" does not match a complaint
  // about 'memory'.
  return contains(output, fmt::format("unknown command '{}'", command)) ||
         contains(output, fmt::format("OpenClaw does not know the command \"{}\"", command));
}

std::optional<Json> json_in_output(std::string_view output) {
  if (auto whole = parse_json(trim(output))) return std::move(*whole);
  // Just the first object is tried: `{bad} {"a":1}` gives none, because `{bad}` does not parse and
  // the search ends there.
  auto object = first_object_text(output);
  if (!object) return std::nullopt;
  auto parsed = parse_json(*object);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> failure_object_message(std::string_view output) {
  auto value = json_in_output(output);
  if (!value) return std::nullopt;
  return message_of(*value);
}

Result<std::string> judge_openclaw_result(Result<std::string> run) {
  const auto& text = run ? *run : run.error();
  if (auto message = failure_object_message(text)) return fail(std::move(*message));
  return run;
}

// ---- output without a JSON answer ------------------------------------------------

namespace {

// The JSON object or array that starts at `start`, its brackets counted
// outside quoted strings; none when it does not close.
std::optional<std::string_view> balanced_value_text(std::string_view text, std::size_t start) {
  // `start` must be at an opening bracket. Both kinds share one counter, so `[1}` counts as closed
  // too; the caller's parser turns such a span down.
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
    else if (c == '{' || c == '[')
      ++depth;
    else if ((c == '}' || c == ']') && --depth == 0)
      return text.substr(start, at - start + 1);
  }
  return std::nullopt;
}

bool is_container(const Json& value) {
  return value.is_object() || value.is_array();
}

constexpr std::string_view kGatewaySentence =
    "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

bool is_gateway_detail_line(std::string_view line) {
  constexpr std::array<std::string_view, 5> kPrefixes = {
      "Error:", "Gateway target:", "Source:", "Config:", "Bind:"};
  return std::ranges::any_of(kPrefixes, [&](auto prefix) { return line.starts_with(prefix); });
}

}  // namespace

std::optional<Json> json_value_in_output(std::string_view output) {
  if (auto whole = parse_json(trim(output)); whole && is_container(*whole))
    return std::move(*whole);
  // For `[plugins] {"a":1}` the first span closes but does not parse, so the search moves to the
  // "{" and answers that object. It resumes one character after the failed bracket, so a value
  // nested inside a rejected or unclosed span is still found.
  for (auto start = output.find_first_of("{["); start != std::string_view::npos;
       start = output.find_first_of("{[", start + 1)) {
    auto candidate = balanced_value_text(output, start);
    if (!candidate) continue;
    if (auto parsed = parse_json(*candidate); parsed && is_container(*parsed))
      return std::move(*parsed);
  }
  return std::nullopt;
}

std::vector<std::string> cli_payload_lines(std::string_view output) {
  std::string text = logs::strip_colour_sequences(output);
  // Output may hold a line feed written as a backslash and an "n"; these two characters become a
  // real one before the text is split, so each part is filtered as its own line.
  for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
    text.replace(at, 2, "\n");
  constexpr std::array<std::string_view, 4> kPassedOver = {"Config warnings:", "- plugins.entries.",
                                                           "(TraeAI-", "$"};
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = trim(rest.substr(0, end));
    // Without a further line feed the rest becomes empty, which ends the loop after the last line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (std::ranges::any_of(kPassedOver, [&](auto prefix) { return line.starts_with(prefix); }))
      continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::string cli_failure_text(std::string_view output) {
  auto lines = cli_payload_lines(output);
  // Asked of the whole output rather than of `lines`, so the phrase counts even in a line that was
  // passed over.
  if (says_gateway_unreachable(logs::strip_colour_sequences(output))) {
    std::string text(kGatewaySentence);
    text += '\n';
    bool first = true;
    for (const auto& line : lines) {
      if (!is_gateway_detail_line(line)) continue;
      if (!first) text += '\n';
      text += line;
      first = false;
    }
    return text;
  }
  // The first line starting with "Error:" stands alone; without one, up to four lines are joined,
  // and no lines give an empty text.
  for (const auto& line : lines)
    if (line.starts_with("Error:")) return line;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace qm::commands
