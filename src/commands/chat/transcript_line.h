#pragma once
// One line of a chat transcript as a message (role, text, time). A transcript
// can be hundreds of megabytes, so its lines are not built into documents: a
// line is read by simdjson where it can, else by a scanner of its own; both
// accept exactly the lines that parse_json accepts after invalid UTF-8 is
// replaced, and read only the members a message needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::commands::chat {

struct TranscriptMessage {
  std::string role;  // trimmed, never empty
  std::string text;  // trimmed, never empty
  std::optional<std::uint64_t> timestamp_ms;
};

// {"type": "message", "message": {"role", "content"}, "timestamp"}: the role,
// the texts of `content` joined with line feeds, and the line's top-level
// time. None for a line that is not JSON, not such a message, or has no text.
// Bytes that are not UTF-8 count as U+FFFD, never as a failure.
std::optional<TranscriptMessage> parse_transcript_message(std::string_view line);

// The same for a line that can be read kTranscriptLinePadding bytes past its
// end (whatever those bytes hold): it is checked where it lies, not copied,
// and its text is added to the end of `texts` (the message's own is left
// empty), so that a reader of many lines keeps one buffer for their texts.
inline constexpr std::size_t kTranscriptLinePadding = 64;
std::optional<TranscriptMessage> parse_padded_transcript_message(std::string_view line,
                                                                 std::string& texts);

// The same without the time, for readers that never look at it.
std::optional<TranscriptMessage> parse_transcript_role_and_text(std::string_view line);

}  // namespace qm::commands::chat
