/*
 * Gathers chat sessions from two kinds of storage, an agent's session database and its sessions
 * folder, into one ChatSession shape, and reads a session's transcript back from whichever of the
 * two it came from. Listing and lookup both walk the same map of agents, trying the database
 * before the folder. The session they build carries either an open database or a transcript file
 * path, and the transcript reader chooses its source by that alone. Databases of one call share a
 * single busy budget.
 */
#include "commands/chat/chat_sessions.h"

#include <map>
#include <memory>
#include <set>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/logs/log_page.h"
#include "utils/shell/locations.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// The roster says where an agent with an `agentDir` keeps its database; a
// configuration that cannot be read leaves every agent in its default folder.
Json read_config_for_roster() {
  // A root that is not an object is treated like a failed read: both give an empty object, so the
  // roster lookup still runs.
  auto document = config::read_config_as_openclaw_reads();
  if (!document || !document->is_object()) return Json::object();
  return std::move(*document);
}

// Where one agent keeps its sessions.
struct AgentStores {
  // Either one may be absent, since an agent enters the map as soon as one of the two listings
  // names it.
  std::optional<fs::path> sessions_dir;
  std::optional<AgentDatabaseFile> database;
};

// Merges the two listings by agent id. The map's sorted order is what makes the list come out by
// agent and the lookup settle on the first agent by id.
std::map<std::string, AgentStores> agent_stores() {
  auto state = shell::openclaw_state_dir();
  std::map<std::string, AgentStores> agents;
  for (auto& dir : list_agent_session_dirs(state))
    agents[dir.agent_id].sessions_dir = std::move(dir.sessions_dir);
  for (auto& database : list_agent_databases(state, read_config_for_roster()))
    agents[database.agent_id].database = std::move(database);
  return agents;
}

// Sessions of one agent share the opened database, which lives as long as the last session holding
// it. The file fields stay empty here.
ChatSession database_session(const std::shared_ptr<const SessionDatabase>& database,
                             DatabaseSession&& row) {
  return {.agent_id = database->agent_id(),
          .entry = std::move(row.entry),
          .transcript_path = path_text(database->file()),
          .last_modified_ms = row.last_modified_ms,
          .database = database};
}

ChatSession file_session(const std::string& agent_id, const fs::path& sessions_dir,
                         SessionEntry&& entry) {
  ChatSession session{.agent_id = agent_id, .entry = std::move(entry)};
  // Reads session.entry, not the parameter, which has already been moved from.
  session.transcript_file = resolve_transcript_path(sessions_dir, session.entry);
  session.transcript_path = path_text(session.transcript_file);
  session.last_modified_ms = transcript_modified_ms(session.transcript_file);
  session.sessions_dir = sessions_dir;
  return session;
}

}  // namespace

Result<ChatSessionList> list_chat_sessions(const ChatSessionQuery& query) {
  ChatSessionList list;
  auto busy = std::make_shared<sqlite::BusyBudget>(query.reading.busy);
  for (const auto& [agent_id, stores] : agent_stores()) {
    if (query.agent_id && *query.agent_id != agent_id) continue;
    // Made anew for each agent, so a key in one agent's database does not hide the same key in
    // another agent's folder.
    std::set<std::string> in_database;
    if (stores.database) {
      auto opened = SessionDatabase::open(*stores.database, query.reading, busy);
      // A failed open and a failed query both end up in rows, so one check covers them.
      auto rows = opened ? opened->sessions(query.session_key) : fail(opened.error());
      if (!rows) {
        // No skip to the next agent here: with in_database still empty, the sessions this agent
        // has in its folder are listed below.
        list.agent_errors.push_back(rows.error());
      } else {
        if (rows->cut)
          list.agent_errors.push_back(fmt::format(
              "智能体 {} 的会话数据库 ({}) 中的会话超过 {} 个，只列出了按名称排在前面的 {} 个",
              agent_id, path_text(opened->file()), query.reading.most_sessions,
              query.reading.most_sessions));
        // Moves the database out of opened, so the message above has to take the file's path
        // first.
        auto database = std::make_shared<const SessionDatabase>(std::move(*opened));
        for (auto& row : rows->sessions) {
          // The key is copied before the row is moved into the session.
          in_database.insert(row.entry.key);
          list.sessions.push_back(database_session(database, std::move(row)));
        }
      }
    }
    if (!stores.sessions_dir) continue;
    auto index = read_session_index(*stores.sessions_dir);
    if (!index) {
      // Gives up the whole list, including sessions already gathered from earlier agents.
      if (query.unreadable_index == UnreadableIndex::kFail) return fail(index.error());
      // One agent's index must not hide every other agent's sessions.
      log::get(log::kDiagnostics).warn("[聊天记录] 跳过会话索引: {}", index.error());
      continue;
    }
    // Readable JSON of another shape counts as an index without sessions, even under kFail.
    if (!index->is_object()) continue;
    for (const auto& [key, value] : index->items()) {
      if (query.session_key && *query.session_key != key) continue;
      if (in_database.contains(key)) continue;
      auto entry = session_entry(key, value);
      if (!entry) continue;
      list.sessions.push_back(file_session(agent_id, *stores.sessions_dir, std::move(*entry)));
    }
  }
  return list;
}

Result<std::optional<ChatSession>> find_chat_session(const std::string& session_key,
                                                     const DatabaseReading& reading) {
  // Holds only the first failure while the search goes on. If agent "a" has a broken database and
  // "b" holds the key, b's session is returned and the error dropped; if no agent holds it, a's
  // error is the answer.
  std::optional<std::string> database_error;
  auto busy = std::make_shared<sqlite::BusyBudget>(reading.busy);
  for (const auto& [agent_id, stores] : agent_stores()) {
    if (stores.database) {
      auto opened = SessionDatabase::open(*stores.database, reading, busy);
      auto rows = opened ? opened->sessions(session_key) : fail(opened.error());
      if (!rows) {
        if (!database_error) database_error = rows.error();
      } else if (!rows->sessions.empty()) {
        auto database = std::make_shared<const SessionDatabase>(std::move(*opened));
        return database_session(database, std::move(rows->sessions.front()));
      }
    }
    if (!stores.sessions_dir) continue;
    auto index = QM_TRY(read_session_index(*stores.sessions_dir));
    if (!index.is_object()) continue;
    auto found = index.find(session_key);
    if (found == index.end()) continue;
    auto entry = session_entry(session_key, *found);
    // A key whose value gives no usable entry does not end the search; a later agent may still
    // hold it.
    if (!entry) continue;
    return file_session(agent_id, *stores.sessions_dir, std::move(*entry));
  }
  if (database_error) return fail(std::move(*database_error));
  // Success with nothing inside, so callers can tell an unknown key from a failed search.
  return std::optional<ChatSession>();
}

Status read_session_transcript(const ChatSession& session, std::optional<std::uint64_t> newest,
                               const std::function<bool(std::string_view line)>& take) {
  if (session.database && newest)
    return session.database->read_newest(session.entry.session_id, *newest,
                                         logs::kLogPageByteBudget, take);
  if (session.database) {
    auto events = QM_TRY(session.database->open_transcript(session.entry.session_id));
    std::string_view event;
    // A read that fails midway returns its error after take has already received the earlier
    // events, so a caller may hold a partial transcript.
    while (QM_TRY(events.next(event)))
      if (!take(event)) break;
    return ok();
  }
  if (newest) {
    auto page = logs::read_log_page(session.transcript_file, *newest);
    if (!page) return ok();
    for (const auto& line : page->lines)
      if (!take(line)) break;
    return ok();
  }
  auto lines = LineReader::open(session.transcript_file);
  if (!lines) return ok();
  std::string_view line;
  while (lines->next(line))
    if (!take(line)) break;
  return ok();
}

}  // namespace qm::commands::chat
