#pragma once
// The sessions the chat commands read, wherever the installed release keeps
// them: 2026.9 in each agent's session database, 2026.5 in the agent's
// sessions folder (sessions.json and a .jsonl transcript per session). Where
// an agent has both (a migration), a session in the database is read from
// the database only, so nothing is listed twice.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/chat/session_database.h"
#include "commands/chat/session_files.h"

namespace qm::commands::chat {

struct ChatSession {
  std::string agent_id;
  SessionEntry entry;
  // What the cards show as the transcript: the file, or the database.
  std::string transcript_path;
  std::optional<std::uint64_t> last_modified_ms;
  // Read from the database when it holds the session, else from these files.
  std::shared_ptr<const SessionDatabase> database;
  std::filesystem::path transcript_file;
  std::filesystem::path sessions_dir;
};

struct ChatSessionList {
  std::vector<ChatSession> sessions;  // by agent id byte by byte, then by key
  // One text per agent whose database could not be read; its sessions are
  // missing from the list, every other agent's are there.
  std::vector<std::string> agent_errors;
};

// What the listing does with a sessions.json it cannot read or parse.
enum class UnreadableIndex { kFail, kLogAndPass };

struct ChatSessionQuery {
  std::optional<std::string> agent_id;
  std::optional<std::string> session_key;
  UnreadableIndex unreadable_index = UnreadableIndex::kFail;
  // The bounds of every read of the databases listed, for the whole command.
  DatabaseReading reading;
};

Result<ChatSessionList> list_chat_sessions(const ChatSessionQuery& query);

// The session stored under `session_key` in the first agent (by id) that
// holds it; none when no agent does. Reads the agents only up to that one: an
// unreadable index on the way fails the search, an unreadable database fails
// it only when no agent holds the key.
Result<std::optional<ChatSession>> find_chat_session(const std::string& session_key,
                                                     const DatabaseReading& reading = {});

// Each transcript line (or event) of the session, oldest first: all of them,
// or the `newest` last ones within the window a log page is read in; `take`
// answers false to stop. A transcript file that cannot be opened holds
// nothing; a database that fails says so.
Status read_session_transcript(const ChatSession& session, std::optional<std::uint64_t> newest,
                               const std::function<bool(std::string_view line)>& take);

}  // namespace qm::commands::chat
