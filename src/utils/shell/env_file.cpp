/*
 * Edits the file as a list of lines: the whole text is split, changed in memory, joined and
 * written back. The two writers check their arguments and then load through text_to_change, so a
 * refused pair or an oversized file ends the call before anything is written. Readers load through
 * read_text, for which a failed read is simply no file. Escaping on write and value_of on read
 * undo each other, so a value stored by set_env_file_value comes back unchanged from
 * get_env_file_value.
 */
#include "utils/shell/env_file.h"

#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/bounded_read.h"
#include "platform/files.h"

namespace qm::shell {
namespace {

// The read answers in two layers: the outer one fails when the file cannot be read, the inner one
// is empty when it is past the limit. Readers treat both as no file; text_to_change keeps them
// apart.
std::optional<std::string> read_text(const path& file) {
  auto text = platform::read_file_within(file, kEnvFileLimitBytes);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

// The lines a change starts from: a missing or unreadable file counts as
// empty, but one too large to read is the user's and is not replaced by one line.
Result<std::string> text_to_change(const path& file) {
  auto text = platform::read_file_within(file, kEnvFileLimitBytes);
  if (!text) return std::string();
  if (!*text) return fail("env 文件超过 {} 字节，未修改", kEnvFileLimitBytes);
  return std::move(**text);
}

// Lines split at line feeds; a carriage return before a line feed and a final
// line feed are accepted.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Blank lines inside the text are kept, so a rewrite does not lose them. "a\n\nb\n" gives "a",
  // "" and "b": after the last line feed start equals the size and the loop ends without an extra
  // empty line.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // join_lines puts back line feeds only, so a file with CRLF endings has LF endings after its
    // first change.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

// Takes at most one quote from each end, and each end on its own, so an unbalanced "abc loses its
// single quote too. The second emptiness test covers a value that was just one quote.
std::string_view strip_quotes(std::string_view value, char quote) {
  if (!value.empty() && value.front() == quote) value.remove_prefix(1);
  if (!value.empty() && value.back() == quote) value.remove_suffix(1);
  return value;
}

// The size test keeps a lone quote from counting as both the opening and the closing one; value_of
// relies on it when it computes size() - 2.
bool quoted_with(std::string_view value, char quote) {
  return value.size() >= 2 && value.front() == quote && value.back() == quote;
}

// Inside double quotes the shell gives \, \", \$ and \` their special meaning
// and keeps every other backslash; written values escape exactly those.
constexpr std::string_view kEscapedInDoubleQuotes = "\\\"$`";

// Example: a"b$c becomes a\"b\$c, which a shell reading it between double quotes turns back into
// a"b$c.
std::string escape_for_double_quotes(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    if (kEscapedInDoubleQuotes.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string unescape_double_quoted(std::string_view inner) {
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Skipping to the escaped character also keeps it from starting an escape of its own: two
    // backslashes give one. A backslash before another character, or at the very end, stays as it
    // is.
    if (inner[i] == '\\' && i + 1 < inner.size() &&
        kEscapedInDoubleQuotes.find(inner[i + 1]) != std::string_view::npos)
      ++i;
    value += inner[i];
  }
  return value;
}

// A value as a shell that sources the file would see it: "…" unescaped, '…'
// literal. Files written before values were escaped still load: their values
// rarely hold an escape sequence, and stray quotes are dropped as they were.
std::string value_of(std::string_view raw) {
  if (quoted_with(raw, '"')) return unescape_double_quoted(raw.substr(1, raw.size() - 2));
  if (quoted_with(raw, '\'')) return std::string(raw.substr(1, raw.size() - 2));
  // Reached by unquoted values and by those whose ends do not match: "abc' loses the double quote
  // first, then the single one, and gives abc.
  return std::string(strip_quotes(strip_quotes(raw, '"'), '\''));
}

// The closing equals sign is part of the match, so looking for FOO does not hit a line for FOOBAR.
std::string key_prefix(std::string_view key) {
  return fmt::format("export {}=", key);
}

// Written as a secret because values can be credentials, such as the gateway token. The parent
// folder is created as well, so a first variable can be stored before the state folder exists.
Status write_lines(const path& file, const std::vector<std::string>& lines) {
  return platform::write_file_creating_parent(file, join_lines(lines),
                                              platform::FileSecrecy::kSecret);
}

}  // namespace

std::optional<std::string> env_key_problem(std::string_view key) {
  auto is_start = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  auto is_rest = [&](char c) { return is_start(c) || (c >= '0' && c <= '9'); };
  // The emptiness test must come first, since front() of an empty view is undefined.
  bool valid = !key.empty() && is_start(key.front());
  for (char c : key) valid = valid && is_rest(c);
  if (valid) return std::nullopt;
  return fmt::format("变量名无效（只能包含字母、数字和下划线，且不能以数字开头）: {}",
                     utf8_lossy(key));
}

std::optional<std::string> env_value_problem(std::string_view value) {
  // The explicit length 3 is needed: without it the view would end before the NUL, and NUL bytes
  // would pass the check.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos)
    return std::nullopt;
  return std::string("变量值不能包含换行符或空字符");
}

std::optional<std::string> get_env_file_value(const path& file, std::string_view key) {
  auto text = read_text(file);
  if (!text) return std::nullopt;
  auto prefix = key_prefix(key);
  for (const auto& line : lines_of(*text)) {
    std::string_view rest = trim(line);
    // A prefix that is repeated on the line is removed as often as it stands there: export
    // K=export K="v" gives v.
    if (!rest.starts_with(prefix)) continue;
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    return value_of(rest);
  }
  return std::nullopt;
}

Status set_env_file_value(const path& file, std::string_view key, std::string_view value) {
  if (auto problem = env_key_problem(key)) return fail(std::move(*problem));
  if (auto problem = env_value_problem(value)) return fail(std::move(*problem));
  auto lines = lines_of(QM_TRY(text_to_change(file)));
  auto prefix = key_prefix(key);
  // The value is quoted even when it is empty or has no special characters, so spaces at its ends
  // survive the trimming that readers do.
  auto new_line = fmt::format("export {}=\"{}\"", key, escape_for_double_quotes(value));
  bool replaced = false;
  for (auto& line : lines) {
    if (line.starts_with(prefix)) {
      line = new_line;
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.push_back(new_line);
  return write_lines(file, lines);
}

Status remove_env_file_value(const path& file, std::string_view key) {
  if (auto problem = env_key_problem(key)) return fail(std::move(*problem));
  auto prefix = key_prefix(key);
  std::vector<std::string> kept;
  // The vector from lines_of lives until the loop ends, so its strings can be moved out.
  for (auto& line : lines_of(QM_TRY(text_to_change(file))))
    if (!line.starts_with(prefix)) kept.push_back(std::move(line));
  return write_lines(file, kept);
}

std::map<std::string, std::string> load_env_file() {
  std::map<std::string, std::string> pairs;
  auto text = read_text(env_file_path());
  if (!text) return pairs;
  for (const auto& raw : lines_of(*text)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.starts_with("#")) continue;
    if (line.size() >= 7 && line.starts_with("export ")) line.remove_prefix(7);
    // The first equals sign splits the line, so a value may hold more of them: A=b=c gives the key
    // A and the value b=c.
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    auto key = trim(line.substr(0, equals));
    pairs[std::string(key)] = value_of(trim(line.substr(equals + 1)));
  }
  return pairs;
}

}  // namespace qm::shell
