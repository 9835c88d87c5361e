#include "commands/chat/chat_command_rows.h"

#include "commands/chat/chat_commands.h"

namespace qm::commands::chat {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> chat_command_rows() {
  return {
      command("list_chat_transcript_records", list_chat_transcript_records,
              opt<std::uint32_t>("offset"), opt<std::uint32_t>("limit"),
              opt<std::string>("keyword")),
      command("list_chat_transcript_turns", list_chat_transcript_turns,
              args<ChatTranscriptTurnsArgs>()),
      command("get_chat_session_trace_events", get_chat_session_trace_events,
              arg<std::string>("sessionKey"), opt<std::uint64_t>("startedMs"),
              opt<std::uint64_t>("completedMs")),
  };
}

}  // namespace qm::commands::chat
