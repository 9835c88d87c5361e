#include "commands/chat/session_database.h"

#include <algorithm>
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

std::optional<std::uint64_t> whole_ms(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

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

Result<SessionDatabase> SessionDatabase::open(const AgentDatabaseFile& where) {
  auto database = sqlite::ReadOnlyDatabase::open(where.file, kDatabaseBusyTimeout);
  if (!database) return fail(database_failure(where.agent_id, where.file, database.error()));
  bool has_trace = false;
  for (std::string_view table : {"session_nodes", "session_windows", "transcript_events"}) {
    auto has = database->has_table(table);
    if (!has) return fail(database_failure(where.agent_id, where.file, has.error()));
    if (!*has)
      return fail(database_failure(where.agent_id, where.file,
                                   fmt::format("不是 OpenClaw 的会话数据库（没有 {} 表）", table)));
  }
  if (auto has = database->has_table("trajectory_runtime_events"); has && *has) has_trace = true;
  return SessionDatabase(where.agent_id, std::move(*database), has_trace);
}

std::string SessionDatabase::failure(std::string_view cause) const {
  return database_failure(agent_id_, file(), cause);
}

Result<std::vector<DatabaseSession>> SessionDatabase::sessions(
    std::optional<std::string_view> key) const {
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
    ORDER BY n.session_key)sql";
  auto query = database_.prepare(kQuery);
  if (!query) return fail(failure(query.error()));
  if (key) {
    if (auto bound = query->bind(1, *key); !bound) return fail(failure(bound.error()));
  }
  std::vector<DatabaseSession> sessions;
  while (true) {
    auto row = query->step();
    if (!row) return fail(failure(row.error()));
    if (!*row) break;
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
    sessions.push_back(std::move(session));
  }
  return sessions;
}

Result<bool> TranscriptCursor::next(std::string_view& event) {
  while (true) {
    auto row = query_.step();
    if (!row) return fail(failure_prefix_ + row.error());
    if (!*row) return false;
    if (auto json = query_.text(0)) {
      event = *json;
      return true;
    }
    // Long events are stored as one zstd frame with their size beside it.
    auto compressed = query_.blob(1);
    auto size = query_.integer(2);
    if (compressed.empty() || !size || *size < 1 || *size > kMaxEventBytes) continue;
    decoded_.resize(static_cast<std::size_t>(*size));
    auto written =
        ZSTD_decompress(decoded_.data(), decoded_.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(written) || written != decoded_.size()) continue;
    event = decoded_;
    return true;
  }
}

Result<TranscriptCursor> SessionDatabase::open_transcript(
    std::string_view session_id, std::optional<std::uint64_t> newest) const {
  constexpr std::string_view kAll = R"sql(
    SELECT event_json, event_zstd, event_utf8_bytes FROM transcript_events
    WHERE session_id = ?1 ORDER BY seq)sql";
  constexpr std::string_view kNewest = R"sql(
    SELECT event_json, event_zstd, event_utf8_bytes FROM (
      SELECT seq, event_json, event_zstd, event_utf8_bytes FROM transcript_events
      WHERE session_id = ?1 ORDER BY seq DESC LIMIT ?2)
    ORDER BY seq)sql";
  auto query = database_.prepare(newest ? kNewest : kAll);
  if (!query) return fail(failure(query.error()));
  if (auto bound = query->bind(1, session_id); !bound) return fail(failure(bound.error()));
  if (newest) {
    auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(*newest, INT64_MAX));
    if (auto bound = query->bind(2, limit); !bound) return fail(failure(bound.error()));
  }
  return TranscriptCursor(std::move(*query), failure(""));
}

Status SessionDatabase::read_transcript(
    std::string_view session_id, std::optional<std::uint64_t> newest,
    const std::function<bool(std::string_view event)>& take) const {
  auto cursor = QM_TRY(open_transcript(session_id, newest));
  std::string_view event;
  while (QM_TRY(cursor.next(event)))
    if (!take(event)) break;
  return ok();
}

Status SessionDatabase::read_trace(
    std::string_view session_id,
    const std::function<void(std::uint64_t place, std::string_view event)>& take) const {
  if (!has_trace_) return ok();
  auto query = database_.prepare(
      "SELECT seq, event_json FROM trajectory_runtime_events WHERE session_id = ?1 ORDER BY seq");
  if (!query) return fail(failure(query.error()));
  if (auto bound = query->bind(1, session_id); !bound) return fail(failure(bound.error()));
  std::uint64_t place = 0;
  while (true) {
    auto row = query->step();
    if (!row) return fail(failure(row.error()));
    if (!*row) return ok();
    auto seq = whole_ms(query->integer(0));
    auto event = query->text(1);
    if (event) take(seq.value_or(place), *event);
    ++place;
  }
}

}  // namespace qm::commands::chat
