#pragma once
// The chat troubleshooting view's commands: pages of transcript records and
// of turns over every agent's sessions, and one session's trace events. They
// read OpenClaw's session files and change nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/chat/chat_records.h"
#include "commands/chat/session_database.h"
#include "commands/chat/session_files.h"

namespace qm::commands::chat {

// One record per session, newest first; previews from the last 80 lines of
// each transcript; a keyword searches whole transcripts.
Result<ChatTranscriptPage> list_chat_transcript_records(std::optional<std::uint32_t> offset,
                                                        std::optional<std::uint32_t> limit,
                                                        std::optional<std::string> keyword);

// The turns of every selected transcript, newest first.
Result<ChatTranscriptTurnPage> list_chat_transcript_turns(const ChatTranscriptTurnsArgs& args);

// How the turns read a transcript; tests read with small sizes to reach the
// edges without megabytes of file.
struct TranscriptReading {
  // A transcript file's blocks and its longest line.
  LineReaderSizes lines;
  // A session database's events go into blocks of about this size.
  std::size_t database_block = std::size_t{1} << 20;
  // The bounds of the session databases' reads.
  DatabaseReading database;
  // The blocks read ahead of the one being handed out hold about this much
  // at most; a long line or event makes a block far larger than its size.
  std::size_t bytes_in_flight = std::size_t{64} << 20;
};

Result<ChatTranscriptTurnPage> list_chat_transcript_turns_with(const ChatTranscriptTurnsArgs& args,
                                                               const TranscriptReading& reading);

// The trace events of the session stored under `session_key`, within the
// window from 5 s before `started_ms` to 15 s after `completed_ms` (all of
// them when none falls inside it).
Result<std::vector<ChatTraceEvent>> get_chat_session_trace_events(
    std::string session_key, std::optional<std::uint64_t> started_ms,
    std::optional<std::uint64_t> completed_ms);

// The one-line summary of a trace record of this type.
std::string describe_trace_event(std::string_view type, const Json& record);
// The summary with the record's prompt and first assistant text below it.
std::string trajectory_event_text(const Json& record);

}  // namespace qm::commands::chat
