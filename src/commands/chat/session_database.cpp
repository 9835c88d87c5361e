/*
 * Finds the agents' SQLite session databases and reads session rows, transcript events and trace
 * events from them. A database has its tables checked as it is opened; session rows then come from
 * one query, while events come through a cursor that remembers the place of the last row, so that
 * it can start a new query beyond a row it had to skip. All these reads share one connection and
 * its limit on value length. Errors are worded with the agent and the file.
 */
#include "commands/chat/session_database.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>

#include <zstd.h>

#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "platform/file_tree.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// An event's stored size is bounded by OpenClaw (4 MiB); a larger claim is no
// event of its.
constexpr std::int64_t kMaxEventBytes = 4 * 1024 * 1024;

std::string database_failure(std::string_view agent_id, const fs::path& file,
                             std::string_view cause) {
  return fmt::format("智能体 {} 的会话数据库无法读取 ({}): {}", agent_id, path_text(file), cause);
}

// Negative numbers become none, so a caller can fall back to another source as it does for a
// missing value.
std::optional<std::uint64_t> whole_ms(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

// The map orders the result by agent id and holds one file for each. A roster entry replaces the
// folder found under the same id, and existence is tested last, so an agent whose own folder has
// no database is left out even when the default folder has one. If the agents folder cannot be
// listed, the roster alone is used.
std::vector<AgentDatabaseFile> list_agent_databases(const fs::path& state_dir, const Json& config) {
  std::map<std::string, fs::path> found;
  std::error_code error;
  if (auto entries = platform::list_folder(state_dir / "agents")) {
    for (const auto& entry : *entries) {
      auto name = entry.filename().string();
      if (!is_valid_utf8(name) || !fs::is_directory(entry, error)) continue;
      found[name] = entry / "agent" / kAgentDatabaseName;
    }
  }
  // An agent the roster gives a folder of its own keeps its database there.
  for (const auto& agent : config::read_agent_roster(config)) {
    if (!agent.agent_dir) continue;
    if (auto dir = config::resolve_agent_dir(config, agent.id))
      found[agent.id] = *dir / kAgentDatabaseName;
  }
  std::vector<AgentDatabaseFile> databases;
  for (auto& [id, file] : found)
    if (fs::is_regular_file(file, error)) databases.push_back({.agent_id = id, .file = file});
  return databases;
}

Result<SessionDatabase> SessionDatabase::open(const AgentDatabaseFile& where,
                                              const DatabaseReading& reading,
                                              std::shared_ptr<sqlite::BusyBudget> busy) {
  // Without a shared budget this database gets one of its own; a command that opens several passes
  // the same one so that their waits add up against a single bound.
  if (!busy) busy = std::make_shared<sqlite::BusyBudget>(reading.busy);
  auto database = sqlite::ReadOnlyDatabase::open(where.file, std::move(busy));
  if (!database) return fail(database_failure(where.agent_id, where.file, database.error()));
  auto refuse = [&](std::string_view cause) {
    return fail(database_failure(where.agent_id, where.file, cause));
  };
  bool has_trace = false;
  for (std::string_view table :
       {"session_nodes", "session_windows", "transcript_events", "trajectory_runtime_events"}) {
    auto has = database->has_table(table);
    if (!has) return refuse(has.error());
    if (!*has) {
      // The trace table may be absent: has_trace then stays false and read_trace gives no events.
      // The other three are required.
      if (table == "trajectory_runtime_events") continue;
      return refuse(fmt::format("不是 OpenClaw 的会话数据库（没有 {} 表）", table));
    }
    if (table == "trajectory_runtime_events") has_trace = true;
    // A generated column is computed as it is read, and may make any text.
    auto generated = database->has_generated_columns(table);
    if (!generated) return refuse(generated.error());
    if (*generated) return refuse(fmt::format("{} 表有生成列，不是 OpenClaw 写的", table));
  }
  return SessionDatabase(where.agent_id, std::move(*database), has_trace, reading);
}

std::string SessionDatabase::failure(std::string_view cause) const {
  return database_failure(agent_id_, file(), cause);
}

Result<DatabaseSessions> SessionDatabase::sessions(std::optional<std::string_view> key) const {
  // The row's entry is the sessions.json member it replaced; its members are
  // read as the index's are, the window's columns standing in where it has none.
  constexpr std::string_view kQuery = R"sql(
    SELECT n.session_key, n.current_session_id,
      CASE WHEN json_valid(n.entry_json) AND json_type(n.entry_json, '$.updatedAt') = 'integer'
        THEN json_extract(n.entry_json, '$.updatedAt') END,
      CASE WHEN json_valid(n.entry_json) AND json_type(n.entry_json, '$.chatType') = 'text'
        THEN json_extract(n.entry_json, '$.chatType') END,
      n.updated_at, w.chat_type, w.transcript_updated_at
    FROM session_nodes AS n LEFT JOIN session_windows AS w ON w.session_id = n.current_session_id
    WHERE ?1 IS NULL OR n.session_key = ?1
    ORDER BY n.session_key LIMIT ?2)sql";
  // In each CASE json_valid stands before json_type, which raises an error on malformed text; a
  // bad entry thus gives NULL instead of failing the query. The LEFT JOIN keeps sessions that have
  // no window row, with columns 5 and 6 NULL.
  auto query = database_.prepare(kQuery);
  if (!query) return fail(failure(query.error()));
  // Left unbound, ?1 is NULL in SQLite, and the WHERE clause then lets every row through.
  if (key) {
    if (auto bound = query->bind(1, *key); !bound) return fail(failure(bound.error()));
  }
  // The clamp keeps the conversion to a signed number in range, and the int64 type leaves room for
  // the + 1 below.
  auto most = static_cast<std::int64_t>(std::min<std::size_t>(reading_.most_sessions, INT32_MAX));
  // One row beyond the bound is asked for to tell a full list from a cut one: with a bound of 2
  // the limit is 3, and a row that arrives when two sessions are held sets `cut`.
  if (auto bound = query->bind(2, most + 1); !bound) return fail(failure(bound.error()));
  // An entry longer than any the release writes refuses the database here,
  // before its text is made.
  database_.limit_values(reading_.longest_entry);
  DatabaseSessions found;
  while (true) {
    auto row = query->step();
    if (!row) return fail(failure(row.error()));
    if (!*row) break;
    if (found.sessions.size() == static_cast<std::size_t>(most)) {
      found.cut = true;
      break;
    }
    auto session_key = query->text(0);
    auto session_id = query->text(1);
    if (!session_key || !session_id || trim(*session_id).empty()) continue;
    DatabaseSession session;
    session.entry.key = std::string(*session_key);
    session.entry.session_id = std::string(trim(*session_id));
    session.entry.updated_at = whole_ms(query->integer(2));
    if (!session.entry.updated_at) session.entry.updated_at = whole_ms(query->integer(4));
    if (auto type = query->text(3))
      session.entry.chat_type = std::string(*type);
    else if (auto window_type = query->text(5))
      session.entry.chat_type = std::string(*window_type);
    session.last_modified_ms = whole_ms(query->integer(6));
    found.sessions.push_back(std::move(session));
  }
  return found;
}

// The SQL names ?2 just when place_ is set, and the binding below follows the same test; the two
// must change together. `columns` and `limit` go into the SQL as they are, so they must be fixed
// text, while the session id is bound.
Result<sqlite::Statement> TranscriptCursor::rows_after(std::string_view columns,
                                                       std::string_view limit) const {
  auto sql =
      fmt::format("SELECT {} FROM {} WHERE session_id = ?1 {} ORDER BY seq {} {}", columns,
                  rows_ == Rows::kTranscript ? "transcript_events" : "trajectory_runtime_events",
                  !place_         ? ""
                  : newest_first_ ? "AND seq < ?2"
                                  : "AND seq > ?2",
                  newest_first_ ? "DESC" : "ASC", limit);
  auto query = database_->database_.prepare(sql);
  if (!query) return fail(database_->failure(query.error()));
  if (auto bound = query->bind(1, session_id_); !bound)
    return fail(database_->failure(bound.error()));
  if (place_) {
    if (auto bound = query->bind(2, *place_); !bound)
      return fail(database_->failure(bound.error()));
  }
  return std::move(*query);
}

// With place_ 7 in ascending order and an overlong row at 8, this moves place_ to 8, and the next
// query asks for seq > 8. On false the caller reports the error it already had.
Result<bool> TranscriptCursor::pass_over_too_long() {
  // The query ends at the row whose value is too long, without saying which:
  // it is the next one after the last given, whose place alone is read.
  auto query = QM_TRY(rows_after("seq", "LIMIT 1"));
  auto row = query.step();
  if (!row) return fail(database_->failure(row.error()));
  auto place = *row ? query.integer(0) : std::nullopt;
  if (!place) return false;
  place_ = place;
  ++passed_over_;
  return true;
}

// Each turn of the loop gives an event, skips a row, or ends. The view points into the statement's
// current row or into decoded_, and both are overwritten by later calls.
Result<bool> TranscriptCursor::next(std::string_view& event) {
  while (true) {
    // Long transcript events are stored as one zstd frame with their size
    // beside it; trace rows are text only.
    if (!query_)
      query_ = QM_TRY(rows_after(rows_ == Rows::kTranscript
                                     ? "seq, event_json, event_zstd, event_utf8_bytes"
                                     : "seq, event_json, NULL, NULL",
                                 ""));
    // Set at every step: the database's other reads bound their values otherwise.
    database_->database_.limit_values(longest_);
    auto row = query_->step();
    if (!row) {
      if (!query_->too_big()) return fail(database_->failure(row.error()));
      // The failed statement is dropped so that the next turn prepares a new one from the place
      // pass_over_too_long has moved to.
      query_.reset();
      if (!QM_TRY(pass_over_too_long())) return fail(database_->failure(row.error()));
      continue;
    }
    if (!*row) return false;
    // A row without a whole number for its place cannot be read past; those
    // the release writes all have one.
    if (auto place = query_->integer(0)) place_ = place;
    if (auto json = query_->text(1)) {
      event = *json;
      return true;
    }
    auto compressed = query_->blob(2);
    auto size = query_->integer(3);
    // The claimed size is checked before the buffer is made from it, so a bad row cannot force a
    // large allocation: a claim of 5000000 exceeds 4194304 and is passed over.
    if (compressed.empty() || !size || *size < 1 || *size > kMaxEventBytes ||
        static_cast<std::uint64_t>(*size) > longest_) {
      ++passed_over_;
      continue;
    }
    decoded_.resize(static_cast<std::size_t>(*size));
    auto written =
        ZSTD_decompress(decoded_.data(), decoded_.size(), compressed.data(), compressed.size());
    // A frame that decodes to fewer bytes than claimed is skipped too, as the rest of the buffer
    // would not be event text.
    if (ZSTD_isError(written) || written != decoded_.size()) {
      ++passed_over_;
      continue;
    }
    event = decoded_;
    return true;
  }
}

// No query runs here, so an error in reading the events shows at the first next(). The cursor
// keeps a pointer to this object, which must therefore not be moved while the cursor is in use.
Result<TranscriptCursor> SessionDatabase::open_transcript(std::string_view session_id) const {
  return TranscriptCursor(*this, TranscriptCursor::Rows::kTranscript, std::string(session_id),
                          false, reading_.longest_event);
}

// Reads from the newest event back, then hands the window over in reverse. With 100 bytes allowed
// and sizes 40, 50, 30 from the newest, the third would make 120, so `take` gets the 50 and then
// the 40.
Status SessionDatabase::read_newest(std::string_view session_id, std::size_t count,
                                    std::size_t bytes,
                                    const std::function<bool(std::string_view event)>& take) const {
  TranscriptCursor cursor(*this, TranscriptCursor::Rows::kTranscript, std::string(session_id), true,
                          std::min(bytes, reading_.longest_event));
  std::vector<std::string> newest;
  std::size_t held = 0;
  std::string_view event;
  // Passed-over events use up the count: with a count of 3 and the second newest too long, two
  // events are kept.
  while (newest.size() + cursor.passed_over() < count) {
    if (!QM_TRY(cursor.next(event))) break;
    if (held + event.size() > bytes) break;
    held += event.size();
    // Copied, because the view ends with the next call of the cursor.
    newest.emplace_back(event);
  }
  for (auto at = newest.rbegin(); at != newest.rend(); ++at)
    if (!take(*at)) break;
  return ok();
}

Status SessionDatabase::read_trace(
    std::string_view session_id,
    const std::function<void(std::uint64_t place, std::string_view event)>& take) const {
  if (!has_trace_) return ok();
  TranscriptCursor cursor(*this, TranscriptCursor::Rows::kTrace, std::string(session_id), false,
                          reading_.longest_event);
  std::uint64_t place = 0;
  std::string_view event;
  // A row too long to read still holds its place, so later ids do not shift.
  while (QM_TRY(cursor.next(event))) {
    // The stored seq is the place; without a usable one, the events given and passed over are
    // added: after two given and one skipped, the next is 3.
    take(whole_ms(cursor.place()).value_or(place + cursor.passed_over()), event);
    ++place;
  }
  return ok();
}

}  // namespace qm::commands::chat
