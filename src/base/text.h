#pragma once
// Small text rules shared by the back end. Texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Removes Unicode white space (ASCII blanks, tabs and line ends, no-break and
// other spaces) at both ends.
std::string_view trim(std::string_view text);
// The same at one end only; neither looks at more of the text than it removes.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// What JavaScript's String.prototype.trim removes at both ends, for texts that
// must compare as OpenClaw compares them: the same set but U+FEFF, which
// JavaScript counts as white space, and U+0085, which it does not.
std::string_view trim_as_javascript(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The most of another program's output (or of a file it wrote) that one error
// text quotes: enough for any real failure's words, and a bound on output
// that runs on without end.
inline constexpr std::size_t kQuotedOutputBytes = std::size_t{8} * 1024;

// The line that stands where `count` bytes were left out of a text:
// "…（中间省略 {} 字节）…" with a line feed before and after.
std::string left_out_marker(std::uint64_t count);

// The text itself when it holds at most `limit` bytes; else its start and its
// end, about half the limit each and cut between characters, with
// left_out_marker between them naming the bytes left out. `dropped_inside`:
// bytes dropped from the text's middle before (named there by their own
// marker, which must lie in the part cut now): the new marker names them too.
std::string clipped_text(std::string_view text, std::size_t limit = kQuotedOutputBytes,
                         std::uint64_t dropped_inside = 0);

// The text with each control character (C0, DEL and C1) written as "\u001b":
// for words another program wrote, shown where a raw escape sequence would
// act on a terminal or a line break would pass for one of ours.
std::string escaped_controls(std::string_view text);

// A path as text for messages and files; bytes that are not UTF-8 replaced.
inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

// The local time as "%Y%m%d%H%M%S" and three digits of milliseconds (17
// digits): the stamp in the names of copies and staging folders.
std::string local_stamp_millis();

// ASCII letters A to Z lowered; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Equal ignoring the case of ASCII letters (same length in bytes).
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// An optional value as log lines show it: Some("value") or None.
std::string optional_log_text(const std::optional<std::string>& value);

}  // namespace qm
