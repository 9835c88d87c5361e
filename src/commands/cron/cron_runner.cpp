#include "commands/cron/cron_runner.h"

#include <fmt/ranges.h>

#include "base/text.h"
#include "commands/openclaw_output.h"
#include "utils/shell/runners.h"

namespace qm::commands::cron {
namespace {

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes)
    if (line.starts_with(prefix)) return true;
  return false;
}

// The text from the first `open` through its matching `close`; none when there
// is no `open` or it never closes.
std::optional<std::string> balanced_text(std::string_view text, char open, char close) {
  auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  auto found = bracketed_text(text, start, {&open, 1}, {&close, 1});
  if (!found) return std::nullopt;
  return std::string(*found);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string gateway_failure(std::string_view text) {
  std::vector<std::string> details;
  for (auto& line : cli_payload_lines(text))
    if (is_gateway_detail_line(line)) details.push_back(std::move(line));
  return fmt::format("{}\n{}", kLocalGatewayUnreachable, fmt::join(details, "\n"));
}

std::string joined_outputs(std::string_view out, std::string_view err) {
  return std::string(trim(fmt::format("{}\n{}", out, err)));
}

}  // namespace

std::optional<std::string> first_json_value_text(std::string_view text) {
  if (auto object = balanced_text(text, '{', '}')) return object;
  return balanced_text(text, '[', ']');
}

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

std::vector<std::string> cli_payload_lines(std::string_view text) {
  std::vector<std::string> payload;
  for (auto line : split_lines(text)) {
    auto trimmed = trim(line);
    if (trimmed.empty() ||
        starts_with_any(trimmed, {"Config warnings:", "- plugins.entries.", "(TraeAI-", "$"}))
      continue;
    payload.emplace_back(trimmed);
  }
  return payload;
}

bool is_gateway_detail_line(std::string_view line) {
  return starts_with_any(line, {"Error:", "Gateway target:", "Source:", "Config:", "Bind:"});
}

std::string cli_failure_text(std::string_view output) {
  auto text = replace_escaped_line_feeds(strip_ansi(output));
  if (says_gateway_unreachable(text)) return gateway_failure(text);
  auto lines = cli_payload_lines(text);
  for (const auto& line : lines)
    if (line.starts_with("Error:")) return line;
  if (lines.size() > 4) lines.resize(4);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<Json> read_cron_output(const platform::ChildOutput& run) {
  auto out = strip_ansi(utf8_lossy(run.stdout_bytes));
  auto err = strip_ansi(utf8_lossy(run.stderr_bytes));
  bool succeeded = run.exit_code == 0;

  std::optional<Json> value;
  if (auto whole = parse_json(trim(out))) {
    value = std::move(*whole);
  } else if (auto scanned = first_json_value_text(out)) {
    auto parsed = parse_json(*scanned);
    if (parsed)
      value = std::move(*parsed);
    else if (succeeded)
      return fail("解析 openclaw 输出失败: {}", parsed.error());
  }
  if (value) {
    if (auto message = failure_message_of(*value)) {
      if (says_gateway_unreachable(*message)) return fail(gateway_failure(*message));
      return fail(std::move(*message));
    }
    if (succeeded || (value->is_object() && value->value("ok", Json()) == true))
      return std::move(*value);
  }
  if (succeeded) return fail(cli_failure_text(joined_outputs(out, err)));
  if (says_gateway_unreachable(out) || says_gateway_unreachable(err))
    return fail(gateway_failure(replace_escaped_line_feeds(joined_outputs(out, err))));
  return fail(joined_outputs(utf8_lossy(run.stdout_bytes), utf8_lossy(run.stderr_bytes)));
}

Result<Json> run_cron_cli(const std::vector<std::string>& args, std::chrono::seconds limit) {
  auto run = QM_TRY(shell::run_openclaw_capture(args, static_cast<std::uint64_t>(limit.count())));
  return read_cron_output(run);
}

}  // namespace qm::commands::cron
