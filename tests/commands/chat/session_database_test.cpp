// The chat commands over 2026.9's per-agent session databases: a database the
// release wrote, the same answers as the session files give, the database
// winning over the files it was migrated from, and an unreadable database
// named for its agent while the other agents are listed.
#include "commands/chat/session_database.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include "commands/chat/chat_commands.h"
#include "commands/chat/transcript_blocks.h"
#include "commands/chat/transcript_lines.h"
#include "support/temp_home.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// Each record ends in a newline, so calls can be joined with `+` into the text of a whole trace;
// `data` defaults to an empty object.
std::string trace_line(std::string_view type, std::uint64_t ts, const Json& data = Json::object()) {
  return Json{{"type", type}, {"ts", ts}, {"data", data}}.dump() + "\n";
}

// A database with the tables and columns of 2026.9's that the chat commands
// read (2026.9's own CHECKs use SQL functions newer than Debian's SQLite).
constexpr const char* kSchema = R"sql(
  PRAGMA journal_mode = WAL;
  CREATE TABLE session_nodes (session_key TEXT NOT NULL PRIMARY KEY,
    current_session_id TEXT NOT NULL, entry_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
  CREATE TABLE session_windows (session_id TEXT NOT NULL PRIMARY KEY, session_key TEXT NOT NULL,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, transcript_updated_at INTEGER,
    chat_type TEXT);
  CREATE TABLE transcript_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,
    event_json TEXT, created_at INTEGER NOT NULL, event_zstd BLOB, event_utf8_bytes INTEGER,
    navigation_json TEXT, PRIMARY KEY (session_id, seq));
  CREATE TABLE trajectory_runtime_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,
    run_id TEXT, event_json TEXT NOT NULL, created_at INTEGER NOT NULL,
    PRIMARY KEY (session_id, seq));)sql";

// A connection of the test's own, as the gateway holds one.
class Writer {
 public:
  // sqlite3_open creates a missing file but not its folders, so the folders are made first. The
  // check is EXPECT because ASSERT returns from the function, which gtest does not allow in a
  // constructor.
  explicit Writer(const fs::path& file) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  // Closing rolls back a transaction still open, and when this is the last connection to a WAL
  // database SQLite also checkpoints it and removes its -wal and -shm files. Several tests rely on
  // a database at rest having neither file beside it.
  ~Writer() { sqlite3_close(db_); }
  // A copy would close the same handle twice. Declaring this also leaves the class without a move,
  // so a Writer that must outlive its scope is held by pointer.
  Writer(const Writer&) = delete;

  // Takes several statements separated by semicolons and stops at the first that fails. The
  // message is SQLite's own allocation, hence sqlite3_free, which accepts null when nothing went
  // wrong.
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << "\n"
        << sql;
    sqlite3_free(error);
  }

  // Runs `sql` with the texts, numbers and blobs bound in order.
  void run(const std::string& sql, const std::vector<Json>& values,
           const std::optional<std::string>& blob = {}, int blob_at = 0) {
    // A failed prepare leaves this null, so the early return of the ASSERT below has no statement
    // to finalize.
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    // SQLite numbers parameters from 1, so value i goes to ?(i+1). A value that is neither text
    // nor integer is not bound and reads as NULL; callers pass nullptr to keep the place of a
    // blob.
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
      const auto& value = values[static_cast<std::size_t>(i)];
      if (value.is_string())
        sqlite3_bind_text(statement, i + 1, value.get_ref<const std::string&>().c_str(), -1,
                          SQLITE_TRANSIENT);
      else if (value.is_number_integer())
        sqlite3_bind_int64(statement, i + 1, value.get<std::int64_t>());
    }
    // `blob_at` is the parameter's number counted from 1, not an index into `values`. The blob's
    // length is given explicitly because its bytes may include zeros.
    if (blob)
      sqlite3_bind_blob(statement, blob_at, blob->data(), static_cast<int>(blob->size()),
                        SQLITE_TRANSIENT);
    // Only statements that return no rows fit here: a SELECT with a result would give SQLITE_ROW
    // and fail the check.
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db_);
    // Finalized even after a failed step, since sqlite3_close refuses to close a connection that
    // still has statements.
    sqlite3_finalize(statement);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Splits without the newlines. An empty line is kept, a last line without a newline still counts,
// and a closing newline adds nothing: "a\n\nb" gives "a", "" and "b". Keeping empty lines makes an
// event's seq equal to its line's place in a file.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// An agent database holding the sessions of `index` and their transcripts,
// as 2026.9 lays them out.
void write_session_database(const fs::path& file, const Json& index,
                            const std::map<std::string, std::string>& transcripts) {
  Writer writer(file);
  writer.exec(kSchema);
  // The transaction begins after the schema because SQLite cannot switch journal_mode inside one.
  // It also makes all the inserts a single commit.
  writer.exec("BEGIN");
  for (const auto& [key, entry] : index.items()) {
    // An entry without a sessionId uses its session key as the id, and below one without updatedAt
    // is stored as 1.
    auto id = entry.value("sessionId", key);
    writer.run("INSERT INTO session_nodes VALUES (?1, ?2, ?3, ?4)",
               {key, id, entry.dump(), entry.value("updatedAt", std::int64_t{1})});
    // session_id is the primary key here, so when two keys share one session the first window is
    // kept and the second insert does nothing.
    writer.run(
        "INSERT OR IGNORE INTO session_windows (session_id, session_key, created_at, "
        "updated_at) VALUES (?1, ?2, 1, 1)",
        {id, key});
  }
  // Transcripts are written whether or not `index` names their session. Numbering starts again at
  // 0 for each one, which the key (session_id, seq) permits.
  for (const auto& [id, text] : transcripts) {
    std::int64_t seq = 0;
    for (const auto& line : lines_of(text))
      writer.run(
          "INSERT INTO transcript_events (session_id, seq, event_json, created_at) "
          "VALUES (?1, ?2, ?3, 1)",
          {id, seq++, line});
  }
  writer.exec("COMMIT");
}

enum class Store { kFiles, kDatabase };

// Sessions laid out as 2026.5 keeps them (sessions.json and .jsonl files) or
// as 2026.9 does (the agent's database), from the same description.
class ChatStores : public ::testing::TestWithParam<Store> {
 protected:
  fs::path sessions(const std::string& agent) const {
    return temp.state / "agents" / agent / "sessions";
  }
  fs::path database(const std::string& agent) const {
    return temp.state / "agents" / agent / "agent" / std::string(kAgentDatabaseName);
  }

  // Tests describe an agent once through this and the parameter picks the layout, so every
  // expectation in a ChatStores test has to hold for both stores.
  void agent(const std::string& agent, const Json& index,
             const std::map<std::string, std::string>& transcripts = {}) {
    if (GetParam() == Store::kFiles) {
      temp.write(sessions(agent) / "sessions.json", index.dump());
      for (const auto& [id, text] : transcripts)
        temp.write(sessions(agent) / (id + ".jsonl"), text);
      return;
    }
    write_session_database(database(agent), index, transcripts);
  }

  // With the database store, agent() must have run for the same agent first: it creates the table
  // these inserts need. The file store has no such order.
  void trace(const std::string& agent, const std::string& id, const std::string& text) {
    if (GetParam() == Store::kFiles) {
      temp.write(sessions(agent) / (id + ".trajectory.jsonl"), text);
      return;
    }
    Writer writer(database(agent));
    writer.exec("BEGIN");
    // Lines go in unparsed, so one that is not JSON takes a seq just as it takes a line in the
    // file, and event ids agree between the stores.
    std::int64_t seq = 0;
    for (const auto& line : lines_of(text))
      writer.run("INSERT INTO trajectory_runtime_events VALUES (?1, ?2, NULL, ?3, 1)",
                 {id, seq++, line});
    writer.exec("COMMIT");
  }

  // The commands are called without a path, so both layouts are written under this home's state
  // folder for them to find.
  test::TempHome temp;
};

// Keeps the page's order, so one comparison checks which turns came back and how they are sorted.
// An id is the session key, a colon and the turn's number in its session, from 0.
std::vector<std::string> turn_ids(const ChatTranscriptTurnPage& page) {
  std::vector<std::string> ids;
  for (const auto& turn : page.turns) ids.push_back(turn.turn_id);
  return ids;
}

// Session "k" has four questions all stamped 500; "k2" has an answered turn from 100 to 200 and an
// open one at 500. Five turns therefore tie on start time, and both sessions tie on updatedAt,
// which leaves the order to the tie-break.
TEST_P(ChatStores, turns_cut_order_page_and_search_alike) {
  std::string four;
  for (int i = 0; i < 4; ++i) four += message("user", "q" + std::to_string(i), 500);
  agent("main",
        {{"k", {{"sessionId", "a"}, {"updatedAt", 9}, {"chatType", "direct"}}},
         {"k2", {{"sessionId", "b"}, {"updatedAt", 9}}}},
        {{"a", four},
         {"b", message("user", "x", 100) + message("system", "S", 120) +
                   message("assistant", "B", 150) + message("assistant", "C 日志", 200) +
                   message("user", "y", 500)}});
  auto all = list_chat_transcript_turns({});
  ASSERT_TRUE(all) << all.error();
  EXPECT_TRUE(all->agent_errors.empty());
  // Newest start first, so k2:0 (100) is last. The five tied at 500 stand in byte order of their
  // ids: '2' sorts before ':', which puts k2:1 ahead of k:0.
  EXPECT_EQ(turn_ids(*all), (std::vector<std::string>{"k2:1", "k:0", "k:1", "k:2", "k:3", "k2:0"}));
  // This is k2:0. The system message at 120 adds no text, the two assistant messages are joined by
  // a blank line, and the turn completes at the later of them, 200 rather than 150.
  const auto& answered = all->turns[5];
  EXPECT_EQ(answered.user_text, "x");
  EXPECT_EQ(answered.assistant_text, "B\n\nC 日志");
  EXPECT_EQ(answered.turn_started_ms, 100u);
  EXPECT_EQ(answered.turn_completed_ms, 200u);
  EXPECT_EQ(answered.session_id, "b");
  EXPECT_EQ(answered.updated_at, 9u);
  EXPECT_EQ(all->turns[1].chat_type, "direct");

  // Offset 2 skips k2:1 and k:0, and three turns follow. next_offset is 2 + 3 = 5, while total
  // stays at the 6 turns there were before paging.
  auto page = list_chat_transcript_turns({.offset = 2, .limit = 3});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(turn_ids(*page), (std::vector<std::string>{"k:1", "k:2", "k:3"}));
  EXPECT_EQ(page->next_offset, 5u);
  EXPECT_EQ(page->total, 6u);

  // The spaces round the keyword must be trimmed for this to match: the answer ends right after
  // 日志, with no space following.
  auto found = list_chat_transcript_turns({.keyword = " 日志 "});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(turn_ids(*found), (std::vector<std::string>{"k2:0"}));
  auto one_session = list_chat_transcript_turns({.agent_id = "main", .session_key = "k2"});
  ASSERT_TRUE(one_session) << one_session.error();
  EXPECT_EQ(turn_ids(*one_session), (std::vector<std::string>{"k2:1", "k2:0"}));
}

TEST_P(ChatStores, a_turn_past_its_text_cap_keeps_the_opening_alike) {
  // One answer of 1 MiB is already eight times the 128 KiB of text kept, so the three later
  // assistant messages add nothing to the text that is returned.
  std::string answer(std::size_t{1} << 20, 'a');
  std::string transcript = message("user", "q", 100);
  for (int i = 0; i < 3; ++i) transcript += message("assistant", answer, 200 + i);
  transcript += message("assistant", "the needle at the end", 300);
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", transcript}});
  // The needle lies some 3 MiB into the turn, far past the kept text, so the search has to cover
  // what the cap cuts off. The upper-case keyword also checks that case is ignored.
  auto page = list_chat_transcript_turns({.keyword = "NEEDLE"});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->total, 1u);
  EXPECT_TRUE(page->turns[0].truncated);
  EXPECT_EQ(page->turns[0].assistant_text->size(), 128u * 1024);
  // The time still comes from the last message, though none of its text is kept.
  EXPECT_EQ(page->turns[0].turn_completed_ms, 300u);
}

// A block source as the reader uses it, noting the largest buffer a helper
// still held from its last block when it starts the next.
template <class Source>
struct WatchedBlocks {
  // Both members are references, so the source and the counter must outlive the wrapper and any
  // helper thread using it.
  const Source& source;
  std::atomic<std::size_t>& largest_kept;

  std::size_t block_bytes() const { return source.block_bytes(); }

  void read_block_lines(std::uint64_t index, LineReader::Block& block, std::size_t padding) const {
    // Measured before the read is passed on, because the read refills the buffer and would hide
    // what was left from the previous block.
    auto kept = block.bytes.capacity();
    // Raises the shared maximum without a lock. A failed exchange reloads `seen`, and the loop
    // ends once the stored value is at least `kept`, so a smaller figure from another thread
    // cannot overwrite a larger one.
    for (auto seen = largest_kept.load();
         kept > seen && !largest_kept.compare_exchange_weak(seen, kept);) {
    }
    source.read_block_lines(index, block, padding);
  }
};

// Lines and events many blocks long make blocks far larger than their size:
// those read ahead keep within the byte budget (the next block to hand out
// goes ahead of it), no helper keeps a long line's buffer for its next block,
// and the messages still come in file order.
TEST_P(ChatStores, blocks_read_ahead_keep_within_their_byte_budget) {
  // The budget is 1024 bytes while each message carries 3072 bytes of padding, so a single line
  // outgrows the whole budget and spans more than twelve blocks.
  constexpr std::size_t kBlock = 256, kBudget = 4 * kBlock;
  const std::string long_text(12 * kBlock, 'x');
  std::string transcript;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    // The number leads the text and holds no 'x', so it can be cut off again at the first 'x' and
    // serves as the message's place in the order.
    expected.push_back(std::to_string(i));
    transcript += message(i % 3 ? "assistant" : "user", expected.back() + long_text);
  }
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", transcript}});

  std::vector<std::string> got;
  // Appends without a lock, so calls must not overlap, and the order of `got` is the order in
  // which messages were handed out. The number is copied out of the view.
  auto take = [&](const TurnMessage&, std::string_view text) {
    got.emplace_back(text.substr(0, text.find('x')));
  };
  std::atomic<std::size_t> largest_kept{0};
  std::size_t most_in_flight = 0;
  if (GetParam() == Store::kFiles) {
    // max_line is 16384 bytes, well above these lines, so none is passed over for its length.
    auto lines =
        LineReader::open(sessions("main") / "s.jsonl", {.block = kBlock, .max_line = 64 * kBlock});
    ASSERT_TRUE(lines) << lines.error();
    most_in_flight = read_block_messages(WatchedBlocks{*lines, largest_kept}, kBudget, take);
  } else {
    auto opened = SessionDatabase::open({.agent_id = "main", .file = database("main")});
    ASSERT_TRUE(opened) << opened.error();
    auto cursor = opened->open_transcript("s");
    ASSERT_TRUE(cursor) << cursor.error();
    // The cursor is moved in, so from here on the transcript is read only through `blocks`.
    DatabaseBlocks blocks(std::move(*cursor), kBlock);
    most_in_flight = read_block_messages(WatchedBlocks{blocks, largest_kept}, kBudget, take);
    // Checked after the read, since a failure on the way would otherwise show only as missing
    // messages.
    EXPECT_FALSE(blocks.error());
  }
  EXPECT_EQ(got, expected);
  // The block that goes ahead holds one line and the reads that found its end.
  const auto line = message("assistant", "59" + long_text).size();
  EXPECT_LE(most_in_flight, kBudget + line + 2 * kBlock);
  // Strictly less: a helper that had just read a long line and kept its buffer would hold at least
  // this many bytes when it starts the next block.
  EXPECT_LT(largest_kept.load(), line);
}

TEST_P(ChatStores, records_preview_order_and_search_alike) {
  std::string long_transcript = message("user", "needle at the start", 10);
  for (int i = 0; i < 100; ++i)
    long_transcript += message("assistant", "filler " + std::to_string(i));
  // The spaces round the question are there to be trimmed from the preview.
  long_transcript += message("user", "  last question  ") + message("assistant", "last answer");
  agent("main",
        {{"old", {{"sessionId", "s1"}, {"updatedAt", 5}}},
         {"new", {{"sessionId", "s2"}, {"updatedAt", 50}}}},
        {{"s1", long_transcript}, {"s2", message("user", "hi") + message("assistant", "hello")}});
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->total, 2u);
  // Records come newest updatedAt first, 50 before 5, although "new" is written second. The
  // searchable text joins the messages with one newline, not the blank line used inside a turn.
  EXPECT_EQ(records->records[0].session_key, "new");
  EXPECT_EQ(records->records[0].searchable_text, "hi\nhello");
  const auto& old = records->records[1];
  EXPECT_EQ(old.user_preview, "last question");
  EXPECT_EQ(old.assistant_preview, "last answer");
  // The previews come from the newest 80 lines: the first question is not among them...
  EXPECT_EQ(old.searchable_text.find("needle"), std::string::npos);
  // ...but a keyword searches the whole transcript.
  auto found = list_chat_transcript_records(std::nullopt, std::nullopt, "NEEDLE");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->total, 1u);
  EXPECT_EQ(found->records[0].session_key, "old");
}

TEST_P(ChatStores, trace_window_ids_and_newest_events_alike) {
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "hi")}});
  std::string text = trace_line("session.started", 1000, {{"messageProvider", "cli"}}) +
                     "not json\n" + trace_line("session.ended", 90000, {{"status", "ok"}});
  trace("main", "s", text);
  // The window is widened on both sides: the event at 1000 is returned though it lies 1 s before
  // the start, while the one at 90000, 87 s past the end, is not.
  auto windowed = get_chat_session_trace_events("k", 2000, 3000);
  ASSERT_TRUE(windowed) << windowed.error();
  ASSERT_EQ(windowed->size(), 1u);
  EXPECT_EQ((*windowed)[0].id, "trajectory:k:0");
  EXPECT_EQ((*windowed)[0].summary, "会话启动，来源渠道 cli");
  auto all = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  // The line that is no record still holds its place.
  EXPECT_EQ((*all)[1].id, "trajectory:k:2");
  EXPECT_EQ((*all)[1].summary, "会话结束，状态 ok");
}

TEST_P(ChatStores, a_long_trace_answers_its_newest_events_alike) {
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "hi")}});
  std::string text;
  for (int i = 0; i < 2005; ++i) text += trace_line("step", 1000 + static_cast<std::uint64_t>(i));
  trace("main", "s", text);
  auto events = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
  ASSERT_TRUE(events) << events.error();
  // Of the 2005 events the oldest five, 0 to 4, are dropped. Ids keep the place in the whole
  // trace, so the first is 5 and the last 2004, and the flag on the first event tells that older
  // ones were left out.
  ASSERT_EQ(events->size(), 2000u);
  EXPECT_EQ(events->front().id, "trajectory:k:5");
  EXPECT_TRUE(events->front().older_left_out);
  EXPECT_EQ(events->back().id, "trajectory:k:2004");
}

// A line or event longer than the line cap is passed over, its neighbours
// read; the database never makes its text.
TEST_P(ChatStores, a_line_or_event_past_the_line_cap_is_passed_over_alike) {
  agent("main", {{"k", {{"sessionId", "s"}}}},
        {{"s", message("user", "q", 10) + message("assistant", std::string(2048, 'x'), 20) +
                   message("assistant", "kept", 30)}});
  // Both caps are 1024 because the test runs for either store: max_line limits lines of the file
  // and longest_event limits rows of the database. The middle message, with 2048 bytes of text,
  // exceeds either.
  TranscriptReading reading{.lines = {.block = 256, .max_line = 1024},
                            .database = {.longest_event = 1024}};
  auto page = list_chat_transcript_turns_with({}, reading);
  ASSERT_TRUE(page) << page.error();
  // Passing over a long event is not reported as an error, and it leaves no gap in the text: the
  // answer is "kept" alone, without a blank line before it.
  EXPECT_TRUE(page->agent_errors.empty());
  ASSERT_EQ(page->total, 1u);
  EXPECT_EQ(page->turns[0].assistant_text, "kept");
  EXPECT_EQ(page->turns[0].turn_completed_ms, 30u);
}

// The previews and the searchable text come from the newest half megabyte,
// not from the newest 80 lines whatever their size.
TEST_P(ChatStores, previews_read_the_window_of_a_log_page_alike) {
  // Ten messages of just over 100,000 bytes each, even numbers from the user and odd ones from the
  // assistant. Five fit in 524,288 bytes and a sixth does not.
  std::string transcript;
  for (int i = 0; i < 10; ++i)
    transcript +=
        message(i % 2 ? "assistant" : "user", std::to_string(i) + std::string(100'000, 'x'));
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", transcript}});
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->total, 1u);
  const auto& record = records->records[0];
  EXPECT_LE(record.searchable_text.size(), 524'288u);
  // Messages 5 to 9 are the ones that fit, so the text opens with the fifth. The newest question
  // among them is 8 and the newest answer 9.
  EXPECT_EQ(record.searchable_text.substr(0, 2), "5x");
  EXPECT_TRUE(record.user_preview && record.user_preview->starts_with("8x"));
  EXPECT_TRUE(record.assistant_preview && record.assistant_preview->starts_with("9x"));
}

INSTANTIATE_TEST_SUITE_P(Stores, ChatStores, ::testing::Values(Store::kFiles, Store::kDatabase),
                         [](const auto& info) {
                           // Gives the test names a readable suffix in place of an index. gtest
                           // accepts only letters, digits and underscores here.
                           return info.param == Store::kFiles ? "files" : "database";
                         });

class ChatDatabase : public ::testing::Test {
 protected:
  fs::path database(const std::string& agent) const {
    return temp.state / "agents" / agent / "agent" / std::string(kAgentDatabaseName);
  }
  // An agent with one session "k" ("s") holding one turn.
  fs::path one_turn_agent(const std::string& agent) {
    auto file = database(agent);
    // The connection is closed again when this returns, so the file is complete and at rest, yet
    // still marked as WAL in its header.
    write(file, {{"k", {{"sessionId", "s"}}}},
          {{"s", message("user", "from " + agent, 10) + message("assistant", "ok", 20)}});
    return file;
  }
  static void write(const fs::path& file, const Json& index,
                    const std::map<std::string, std::string>& transcripts) {
    write_session_database(file, index, transcripts);
  }

  test::TempHome temp;
};

// Built from the source folder's macro, so the tests find the fixture from any working directory.
std::string fixture(std::string_view name) {
  return (fs::path(QUENLOW_SOURCE_DIR) / "tests" / "fixtures" / "openclaw-sessions" / name)
      .string();
}

// A database 2026.9.6's gateway wrote, copied while it ran: two messages sent
// through it with `openclaw agent` in the main session, one in another.
TEST_F(ChatDatabase, a_database_the_release_wrote_lists_its_chats) {
  auto file = database("main");
  fs::create_directories(file.parent_path());
  // Works on a copy, so nothing done to the database reaches the fixture. copy_file does not
  // create folders, hence the call before it.
  fs::copy_file(fixture("openclaw-agent-2026.9.6.sqlite"), file);

  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->total, 2u);
  EXPECT_TRUE(records->agent_errors.empty());
  EXPECT_EQ(records->records[0].session_key, "agent:main:other");
  EXPECT_EQ(records->records[0].user_preview, "Another session here");
  EXPECT_EQ(records->records[1].session_key, "agent:main:main");
  EXPECT_EQ(records->records[1].session_id, "de7e370d-f1bf-4407-904d-04f7a6e9e643");
  EXPECT_EQ(records->records[1].updated_at, 1797492487473u);
  EXPECT_EQ(records->records[1].user_preview, "Second question about 日志");
  // For a session held in a database the transcript path is the database file itself.
  EXPECT_EQ(records->records[1].transcript_path, file.string());

  auto turns = list_chat_transcript_turns({});
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_EQ(turn_ids(*turns), (std::vector<std::string>{"agent:main:other:0", "agent:main:main:1",
                                                        "agent:main:main:0"}));
  // Turns are newest first, so index 2 is the main session's opening question. Its own start and
  // end times, 308 ms apart, are the trace window used below.
  const auto& first = turns->turns[2];
  EXPECT_EQ(first.user_text, "Hello there, first question");
  ASSERT_TRUE(first.assistant_text);
  EXPECT_TRUE(first.assistant_text->starts_with("Fake answer 4 to:")) << *first.assistant_text;
  EXPECT_EQ(first.turn_started_ms, 1797492483648u);
  EXPECT_EQ(first.turn_completed_ms, 1797492483956u);
  auto searched = list_chat_transcript_turns({.keyword = "日志"});
  ASSERT_TRUE(searched) << searched.error();
  EXPECT_EQ(turn_ids(*searched), (std::vector<std::string>{"agent:main:main:1"}));

  auto trace = get_chat_session_trace_events("agent:main:main", first.turn_started_ms,
                                             first.turn_completed_ms);
  ASSERT_TRUE(trace) << trace.error();
  // Both runs: the second began within the 15 s after the first turn.
  ASSERT_EQ(trace->size(), 14u);
  EXPECT_EQ(trace->front().id, "trajectory:agent:main:main:0");
  EXPECT_EQ((*trace)[3].summary, "用户消息已提交: Hello there, first question");
  EXPECT_TRUE((*trace)[4].summary.starts_with("模型生成完成: Fake answer 4"))
      << (*trace)[4].summary;
  EXPECT_EQ(trace->back().id, "trajectory:agent:main:main:13");
  EXPECT_EQ(trace->back().summary, "会话结束，状态 success");
}

// 2026.9's doctor imports sessions.json into the database and leaves the file:
// a session in both is read from the database, once.
TEST_F(ChatDatabase, a_session_in_the_database_and_the_files_is_listed_once) {
  temp.write(temp.state / "agents" / "main" / "sessions" / "sessions.json",
             Json{{"k", {{"sessionId", "s"}}}, {"legacy", {{"sessionId", "old"}}}}.dump());
  temp.write(temp.state / "agents" / "main" / "sessions" / "s.jsonl",
             message("user", "from file", 5));
  temp.write(temp.state / "agents" / "main" / "sessions" / "old.jsonl",
             message("user", "only in the file", 5));
  // Puts "k" with session "s" into the database too, with other text than s.jsonl has, so the text
  // shows which store answered.
  one_turn_agent("main");
  auto turns = list_chat_transcript_turns({});
  ASSERT_TRUE(turns) << turns.error();
  // "legacy" exists only in the files and must still be listed beside the database's sessions. It
  // comes second because its turn started at 5 and that of "k" at 10.
  ASSERT_EQ(turn_ids(*turns), (std::vector<std::string>{"k:0", "legacy:0"}));
  EXPECT_EQ(turns->turns[0].user_text, "from main");
  EXPECT_EQ(turns->turns[1].user_text, "only in the file");
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(records->total, 2u);
}

// An agent the roster gives an `agentDir` keeps its database there, the
// roster written in openclaw.json or in a file it includes.
TEST_F(ChatDatabase, an_agent_dir_of_the_roster_is_where_its_database_is) {
  const char* roster = R"([ { id: "main" }, { id: "ops", agentDir: "~/elsewhere/ops" } ])";
  temp.write(temp.state / "agents.json5", roster);
  // The only database of "ops" is under the home folder, none in the state folder, so it is found
  // only if the roster's agentDir is followed and "~" expanded.
  write(temp.home / "elsewhere" / "ops" / std::string(kAgentDatabaseName),
        {{"agent:ops:main", {{"sessionId", "s"}}}}, {{"s", message("user", "ops question", 10)}});
  for (const std::string& list :
       {std::string(roster), std::string(R"({ $include: "./agents.json5" })")}) {
    SCOPED_TRACE(list);
    // The comment, the unquoted keys and the trailing comma are all invalid in plain JSON, so the
    // roster is read only by a parser that accepts JSON5.
    temp.write(temp.config_path(),
               "{\n  // as a user writes it\n  agents: { list: " + list + " },\n}");
    auto turns = list_chat_transcript_turns({.agent_id = "ops"});
    ASSERT_TRUE(turns) << turns.error();
    ASSERT_EQ(turns->total, 1u);
    EXPECT_EQ(turns->turns[0].agent_id, "ops");
    EXPECT_EQ(turns->turns[0].user_text, "ops question");
  }
}

// OpenClaw stores a long event as a zstd frame with its size beside it.
TEST_F(ChatDatabase, compressed_events_read_as_their_text) {
  auto file = one_turn_agent("main");
  std::string answer = message("assistant", std::string(4000, 'z') + " compressed tail", 30);
  // Drops the newline that ends message(): an event in the database is a line's text without it,
  // and the size stored beside the frame must match what was compressed.
  answer.pop_back();
  // The buffer starts at zstd's worst case and is then cut to the size really written. An error
  // code from ZSTD_compress is a huge number, so resize would throw instead of storing a bad
  // frame.
  std::string frame(ZSTD_compressBound(answer.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), answer.data(), answer.size(), 1));
  Writer writer(file);
  // The nullptr holds the place of ?1, to which the frame is bound as a blob. event_json is not
  // named and so stays NULL, leaving the frame as the row's only text. The turn already has seq 0
  // and 1, so this is 2.
  writer.run(
      "INSERT INTO transcript_events (session_id, seq, created_at, event_zstd, "
      "event_utf8_bytes, navigation_json) VALUES ('s', 2, 1, ?1, ?2, '{}')",
      {nullptr, static_cast<std::int64_t>(answer.size())}, frame, 1);
  // A frame that does not hold what its size says is passed over.
  writer.run(
      "INSERT INTO transcript_events (session_id, seq, created_at, event_zstd, "
      "event_utf8_bytes, navigation_json) VALUES ('s', 3, 1, ?1, ?2, '{}')",
      {nullptr, std::int64_t{99}}, frame, 1);
  // The keyword occurs only inside the frame, so a match shows it was decompressed. The turn
  // already holds the answer "ok", so only the end of its text is compared.
  auto turns = list_chat_transcript_turns({.keyword = "compressed tail"});
  ASSERT_TRUE(turns) << turns.error();
  ASSERT_EQ(turns->total, 1u);
  EXPECT_TRUE(turns->turns[0].assistant_text->ends_with("z compressed tail"));
  EXPECT_EQ(turns->turns[0].turn_completed_ms, 30u);
}

// A reader in WAL mode never holds the gateway up: a write transaction open
// while the page reads commits afterwards, and the page sees what was committed.
TEST_F(ChatDatabase, reading_beside_an_open_write_neither_waits_nor_blocks_it) {
  auto file = one_turn_agent("main");
  Writer gateway(file);
  // IMMEDIATE takes the write lock at once, so it is certainly held while the page reads.
  gateway.exec("BEGIN IMMEDIATE");
  gateway.exec(
      "INSERT INTO transcript_events (session_id, seq, event_json, created_at) VALUES ('s', 9, "
      "'{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":\"uncommitted\"}}', 1)");
  auto started = std::chrono::steady_clock::now();
  auto turns = list_chat_transcript_turns({});
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_EQ(turns->total, 1u);
  EXPECT_TRUE(turns->agent_errors.empty());
  // A reader stopped by the lock would wait out the busy timeout, so finishing sooner shows that
  // it did not wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kDatabaseBusyTimeout);
  // exec() expects SQLITE_OK, so this line also checks that the read did not stand in the way of
  // the commit. The row then counts as a second user message and so a second turn.
  gateway.exec("COMMIT");
  auto after = list_chat_transcript_turns({});
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->total, 2u);
}

// A database that cannot be read is named for its agent; every other
// agent's sessions are listed, by every command.
TEST_F(ChatDatabase, an_unreadable_database_is_named_and_the_other_agents_listed) {
  one_turn_agent("main");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string cause;
    // Keeps a connection open, and its lock held, while the commands run. Only the "locked" case
    // sets it.
    std::unique_ptr<Writer> holder = nullptr;
  };
  // Filled with push_back because the unique_ptr makes Case movable but not copyable, and an
  // initializer list would have to copy.
  std::vector<Case> cases;
  cases.push_back({"corrupt",
                   [](const fs::path& file) {
                     fs::create_directories(file.parent_path());
                     std::ofstream(file, std::ios::binary) << std::string(8192, '\x5a');
                   },
                   "文件不是 SQLite 数据库"});
  // The temporary Writer closes at the end of the statement, leaving a valid SQLite file that
  // lacks the session tables.
  cases.push_back({"foreign",
                   [](const fs::path& file) { Writer(file).exec("CREATE TABLE notes (x TEXT)"); },
                   "不是 OpenClaw 的会话数据库（没有 session_nodes 表）"});
  cases.push_back(
      {"locked", [](const fs::path&) {}, "数据库正被其他程序占用，等待 2000 毫秒后仍未能读取"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = database("x-" + c.name);
    if (c.name == "locked") {
      // A writer in rollback-journal mode holding its exclusive lock.
      one_turn_agent("x-" + c.name);
      c.holder = std::make_unique<Writer>(file);
      // In WAL mode readers get past even an exclusive transaction, so the journal mode is changed
      // first. The change needs sole use of the file, which holds because one_turn_agent has
      // closed its connection.
      c.holder->exec("PRAGMA journal_mode = DELETE");
      c.holder->exec("BEGIN EXCLUSIVE");
    } else {
      c.spoil(file);
    }
    auto expected =
        "智能体 x-" + c.name + " 的会话数据库无法读取 (" + file.string() + "): " + c.cause;

    auto turns = list_chat_transcript_turns({});
    ASSERT_TRUE(turns) << turns.error();
    EXPECT_EQ(turns->agent_errors, std::vector<std::string>{expected});
    ASSERT_EQ(turns->total, 1u);
    EXPECT_EQ(turns->turns[0].user_text, "from main");
    // The keyword leaves out other sessions but not the error: a search that could not look into a
    // database still says so.
    auto records = list_chat_transcript_records(std::nullopt, std::nullopt, "main");
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(records->agent_errors, std::vector<std::string>{expected});
    EXPECT_EQ(records->total, 1u);
    // The session is found in main's database, so the other agent's failure does not turn the
    // answer into an error.
    EXPECT_TRUE(get_chat_session_trace_events("k", std::nullopt, std::nullopt));
    // No readable store has this session, and it might be in the unreadable one, so the answer is
    // that database's error rather than an empty trace.
    auto elsewhere = get_chat_session_trace_events("elsewhere", std::nullopt, std::nullopt);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error(), expected);

    // Releases the lock and closes the file before its folder is deleted; for the other cases the
    // pointer is null and this does nothing.
    c.holder.reset();
    // Two levels up from the file is the agent's own folder. Without its removal the next case
    // would report two errors instead of one.
    fs::remove_all(file.parent_path().parent_path());
  }
}

// What no release writes, and what would hang, take the memory of the machine
// or make SQLite write beside another file, refuses the database for its
// agent before its text is made, or before it is opened at all.
TEST_F(ChatDatabase, a_database_past_the_bounds_or_planted_is_refused_for_its_agent) {
  one_turn_agent("main");
  // Lies outside the state folder's agents, so it is reached only through the link and not listed
  // as an agent of its own.
  auto target = temp.root / "elsewhere" / std::string(kAgentDatabaseName);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string cause;
  };
  // The returned function keeps its own copy of the suffix, since it runs long after this call has
  // ended.
  auto fifo_beside = [](std::string suffix) {
    return [suffix](const fs::path& file) {
      write(file, {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "q", 1)}});
      // mkfifo fails if the name exists. It is free because the writer was the last connection,
      // and closing it removed the -wal and -shm files.
      ASSERT_EQ(::mkfifo((file.string() + suffix).c_str(), 0600), 0);
    };
  };
  const Case cases[] = {
      {"long-entry",
       [](const fs::path& file) {
         // The label alone is 2048 bytes, twice the longest_entry of 1024 set below.
         write(file, {{"k", {{"sessionId", "s"}, {"label", std::string(2048, 'x')}}}}, {});
       },
       "数据库中有超过读取上限的值"},
      {"generated",
       [](const fs::path& file) {
         // A virtual column is computed when read, so this tiny row would yield 100,000,000
         // characters. The stored size gives no hint of that, so the table's definition has to be
         // the ground for refusal.
         Writer writer(file);
         writer.exec(R"sql(
           CREATE TABLE session_nodes (session_key TEXT, current_session_id TEXT,
             entry_json TEXT, updated_at INTEGER);
           CREATE TABLE session_windows (session_id TEXT, session_key TEXT, chat_type TEXT,
             transcript_updated_at INTEGER);
           CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, event_zstd BLOB,
             event_utf8_bytes INTEGER,
             event_json TEXT GENERATED ALWAYS AS (printf('%.*c', 100000000, 'x')) VIRTUAL);
           INSERT INTO session_nodes VALUES ('k', 's', '{}', 1);
           INSERT INTO transcript_events (session_id, seq) VALUES ('s', 1);)sql");
       },
       "transcript_events 表有生成列，不是 OpenClaw 写的"},
      {"link",
       [&](const fs::path& file) {
         write(target, {{"k", {{"sessionId", "s"}}}}, {});
         fs::create_symlink(target, file);
       },
       "数据库文件是符号链接，不予打开"},
      {"empty",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         // Creates a file of zero bytes, which SQLite itself would open as a valid database
         // without tables.
         std::ofstream{file};
       },
       "数据库文件是空的，不予打开"},
      {"fifo-journal", fifo_beside("-journal"),
       "数据库旁的 openclaw-agent.sqlite-journal 不是普通文件，不予打开"},
      {"fifo-wal", fifo_beside("-wal"),
       "数据库旁的 openclaw-agent.sqlite-wal 不是普通文件，不予打开"},
      {"fifo-shm", fifo_beside("-shm"),
       "数据库旁的 openclaw-agent.sqlite-shm 不是普通文件，不予打开"},
  };
  // The lowered cap applies to every agent in the run; main's entry, only a session id, stays well
  // below it.
  TranscriptReading reading{.database = {.longest_entry = 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = database("x-" + c.name);
    // Made here for every case because the "link" case creates nothing in this folder before
    // placing its link.
    fs::create_directories(file.parent_path());
    c.plant(file);
    auto turns = list_chat_transcript_turns_with({}, reading);
    ASSERT_TRUE(turns) << turns.error();
    EXPECT_EQ(turns->agent_errors,
              std::vector<std::string>{"智能体 x-" + c.name + " 的会话数据库无法读取 (" +
                                       file.string() + "): " + c.cause});
    ASSERT_EQ(turns->total, 1u);
    EXPECT_EQ(turns->turns[0].user_text, "from main");
    // Removes a symbolic link itself and not what it points to, so the target is still there for
    // the checks after the loop.
    fs::remove_all(file.parent_path().parent_path());
  }
  // SQLite made no -shm or -wal beside the link's target.
  EXPECT_FALSE(fs::exists(target.string() + "-shm"));
  EXPECT_FALSE(fs::exists(target.string() + "-wal"));
}

// Session rows past the bound are left out, and the database named; a trace
// row past the line cap keeps its place.
TEST_F(ChatDatabase, session_rows_and_trace_rows_stay_within_their_bounds) {
  // "c" has the newest message yet is the one left out: the bound of 2 keeps the first keys by
  // name, "a" and "b". Those two are then listed newest first.
  write(database("main"),
        {{"a", {{"sessionId", "s1"}}}, {"b", {{"sessionId", "s2"}}}, {"c", {{"sessionId", "s3"}}}},
        {{"s1", message("user", "one", 1)},
         {"s2", message("user", "two", 2)},
         {"s3", message("user", "three", 3)}});
  auto turns = list_chat_transcript_turns_with({}, {.database = {.most_sessions = 2}});
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_EQ(turn_ids(*turns), (std::vector<std::string>{"b:0", "a:0"}));
  EXPECT_EQ(turns->agent_errors,
            std::vector<std::string>{"智能体 main 的会话数据库 (" + database("main").string() +
                                     ") 中的会话超过 2 个，只列出了按名称排在前面的 2 个"});

  Writer writer(database("main"));
  int seq = 0;
  // Each insert commits by itself, with no BEGIN before it, so the rows are visible to the second
  // connection although this writer stays open. The middle event's type alone exceeds the 1024
  // cap.
  for (const auto& event :
       {trace_line("first", 1), trace_line(std::string(2048, 'x'), 2), trace_line("third", 3)})
    writer.run("INSERT INTO trajectory_runtime_events VALUES ('s1', ?1, NULL, ?2, 1)",
               {seq++, event});
  auto opened = SessionDatabase::open({.agent_id = "main", .file = database("main")},
                                      {.longest_event = 1024});
  ASSERT_TRUE(opened) << opened.error();
  std::vector<std::uint64_t> places;
  auto read = opened->read_trace(
      "s1", [&](std::uint64_t place, std::string_view) { places.push_back(place); });
  ASSERT_TRUE(read) << read.error();
  // The middle row is not handed out, but the third still reports place 2. Event ids are built
  // from these places, so closing the gap would rename the events after it.
  EXPECT_EQ(places, (std::vector<std::uint64_t>{0, 2}));
}

TEST_F(ChatDatabase, a_wal_database_without_its_shm_in_a_folder_we_cannot_write_says_so) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes a folder of any mode";
  auto file = one_turn_agent("main");
  // Makes sure there is no -shm file; removing one that does not exist is no error. The database's
  // header still says WAL, so a reader needs that file or the right to create it.
  fs::remove(fs::path(file.string() + "-shm"));
  // Read and search rights only: the database can be opened, but no file can be created beside it.
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto turns = list_chat_transcript_turns({});
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // a folder whose files cannot be deleted.
  fs::permissions(file.parent_path(), fs::perms::owner_all);
  ASSERT_TRUE(turns) << turns.error();
  ASSERT_EQ(turns->agent_errors.size(), 1u);
  EXPECT_TRUE(turns->agent_errors[0].ends_with(
      "数据库的 -shm 文件不存在，且所在文件夹不可写，无法只读打开"))
      << turns->agent_errors[0];
}

}  // namespace
}  // namespace qm::commands::chat
