#pragma once
// The records of the chat troubleshooting view: a page of transcript records
// (one per session) or of turns (a user message with its answers), and the
// trace events of one session, with the arguments of the turns command.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::chat {

// One chat session, with previews of its last messages.
struct ChatTranscriptRecord {
  std::string agent_id;
  std::string session_key;
  std::string session_id;
  std::string transcript_path;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> last_modified_ms;
  std::optional<std::string> chat_type;
  std::optional<std::string> user_preview;
  std::optional<std::string> assistant_preview;
  std::string searchable_text;
};
QM_RECORD(ChatTranscriptRecord, agent_id, session_key, session_id, transcript_path, updated_at,
          last_modified_ms, chat_type, user_preview, assistant_preview, searchable_text)

struct ChatTranscriptPage {
  std::vector<ChatTranscriptRecord> records;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> next_offset;
  bool has_more = false;
  std::uint64_t total = 0;
  // One text per agent whose session database could not be read; the page
  // holds every other agent's sessions.
  std::vector<std::string> agent_errors;
};
QM_RECORD(ChatTranscriptPage, records, offset, next_offset, has_more, total, agent_errors)

// One exchange: a user message and the assistant messages up to the next one.
struct ChatTranscriptTurn {
  std::string agent_id;
  std::string session_key;
  std::string session_id;
  std::string transcript_path;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> last_modified_ms;
  std::optional<std::string> chat_type;
  std::string turn_id;
  std::uint64_t turn_index = 0;
  std::optional<std::uint64_t> turn_started_ms;
  std::optional<std::uint64_t> turn_completed_ms;
  std::optional<std::uint64_t> turn_timestamp_ms;
  std::optional<std::string> user_text;
  std::optional<std::string> assistant_text;
  std::string searchable_text;
  // The user or the assistant text was cut to its opening: a transcript
  // holds whatever its tools printed, and one turn can run to gigabytes.
  bool truncated = false;
};
QM_RECORD(ChatTranscriptTurn, agent_id, session_key, session_id, transcript_path, updated_at,
          last_modified_ms, chat_type, turn_id, turn_index, turn_started_ms, turn_completed_ms,
          turn_timestamp_ms, user_text, assistant_text, searchable_text, truncated)

// The page of turns: ChatTranscriptPage with `turns` in place of `records`.
struct ChatTranscriptTurnPage {
  std::vector<ChatTranscriptTurn> turns;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> next_offset;
  bool has_more = false;
  std::uint64_t total = 0;
  std::vector<std::string> agent_errors;
};
QM_RECORD(ChatTranscriptTurnPage, turns, offset, next_offset, has_more, total, agent_errors)

struct ChatTranscriptTurnsArgs {
  std::optional<std::uint32_t> offset;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> keyword;
  std::optional<std::string> agent_id;
  std::optional<std::string> session_key;
};
QM_ARGS(ChatTranscriptTurnsArgs, offset, limit, keyword, agent_id, session_key)

// One line of a session's trace file.
struct ChatTraceEvent {
  std::string id;
  std::string session_key;
  std::string source;
  std::string event_type;
  std::optional<std::uint64_t> timestamp_ms;
  std::string summary;
  std::string text;
  // Older events of the trace were left out before this one, the first of
  // the answer, to keep the answer within its count of events.
  bool older_left_out = false;
};
QM_RECORD(ChatTraceEvent, id, session_key, source, event_type, timestamp_ms, summary, text,
          older_left_out)

}  // namespace qm::commands::chat
