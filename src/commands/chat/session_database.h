#pragma once
// OpenClaw 2026.9's per-agent session database, <agentDir>/openclaw-agent.sqlite,
// as the chat commands read it: its session rows (`session_nodes`, the
// current window of each in `session_windows`), a session's transcript events
// (`transcript_events`, one JSONL line each, long ones zstd-compressed) and its
// trace (`trajectory_runtime_events`). Read-only, with a busy timeout: the
// gateway writes it at the same time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// A write of the gateway holds its lock for milliseconds; a command waits this
// long, over all the databases it reads, before it names one as busy.
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{2000};

// The bounds of one command's reads of the session databases, those of the
// session files: the reader never makes a text longer than its bound, whatever
// the database holds. Tests lower them to reach the edges with small databases.
struct DatabaseReading {
  // An event or trace row longer than a transcript line may be is passed
  // over, and counted, as the line is.
  std::size_t longest_event = LineReaderSizes{}.max_line;
  // A session row's entry (the sessions.json member it replaced) and its
  // names: a few hundred bytes each; a longer one refuses the database.
  std::size_t longest_entry = std::size_t{1} << 20;
  // More session rows than sessions.json can hold: those past it (by key)
  // are left out, and the database named.
  std::size_t most_sessions = 100'000;
  // What the command may wait for locked databases, over all of them.
  std::chrono::milliseconds busy = kDatabaseBusyTimeout;
};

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

struct DatabaseSessions {
  std::vector<DatabaseSession> sessions;
  // Rows past DatabaseReading::most_sessions were left out.
  bool cut = false;
};

class SessionDatabase;

// A session's transcript events (or trace rows) read one at a time, in order
// of their place. An event longer than DatabaseReading::longest_event, or
// whose stored form cannot be read, is passed over, as a transcript line too
// long is: SQLite refuses to make it, and the read goes on after it. Reads
// the database it came from, which must outlive it.
class TranscriptCursor {
 public:
  // The next event, valid until the next call; false at the end.
  Result<bool> next(std::string_view& event);

  // The place (`seq`) of the event next() gave last.
  std::optional<std::int64_t> place() const { return place_; }
  // How many events were passed over so far.
  std::uint64_t passed_over() const { return passed_over_; }

 private:
  friend class SessionDatabase;
  enum class Rows { kTranscript, kTrace };
  TranscriptCursor(const SessionDatabase& database, Rows rows, std::string session_id,
                   bool newest_first, std::size_t longest)
      : database_(&database),
        rows_(rows),
        session_id_(std::move(session_id)),
        newest_first_(newest_first),
        longest_(longest) {}

  // The `columns` of the rows after `place_` (all of them before the first),
  // in order.
  Result<sqlite::Statement> rows_after(std::string_view columns, std::string_view limit) const;
  // Past the event the query failed on for its length; false when there was none.
  Result<bool> pass_over_too_long();

  const SessionDatabase* database_;
  Rows rows_;
  std::string session_id_;
  bool newest_first_;
  std::size_t longest_;
  std::optional<sqlite::Statement> query_;
  std::optional<std::int64_t> place_;
  std::uint64_t passed_over_ = 0;
  std::string decoded_;
};

class SessionDatabase {
 public:
  // Opened and checked to hold OpenClaw's session tables, none of whose
  // columns is generated; fails with "智能体 {} 的会话数据库无法读取 ({}): {}"
  // (the agent, the file, the cause). `busy` is the command's, shared by the
  // databases it opens.
  static Result<SessionDatabase> open(const AgentDatabaseFile& where,
                                      const DatabaseReading& reading = {},
                                      std::shared_ptr<sqlite::BusyBudget> busy = nullptr);

  const std::string& agent_id() const { return agent_id_; }
  const std::filesystem::path& file() const { return database_.file(); }

  // The sessions by key byte by byte (only `key` when given), each with its
  // current session id, at most DatabaseReading::most_sessions of them.
  Result<DatabaseSessions> sessions(std::optional<std::string_view> key = {}) const;

  // The session's transcript events, oldest first.
  Result<TranscriptCursor> open_transcript(std::string_view session_id) const;

  // The last `count` events of the session's transcript that hold at most
  // `bytes` together, as the window a transcript file's page is read in: an
  // event that would pass the bytes ends the window, one longer than they are
  // passed over, and counts among the `count`. Handed to `take` oldest
  // first; it answers false to stop.
  Status read_newest(std::string_view session_id, std::size_t count, std::size_t bytes,
                     const std::function<bool(std::string_view event)>& take) const;

  // The session's trace events, oldest first, each with its place in the trace.
  Status read_trace(
      std::string_view session_id,
      const std::function<void(std::uint64_t place, std::string_view event)>& take) const;

 private:
  friend class TranscriptCursor;
  SessionDatabase(std::string agent_id, sqlite::ReadOnlyDatabase database, bool has_trace,
                  const DatabaseReading& reading)
      : agent_id_(std::move(agent_id)),
        database_(std::move(database)),
        has_trace_(has_trace),
        reading_(reading) {}

  // The error worded with the agent and the file.
  std::string failure(std::string_view cause) const;

  std::string agent_id_;
  sqlite::ReadOnlyDatabase database_;
  bool has_trace_ = false;
  DatabaseReading reading_;
};

}  // namespace qm::commands::chat
