#pragma once
// OpenClaw 2026.9's per-agent session database, <agentDir>/openclaw-agent.sqlite,
// as the chat commands read it: its session rows (`session_nodes`, the
// current window of each in `session_windows`), a session's transcript events
// (`transcript_events`, one JSONL line each, long ones zstd-compressed) and its
// trace (`trajectory_runtime_events`). Read-only, with a busy timeout: the
// gateway writes it at the same time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/chat/session_files.h"
#include "utils/sqlite/sqlite_reader.h"

namespace qm::commands::chat {

inline constexpr std::string_view kAgentDatabaseName = "openclaw-agent.sqlite";
// A write of the gateway holds its lock for milliseconds; a page waits this
// long before it names the database as busy.
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{2000};

struct AgentDatabaseFile {
  std::string agent_id;
  std::filesystem::path file;
};

// The agents' databases that exist: <agentDir>/openclaw-agent.sqlite for every
// agent of the configuration's roster (its `agentDir`, else the default
// folder) and every agent folder of the state folder, by agent id byte by byte.
std::vector<AgentDatabaseFile> list_agent_databases(const std::filesystem::path& state_dir,
                                                    const Json& config);

struct DatabaseSession {
  SessionEntry entry;  // no session_file: the transcript is in the database
  std::optional<std::uint64_t> last_modified_ms;
};

// A session's transcript events read one at a time, oldest first.
class TranscriptCursor {
 public:
  // The next event, valid until the next call; false at the end. An event
  // whose stored form cannot be read is passed over, as a transcript line
  // too long is.
  Result<bool> next(std::string_view& event);

 private:
  friend class SessionDatabase;
  TranscriptCursor(sqlite::Statement query, std::string failure_prefix)
      : query_(std::move(query)), failure_prefix_(std::move(failure_prefix)) {}

  sqlite::Statement query_;
  std::string failure_prefix_;
  std::string decoded_;
};

class SessionDatabase {
 public:
  // Opened and checked to hold OpenClaw's session tables; fails with
  // "智能体 {} 的会话数据库无法读取 ({}): {}" (the agent, the file, the cause).
  static Result<SessionDatabase> open(const AgentDatabaseFile& where);

  const std::string& agent_id() const { return agent_id_; }
  const std::filesystem::path& file() const { return database_.file(); }

  // The sessions by key byte by byte (only `key` when given), each with its
  // current session id.
  Result<std::vector<DatabaseSession>> sessions(std::optional<std::string_view> key = {}) const;

  // The session's transcript events, oldest first.
  Result<TranscriptCursor> open_transcript(std::string_view session_id,
                                           std::optional<std::uint64_t> newest = {}) const;

  // The session's transcript events, oldest first: all of them, or the
  // `newest` last ones. `take` answers false to stop. An event whose stored
  // form cannot be read is passed over, as a transcript line too long is.
  Status read_transcript(std::string_view session_id, std::optional<std::uint64_t> newest,
                         const std::function<bool(std::string_view event)>& take) const;

  // The session's trace events, oldest first, each with its place in the trace.
  Status read_trace(
      std::string_view session_id,
      const std::function<void(std::uint64_t place, std::string_view event)>& take) const;

 private:
  SessionDatabase(std::string agent_id, sqlite::ReadOnlyDatabase database, bool has_trace)
      : agent_id_(std::move(agent_id)), database_(std::move(database)), has_trace_(has_trace) {}

  // The error worded with the agent and the file.
  std::string failure(std::string_view cause) const;

  std::string agent_id_;
  sqlite::ReadOnlyDatabase database_;
  bool has_trace_ = false;
};

}  // namespace qm::commands::chat
