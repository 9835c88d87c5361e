// The chat troubleshooting commands over session folders laid out as OpenClaw
// lays them out in the state folder: records, turns and trace events.
#include "commands/chat/chat_commands.h"

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_lines.h"
#include "support/bounded_wait.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// Fixture that lays out agents under `temp.state` as agents/<agent>/sessions. The commands under
// test are handed no folder, so they must find these files through the home that `temp` sets up.
// Tests write the files with agent() and trace() first and then call a command, which reads them
// afresh.
class ChatCommands : public ::testing::Test {
 protected:
  // Builds the path and creates nothing; a test that wants the folder without any file in it
  // creates it itself.
  fs::path sessions(const std::string& agent) const {
    return temp.state / "agents" / agent / "sessions";
  }

  // Writes the agent's index and, per session, its transcript "<id>.jsonl".
  void agent(const std::string& agent, const Json& index,
             const std::map<std::string, std::string>& transcripts = {}) {
    // The index is dumped from a Json value, so it is well formed here. Tests of a broken or
    // non-UTF-8 index write raw bytes to sessions.json themselves. A second call for the same
    // agent replaces its index.
    temp.write(sessions(agent) / "sessions.json", index.dump());
    // The file is named after the map's key, not after anything in the index, so a test can list a
    // session that has no transcript, or name the file through "sessionFile".
    for (const auto& [id, text] : transcripts) temp.write(sessions(agent) / (id + ".jsonl"), text);
  }

  // Writes the trace beside the transcript but adds nothing to the index: the trace command
  // reaches the file only when an index entry, written by agent(), leads to the same id.
  void trace(const std::string& agent, const std::string& id, const std::string& text) {
    temp.write(sessions(agent) / (id + ".trajectory.jsonl"), text);
  }

  test::TempHome temp;
};

// Keeps the page's order, so one comparison checks which turns were found and how they were
// sorted. An id is the session key, a colon and the turn's index in its file, such as "k:0"; the
// session id is no part of it.
std::vector<std::string> turn_ids(const ChatTranscriptTurnPage& page) {
  std::vector<std::string> ids;
  for (const auto& turn : page.turns) ids.push_back(turn.turn_id);
  return ids;
}

// A user message opens a turn and the assistant messages up to the next user message belong to it,
// joined by a blank line. The system message between them adds neither text nor a turn of its own.
TEST_F(ChatCommands, user_assistant_assistant_user_gives_two_turns) {
  agent("main", {{"k", {{"sessionId", "s1"}}}},
        {{"s1", message("user", "A", 100) + message("system", "S", 120) +
                    message("assistant", "B", 150) + message("assistant", "C", 200) +
                    message("user", "D")}});
  auto page = list_chat_transcript_turns({});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->total, 2u);
  // Turn 1 has no time of its own: it takes the file's modification time and sorts first.
  const auto& first = page->turns[1];
  EXPECT_EQ(first.turn_id, "k:0");
  EXPECT_EQ(first.user_text, "A");
  EXPECT_EQ(first.assistant_text, "B\n\nC");
  EXPECT_EQ(first.turn_started_ms, 100u);
  EXPECT_EQ(first.turn_completed_ms, 200u);
  // With a start of 100 and an end of 200, the turn is sorted by its end.
  EXPECT_EQ(first.turn_timestamp_ms, 200u);
  // The session key leads the searchable text, which is why a keyword can match a turn by its
  // session key alone.
  EXPECT_EQ(first.searchable_text, "k\nA\nB\n\nC");
  const auto& second = page->turns[0];
  // The index counts from the start of the transcript, so the turn listed first on the page still
  // has index 1.
  EXPECT_EQ(second.turn_index, 1u);
  EXPECT_EQ(second.user_text, "D");
  EXPECT_EQ(second.assistant_text, std::nullopt);
  EXPECT_EQ(second.turn_started_ms, std::nullopt);
  EXPECT_EQ(second.turn_timestamp_ms, second.last_modified_ms);
  EXPECT_EQ(second.transcript_path, (sessions("main") / "s1.jsonl").string());
}

TEST_F(ChatCommands, turn_times_fall_back_as_the_turn_allows) {
  // Three turns come out of this file: the assistant text before any user message is k:0, "q" with
  // its answer is k:1, and the untimed pair is k:2. Their times are 50, 150 and, from updatedAt,
  // 7. Had k:2 taken the file's modification time instead, it would sort first and not last.
  agent("main", {{"k", {{"sessionId", "s1"}, {"updatedAt", 7}}}},
        {{"s1", message("assistant", "early", 50) + message("user", "q") +
                    message("assistant", "a", 150) + message("user", "untimed") +
                    message("assistant", "untimed answer")}});
  auto page = list_chat_transcript_turns({});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(turn_ids(*page), (std::vector<std::string>{"k:1", "k:0", "k:2"}));
  // The user message has no time, so the turn starts at its first message that has one, the answer
  // at 150, which is also its end.
  EXPECT_EQ(page->turns[0].turn_started_ms, 150u);
  EXPECT_EQ(page->turns[0].turn_completed_ms, 150u);
  EXPECT_EQ(page->turns[1].user_text, std::nullopt);
  EXPECT_EQ(page->turns[1].turn_started_ms, 50u);
  EXPECT_EQ(page->turns[1].turn_completed_ms, 50u);
  EXPECT_EQ(page->turns[2].turn_timestamp_ms, 7u);
}

TEST_F(ChatCommands, turns_order_by_time_then_turn_id_bytes_and_page) {
  std::string four;
  for (int i = 0; i < 4; ++i) four += message("user", "q" + std::to_string(i), 500);
  agent("main", {{"k", {{"sessionId", "a"}}}, {"k2", {{"sessionId", "b"}}}},
        {{"a", four}, {"b", message("user", "x", 100) + message("user", "y", 500)}});
  auto all = list_chat_transcript_turns({});
  ASSERT_TRUE(all) << all.error();
  // Newest first, and equal times fall back to the bytes of the turn id. At time 500 "k2:1" comes
  // before "k:0" because '2' (0x32) is less than ':' (0x3A); comparing by session key first would
  // put "k" ahead of "k2".
  EXPECT_EQ(turn_ids(*all), (std::vector<std::string>{"k2:1", "k:0", "k:1", "k:2", "k:3", "k2:0"}));

  // Six turns in all: offset 2 with limit 3 gives positions 2 to 4, so the next page starts at 5
  // and one turn is left for it.
  auto page = list_chat_transcript_turns({.offset = 2, .limit = 3});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(turn_ids(*page), (std::vector<std::string>{"k:1", "k:2", "k:3"}));
  EXPECT_EQ(page->offset, 2u);
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->next_offset, 5u);
  EXPECT_EQ(page->total, 6u);

  // A limit of 0 is raised to 1, so a page inside the list is not empty. Offset 5 plus one turn
  // reaches the total of 6, hence no next offset.
  auto one = list_chat_transcript_turns({.offset = 5, .limit = 0});
  ASSERT_TRUE(one);
  EXPECT_EQ(turn_ids(*one), (std::vector<std::string>{"k2:0"}));
  EXPECT_FALSE(one->has_more);
  EXPECT_EQ(one->next_offset, std::nullopt);

  // An offset past the end is answered with an empty page and brought back to the total, 6,
  // instead of an error.
  auto beyond = list_chat_transcript_turns({.offset = 40});
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->turns.empty());
  EXPECT_EQ(beyond->offset, 6u);
}

// A turn is whatever lies between two user messages: a tool that printed a
// whole disk makes one of hundreds of megabytes.
TEST_F(ChatCommands, a_turn_past_its_text_cap_keeps_the_opening_and_says_it_was_cut) {
  // Mixes three-byte characters with ASCII, so a cut made at a plain byte count could fall inside
  // a character; the UTF-8 check on user_text below would show it.
  std::string question;
  while (question.size() < (std::size_t{1} << 20)) question += "问题 question ";
  std::string transcript = message("user", question, 100);
  std::string answer_part(std::size_t{1} << 20, 'a');
  for (int i = 0; i < 6; ++i) transcript += message("assistant", answer_part, 200 + i);
  // The word stands after about 7 MiB of other text, far beyond what the turn keeps. The "NEEDLE"
  // pass therefore finds the turn only if the search covers its whole text and not just the part
  // that is returned.
  transcript += message("assistant", "the needle at the end", 300);
  agent("main", {{"k", {{"sessionId", "s"}}}, {"small", {{"sessionId", "t"}}}},
        {{"s", transcript}, {"t", message("user", "hi", 50) + message("assistant", "hello", 60)}});

  for (const std::optional<std::string>& keyword :
       {std::optional<std::string>(), std::optional<std::string>("NEEDLE")}) {
    auto page = list_chat_transcript_turns({.keyword = keyword});
    ASSERT_TRUE(page) << page.error();
    ASSERT_FALSE(page->turns.empty());
    // The long turn is first in both passes: it ends at 300, the small one at 60.
    const auto& cut = page->turns[0];
    EXPECT_EQ(cut.turn_id, "k:0");
    EXPECT_TRUE(cut.truncated);
    ASSERT_TRUE(cut.user_text && cut.assistant_text);
    EXPECT_TRUE(question.starts_with(*cut.user_text));
    EXPECT_TRUE(is_valid_utf8(*cut.user_text));
    EXPECT_TRUE(cut.assistant_text->starts_with(answer_part.substr(0, 1000)));
    // The turn's times still come from all its messages.
    EXPECT_EQ(cut.turn_completed_ms, 300u);
    std::size_t texts = cut.user_text->size() + cut.assistant_text->size();
    // The searchable text repeats the other two, so the bound is on the three together: a turn of
    // some 7 MiB must come back in less than 1 MiB.
    EXPECT_LT(texts + cut.searchable_text.size(), std::size_t{1} << 20);
  }
  // The cut belongs to the long turn alone; a short turn in the same answer stays whole.
  auto all = list_chat_transcript_turns({});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->turns.size(), 2u);
  EXPECT_FALSE(all->turns[1].truncated);
  EXPECT_EQ(all->turns[1].assistant_text, "hello");
}

// Every turn within its cap, and still a page of them too large to answer.
TEST_F(ChatCommands, a_page_of_turns_keeps_its_texts_within_one_cap_first_turns_first) {
  // Each turn has two texts of 100 KiB and a searchable text that repeats both, about 400 KiB in
  // all. Sixty of them would make over 23 MiB, while the page must stay below 10 MiB.
  std::string text(100 * 1024, 'x');
  std::string transcript;
  // Times fall as the file goes on, so newest first is also file order here: k:0 is the first to
  // draw on the page's cap and k:59 the last.
  for (std::uint64_t i = 0; i < 60; ++i)
    transcript += message("user", text, 1000 - i) + message("assistant", text, 1000 - i);
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", transcript}});
  auto page = list_chat_transcript_turns({});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->turns.size(), 60u);
  EXPECT_FALSE(page->turns[0].truncated);
  EXPECT_EQ(page->turns[0].assistant_text, text);
  std::size_t texts = 0;
  for (const auto& turn : page->turns)
    texts += turn.user_text->size() + turn.assistant_text->size() + turn.searchable_text.size();
  EXPECT_LT(texts, std::size_t{10} << 20);
  // The last turn is shortened, not dropped: it keeps the opening of each text, so the page still
  // shows all 60 turns.
  const auto& last = page->turns.back();
  EXPECT_TRUE(last.truncated);
  EXPECT_FALSE(last.user_text->empty());
  EXPECT_TRUE(text.starts_with(*last.assistant_text));
}

TEST_F(ChatCommands, turn_filters_and_keyword_keep_turn_indices) {
  // Both agents below have a session "k" with id "s", so the agent filter has to tell them apart.
  // The accented words check that case is ignored beyond ASCII.
  agent("main", {{"k", {{"sessionId", "s"}}}, {"other", {{"sessionId", "o"}}}},
        {{"s", message("user", "plain", 1) + message("user", "Ünïcode ÉCLAIR", 2) +
                   message("user", "plain", 3)},
         {"o", message("user", "éclair too", 4)}});
  agent("ops", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "ops turn", 9)}});

  // Blanks around the keyword are dropped. The turns are filtered after they are numbered: the
  // match in the middle of "k" is still k:1, although k:0 and k:2 are left out.
  auto matched = list_chat_transcript_turns({.keyword = "  éCLAIR "});
  ASSERT_TRUE(matched) << matched.error();
  EXPECT_EQ(turn_ids(*matched), (std::vector<std::string>{"other:0", "k:1"}));
  EXPECT_EQ(matched->turns[1].turn_index, 1u);

  auto by_key = list_chat_transcript_turns({.keyword = "OTHER"});
  ASSERT_TRUE(by_key);
  EXPECT_EQ(turn_ids(*by_key), (std::vector<std::string>{"other:0"}));

  auto main_only = list_chat_transcript_turns({.agent_id = " main ", .session_key = "k"});
  ASSERT_TRUE(main_only);
  EXPECT_EQ(turn_ids(*main_only), (std::vector<std::string>{"k:2", "k:1", "k:0"}));

  // A blank agent id counts as no filter, so the three turns of main and the one of ops are all
  // listed, with ops first for its time of 9.
  auto every_agent = list_chat_transcript_turns({.agent_id = "  ", .session_key = "k"});
  ASSERT_TRUE(every_agent);
  EXPECT_EQ(every_agent->total, 4u);
  EXPECT_EQ(every_agent->turns[0].agent_id, "ops");

  auto nobody = list_chat_transcript_turns({.session_key = "missing"});
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->total, 0u);
  EXPECT_FALSE(nobody->has_more);
}

TEST_F(ChatCommands, records_page_previews_and_order) {
  // The two lengths sit on either side of the preview limits: 200 characters of user text are cut
  // to 180 and "...", while 220 of assistant text are kept whole. The user limit is thus the
  // shorter one.
  std::string long_user(200, 'u');
  std::string exact_assistant(220, 'a');
  // Four kinds of index entry. One without a sessionId, or with one that is no string, falls back
  // to its session key as the id (s1, s2). One with a blank id or one that is not an object (s3,
  // s4) is left out of the list without failing it.
  agent("b",
        {{"s1", {{"updatedAt", 3000}}},
         {"s2", {{"sessionId", 7}}},
         {"s3", {{"sessionId", "  "}}},
         {"s4", "not an object"}},
        {{"s1", message("user", "old") + message("assistant", "old answer") + "{not json\n" +
                    message("tool", "tool text") + message("user", long_user) +
                    message("assistant", exact_assistant)},
         {"s2", message("user", "only users")}});
  // A "sessionFile" is trimmed and names the transcript inside the sessions folder; agent() writes
  // that file under the id "custom".
  agent("A", {{"x", {{"sessionFile", "  custom.jsonl "}}}},
        {{"custom", message("user", "custom file")}});
  // Neither a fraction nor a number in a string counts as a time, and there is no transcript whose
  // modification time could stand in. Both records are still listed, at the end.
  agent("a", {{"y", {{"updatedAt", 1.5}}}, {"z", {{"updatedAt", "5"}}}});
  // Sets s2 an hour back so that it sorts behind A/x, which was written just now; two files
  // written moments apart would leave the order to the clock.
  fs::last_write_time(sessions("b") / "s2.jsonl",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));

  auto page = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error();
  std::vector<std::string> keys;
  for (const auto& record : page->records)
    keys.push_back(record.agent_id + "/" + record.session_key);
  // A/x and b/s2 by their files' times, b/s1 by updatedAt, then a/y and a/z without any time.
  EXPECT_EQ(keys, (std::vector<std::string>{"A/x", "b/s2", "b/s1", "a/y", "a/z"}));

  const auto& s1 = page->records[2];
  EXPECT_EQ(s1.session_id, "s1");
  EXPECT_EQ(s1.updated_at, 3000u);
  EXPECT_EQ(s1.user_preview, std::string(180, 'u') + "...");
  EXPECT_EQ(s1.assistant_preview, exact_assistant);
  // The line that is not JSON is passed over, and the tool's text counts although it shows in
  // neither preview. Unlike a turn's searchable text, this one does not begin with the session
  // key.
  EXPECT_EQ(s1.searchable_text,
            "old\nold answer\ntool text\n" + long_user + "\n" + exact_assistant);
  EXPECT_EQ(page->records[1].session_id, "s2");
  EXPECT_EQ(page->records[1].assistant_preview, std::nullopt);
  EXPECT_EQ(page->records[0].transcript_path, (sessions("A") / "custom.jsonl").string());
  EXPECT_EQ(page->records[0].user_preview, "custom file");
  const auto& missing = page->records[3];
  EXPECT_EQ(missing.updated_at, std::nullopt);
  EXPECT_EQ(missing.last_modified_ms, std::nullopt);
  EXPECT_EQ(missing.user_preview, std::nullopt);
  EXPECT_EQ(missing.searchable_text, "");

  // Five records: offset 3 with limit 2 ends exactly at the last one, so nothing follows. With
  // limit 1 the next page starts at 4.
  auto tail = list_chat_transcript_records(3, 2, std::nullopt);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->records.size(), 2u);
  EXPECT_FALSE(tail->has_more);
  EXPECT_EQ(tail->next_offset, std::nullopt);
  auto single = list_chat_transcript_records(3, 1, std::nullopt);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->records[0].session_key, "y");
  EXPECT_TRUE(single->has_more);
  EXPECT_EQ(single->next_offset, 4u);
  auto beyond = list_chat_transcript_records(9, std::nullopt, std::nullopt);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->records.empty());
  EXPECT_EQ(beyond->offset, 5u);
}

TEST_F(ChatCommands, record_keyword_searches_the_whole_transcript) {
  // The search word stands at the very start, followed by a record that is no message, a message
  // with an invalid byte and 200 fillers. A search that read only the end of the file, or stopped
  // at the bad byte, would miss one of the keywords below.
  std::string transcript = message("user", "the NEEDLE is early") +
                           R"({"type":"tool_result","needlekey":1})"
                           "\n"
                           R"({"type":"message","message":{"role":"user","content":"bad )"
                           "\xFF"
                           R"( byte"}})"
                           "\n";
  for (int i = 0; i < 200; ++i) transcript += message("assistant", "filler " + std::to_string(i));
  agent(
      "main",
      {{"s", {{"sessionId", "s"}}}, {"t", {{"sessionId", "t"}}}, {"gone", {{"sessionId", "gone"}}}},
      {{"s", transcript},
       {"t", message("needle-role-only", "nothing") + message("user", "nothing")}});

  auto found = list_chat_transcript_records(std::nullopt, std::nullopt, " needle ");
  ASSERT_TRUE(found) << found.error();
  // Session "t" has the word only in a message's role, which is not searched, and "gone" has no
  // transcript; neither is listed, and neither makes the search fail.
  ASSERT_EQ(found->records.size(), 1u);
  EXPECT_EQ(found->records[0].session_key, "s");
  EXPECT_EQ(found->records[0].assistant_preview, "filler 199");
  // There is a user message, but over 200 lines back: previews come from the end of the
  // transcript, while the keyword search covers all of it.
  EXPECT_EQ(found->records[0].user_preview, std::nullopt);

  // This word is only a key inside the tool_result record, so for such a record the search looks
  // beyond message text.
  auto by_key = list_chat_transcript_records(std::nullopt, std::nullopt, "NEEDLEKEY");
  ASSERT_TRUE(by_key);
  EXPECT_EQ(by_key->total, 1u);
  // Invalid bytes are read as U+FFFD and the search goes on past them.
  auto after_bad = list_chat_transcript_records(std::nullopt, std::nullopt, "filler 150");
  ASSERT_TRUE(after_bad);
  EXPECT_EQ(after_bad->total, 1u);
}

TEST_F(ChatCommands, an_unreadable_index_fails_turns_and_trace_with_its_path) {
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "hi")}});
  temp.write(sessions("zed") / "sessions.json", "{broken");
  auto index = (sessions("zed") / "sessions.json").string();
  auto turns = list_chat_transcript_turns({});
  ASSERT_FALSE(turns);
  EXPECT_TRUE(turns.error().starts_with("解析会话索引失败 (" + index + "): ")) << turns.error();
  // The trace command reads indexes only up to the agent that holds the key.
  EXPECT_TRUE(get_chat_session_trace_events("k", std::nullopt, std::nullopt));
  EXPECT_FALSE(get_chat_session_trace_events("elsewhere", std::nullopt, std::nullopt));
  // An agent filter that passes over the broken agent reads no index of it.
  EXPECT_TRUE(list_chat_transcript_turns({.agent_id = "main"}));
}

TEST_F(ChatCommands, an_index_that_is_not_utf8_fails_as_a_read) {
  // Written as raw bytes, since the index must hold a byte that is not UTF-8. The error begins
  // with the words for a failed read, not those for a failed parse.
  temp.write(sessions("main") / "sessions.json", "{\"k\": {\"sessionId\": \"s\xff\"}}");
  auto index = (sessions("main") / "sessions.json").string();
  auto turns = list_chat_transcript_turns({});
  ASSERT_FALSE(turns);
  EXPECT_EQ(turns.error(), "读取会话索引失败 (" + index + "): stream did not contain valid UTF-8");
}

// An index far beyond any OpenClaw keeps costs the listing no more than its
// bound, and a FIFO put in its place is refused instead of waited on.
TEST_F(ChatCommands, an_index_past_its_bound_or_a_fifo_fails_the_read_at_once) {
  auto folder = sessions("main");
  fs::create_directories(folder);
  auto index = folder / "sessions.json";
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here;
  // the reader has to see that it is no regular file without waiting on it.
  auto from_fifo = test::without_waiting_on({index}, [&] { return read_session_index(folder); });
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error(), "读取会话索引失败 (" + index.string() + "): 不是普通文件");

  // The FIFO has to go first: opening it for writing would block for want of a reader.
  fs::remove(index);
  // The blanks alone are 32 << 20 = 33554432 bytes, exactly the limit, and the text around them
  // takes the file past it. The stream is a temporary, so the file is flushed and closed before
  // the next line reads it.
  std::ofstream(index) << R"({"k": {"sessionId": "s"},)" << std::string(32 << 20, ' ') << "}";
  auto from_large = read_session_index(folder);
  ASSERT_FALSE(from_large);
  EXPECT_EQ(from_large.error(),
            "读取会话索引失败 (" + index.string() + "): 文件超过 33554432 字节");
  // The oversized index of "main" is still in place: the records page passes over it and lists the
  // one session of "other".
  agent("other", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "hi")}});
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(records->total, 1u);
}

// One agent's index must not hide every other agent's sessions: the records
// page passes over an index it cannot read or parse and names it in the log.
TEST_F(ChatCommands, records_pass_over_an_unreadable_index_name_it_and_list_the_rest) {
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", message("user", "hi")}});
  auto index = [&](const std::string& agent) {
    return (sessions(agent) / "sessions.json").string();
  };
  temp.write(index("a-broken"), "{broken");
  temp.write(index("zed"), "{\"k\": {\"sessionId\": \"s\xff\"}}");
  // These are prefixes where the parser's own wording follows the path, so the test does not
  // depend on that wording.
  std::vector<std::string> named = {
      "解析会话索引失败 (" + index("a-broken") + "): ",
      "读取会话索引失败 (" + index("zed") + "): stream did not contain valid UTF-8"};
  if (::geteuid() != 0) {  // root reads a file of any mode
    temp.write(index("locked"), R"({"k": {"sessionId": "s"}})");
    // The mode is taken away after the file is written, as the write itself needs it.
    fs::permissions(index("locked"), fs::perms::none);
    named.push_back("读取会话索引失败 (" + index("locked") + "): Permission denied (os error 13)");
  }

  // Has to exist before the listing runs, or the lines it logs would be missed.
  testing::LogCapture log(log::kDiagnostics);
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->total, 1u);
  EXPECT_EQ(records->records[0].agent_id, "main");
  EXPECT_EQ(records->records[0].user_preview, "hi");
  // Exactly one line for each index: none is passed over in silence and none is reported twice.
  for (const auto& text : named) EXPECT_EQ(log.count(text), 1) << text << "\n" << log.text();
}

TEST_F(ChatCommands, session_folders_are_listed_by_agent_id_bytes) {
  // An index with no sessions still makes its agent count. The two folders below do not: one has
  // no sessions.json, in the other that name is a folder.
  for (const auto* id : {"b", "A", "a"}) agent(id, Json::object());
  fs::create_directories(sessions("no-index"));
  fs::create_directories(sessions("index-folder") / "sessions.json");
  std::vector<std::string> ids;
  for (const auto& dir : list_agent_session_dirs(temp.state)) ids.push_back(dir.agent_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "a", "b"}));
}

// Builds one line of a trace file. No time or null data leaves the key out altogether, which is
// how the tests get events without a time.
std::string trace_line(std::string_view type, std::optional<std::uint64_t> ts,
                       Json data = nullptr) {
  Json line = {{"type", type}};
  if (ts) line["ts"] = *ts;
  if (!data.is_null()) line["data"] = std::move(data);
  return line.dump() + "\n";
}

// An event id ends in the index of its line in the trace file, such as "trajectory:k:3", so
// comparing ids also shows which lines were passed over.
std::vector<std::string> event_ids(const std::vector<ChatTraceEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& event : events) ids.push_back(event.id);
  return ids;
}

TEST_F(ChatCommands, session_ids_that_leave_the_sessions_folder_have_no_files) {
  const std::string absolute = (temp.state / "outside").string();
  // Ids are refused by their form, not by where they would lead: "a/../s" ends up inside the
  // folder again, and ".." with ".jsonl" added would be the plain file name "...jsonl" there. An
  // absolute id matters because joining one onto a path replaces the path.
  for (const std::string& id :
       {absolute, std::string("../outside"), std::string("sub/s"), std::string("a/../s"),
        std::string(".."), std::string("."), std::string("..\\s")}) {
    SCOPED_TRACE(id);
    // A transcript and a trace wait where the id would lead if it were joined on.
    fs::path lead = id.starts_with("/") ? fs::path(id) : sessions("main") / id;
    temp.write(fs::path(lead.string() + ".jsonl"), message("user", "leaked"));
    temp.write(fs::path(lead.string() + ".trajectory.jsonl"), trace_line("leaked", 1));
    agent("main", {{"k", {{"sessionId", id}}}});

    auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->records.size(), 1u);
    // The session stays listed, but with no path and no preview. Turns and trace answer with empty
    // lists, not with an error.
    EXPECT_EQ(records->records[0].transcript_path, "");
    EXPECT_EQ(records->records[0].user_preview, std::nullopt);
    auto turns = list_chat_transcript_turns({});
    ASSERT_TRUE(turns) << turns.error();
    EXPECT_TRUE(turns->turns.empty());
    auto events = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
    ASSERT_TRUE(events) << events.error();
    EXPECT_TRUE(events->empty());
  }
}

TEST_F(ChatCommands, trace_window_keeps_five_seconds_before_and_fifteen_after) {
  agent("main", {{"k", {{"sessionId", "s"}}}});
  trace("main", "s",
        trace_line("a", 4999) + trace_line("b", 5000) + "not json\n" +
            trace_line("c", std::nullopt) + trace_line("d", 35000) + trace_line("e", 35001));
  // The window runs from 10000 - 5000 = 5000 to 20000 + 15000 = 35000, both ends included, so 4999
  // and 35001 fall out. The event without a time is kept. The line that is not JSON gives no event
  // but still takes index 2, so "c" is 3 and "d" is 4.
  auto events = get_chat_session_trace_events("k", 10000, 20000);
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(event_ids(*events),
            (std::vector<std::string>{"trajectory:k:1", "trajectory:k:3", "trajectory:k:4"}));
  EXPECT_EQ((*events)[0].timestamp_ms, 5000u);
  EXPECT_EQ((*events)[1].timestamp_ms, std::nullopt);

  // 3000 - 5000 would wrap around in unsigned arithmetic and shut out every timed event; the lower
  // end stops at 0 instead. Without an end time there is no upper bound.
  auto from_zero = get_chat_session_trace_events("k", 3000, std::nullopt);
  ASSERT_TRUE(from_zero);
  EXPECT_EQ(from_zero->size(), 5u);
}

TEST_F(ChatCommands, trace_without_events_in_the_window_answers_them_all) {
  agent("main", {{"k", {{"sessionId", "s"}}}, {"u", {{"sessionId", "u"}}}});
  trace("main", "s", trace_line("a", 1) + "not json\n" + trace_line("b", 900000));
  // A JSON value that is not an object is an event without a time.
  trace("main", "u", trace_line("a", 1) + "[1]\n" + trace_line("b", 900000));
  // The window is 95000 to 215000 and holds neither event, so the whole trace is answered.
  auto all = get_chat_session_trace_events("k", 100000, 200000);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(event_ids(*all), (std::vector<std::string>{"trajectory:k:0", "trajectory:k:2"}));
  // The event without a time counts as inside any window. With one event found, the fallback does
  // not apply and the two timed ones stay out.
  auto untimed = get_chat_session_trace_events("u", 100000, 200000);
  ASSERT_TRUE(untimed);
  EXPECT_EQ(event_ids(*untimed), (std::vector<std::string>{"trajectory:u:1"}));
  EXPECT_EQ((*untimed)[0].event_type, "trajectory");
  EXPECT_EQ((*untimed)[0].summary, "trajectory");
  EXPECT_EQ((*untimed)[0].text, "trajectory");
}

TEST_F(ChatCommands, trace_session_is_found_by_exact_key_in_the_first_agent) {
  agent("alpha", {{"k", {{"sessionId", "first"}}}});
  agent("beta", {{"k", {{"sessionId", "second"}}}});
  trace("alpha", "first", trace_line("from.alpha", 1));
  trace("beta", "second", trace_line("from.beta", 1));
  // Both agents have the key; "alpha" comes first in the byte order of the agent ids, and the
  // search ends there.
  auto events = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].event_type, "from.alpha");
  EXPECT_EQ((*events)[0].source, "trajectory");
  // The key is compared as it stands, without trimming. An unknown key, like a session without a
  // trace file, gives an empty list and no error.
  auto padded = get_chat_session_trace_events("k ", std::nullopt, std::nullopt);
  ASSERT_TRUE(padded);
  EXPECT_TRUE(padded->empty());
  agent("gamma", {{"n", {{"sessionId", "none"}}}});
  auto missing = get_chat_session_trace_events("n", std::nullopt, std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST_F(ChatCommands, a_trace_line_too_long_to_read_keeps_its_line_index) {
  agent("main", {{"k", {{"sessionId", "s"}}}});
  // One block more than the limit, since a line slightly over it may still be kept when its end
  // comes with the last block read.
  std::string too_long(LineReader::kMaxLineBytes + LineReader::kBlockBytes, 'x');
  trace("main", "s", trace_line("a", 1) + too_long + "\n" + trace_line("b", 2));
  auto events = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(event_ids(*events), (std::vector<std::string>{"trajectory:k:0", "trajectory:k:2"}));
}

TEST_F(ChatCommands, a_long_trace_answers_its_newest_events_and_says_older_ones_were_left_out) {
  agent("main", {{"k", {{"sessionId", "s"}}}});
  std::string text;
  for (std::uint64_t i = 0; i < 2500; ++i) text += trace_line("step", 1000 * i);
  // A type no event has: a record can hold anything in its place.
  text += trace_line(std::string(std::size_t{1} << 20, 't'), 9000);
  trace("main", "s", text);

  auto events = get_chat_session_trace_events("k", std::nullopt, std::nullopt);
  ASSERT_TRUE(events) << events.error();
  // There are 2501 events, 2500 steps and the long one, so fewer than that means some were left
  // out.
  ASSERT_LT(events->size(), 2501u);
  // Newest goes by place in the file: the last line has time 9000, far below its neighbours, and
  // is still the last event. Its type of 1 MiB is cut, so that type, summary and text together
  // stay below 4096 bytes.
  EXPECT_EQ(events->back().id, "trajectory:k:2500");
  EXPECT_LT(
      events->back().event_type.size() + events->back().summary.size() + events->back().text.size(),
      std::size_t{4096});
  EXPECT_TRUE(events->front().older_left_out);
  // The events kept are an unbroken run up to the last line. If 2000 were kept, for instance, the
  // first would be 2501 - 2000 = 501. Only that first event carries the mark.
  EXPECT_EQ(events->front().id, "trajectory:k:" + std::to_string(2501 - events->size()));
  for (std::size_t at = 1; at < events->size(); ++at)
    ASSERT_FALSE((*events)[at].older_left_out) << at;

  // A window that holds few events leaves none out.
  auto window = get_chat_session_trace_events("k", 1000000, 1000000);
  ASSERT_TRUE(window);
  // The window is 995000 to 1015000, which holds steps 995 to 1015, that is 21 events.
  ASSERT_EQ(window->size(), 21u);
  EXPECT_EQ(window->front().id, "trajectory:k:995");
  EXPECT_FALSE(window->front().older_left_out);
}

TEST_F(ChatCommands, trace_summaries_and_texts_by_type) {
  // An empty `text` in a case means that the event's text is the same as its summary. A prompt's
  // summary is its first line, trimmed and cut at 120 characters, while the text carries the
  // prompt whole. Types are matched by exact case, and an unknown one is its own summary.
  struct Case {
    Json record;
    std::string summary;
    std::string text;
  };
  std::string long_prompt(130, 'p');
  const Case cases[] = {
      {{{"type", "session.started"}}, "会话启动，来源渠道 unknown", "会话启动，来源渠道 unknown"},
      {{{"type", "session.started"}, {"data", {{"messageProvider", 5}}}},
       "会话启动，来源渠道 unknown",
       ""},
      {{{"type", "session.started"}, {"data", {{"messageProvider", "feishu"}}}},
       "会话启动，来源渠道 feishu",
       ""},
      {{{"type", "prompt.submitted"}, {"data", {{"prompt", " line one \r\nline two\nline three"}}}},
       "用户消息已提交: line one",
       "用户消息已提交: line one\nprompt: line one \r\nline two\nline three"},
      {{{"type", "prompt.submitted"}, {"data", {{"prompt", long_prompt}}}},
       "用户消息已提交: " + std::string(120, 'p') + "...",
       "用户消息已提交: " + std::string(120, 'p') + "...\nprompt: " + long_prompt},
      {{{"type", "model.completed"}, {"data", {{"timedOut", true}}}},
       "模型生成超时",
       "模型生成超时"},
      {{{"type", "model.completed"}}, "模型生成完成", ""},
      {{{"type", "model.completed"}, {"data", {{"assistantTexts", {"short", "more"}}}}},
       "模型生成完成: short",
       "模型生成完成: short\nassistant: short"},
      {{{"type", "trace.artifacts"}, {"data", {{"finalStatus", "ok"}}}},
       "运行产物归档，最终状态 ok",
       ""},
      {{{"type", "session.ended"}, {"data", {{"status", "done"}}}}, "会话结束，状态 done", ""},
      {{{"type", "Session.Ended"}}, "Session.Ended", ""},
      {{{"type", ""}}, "", ""},
      {{{"type", 5}, {"data", {{"prompt", "p"}}}}, "trajectory", "trajectory\nprompt: p"},
  };
  for (const auto& [record, summary, text] : cases) {
    // Mirrors the fallback for a type that is not a string. Every case must have a "type" key, as
    // operator[] on a const Json cannot add a missing one.
    auto type = record["type"].is_string() ? record["type"].get<std::string>() : "trajectory";
    EXPECT_EQ(describe_trace_event(type, record), summary) << record.dump();
    EXPECT_EQ(trajectory_event_text(record), text.empty() ? summary : text) << record.dump();
  }
}

// A transcript read a block at a time, on several threads, gives the lines
// read one by one: lines across block ends and ending at one, CRLF, lines too
// long to read (the passing over decided where next() decides it), a last line
// without its line end.
TEST_F(ChatCommands, blocks_of_lines_hold_the_lines_read_one_by_one) {
  // Small sizes reach the same edges as the real ones.
  const LineReader::Sizes sizes{.block = 64, .max_line = 256};
  const auto block = sizes.block;
  const auto too_long = sizes.max_line;
  // 54 bytes and a line end, so the line of 'b' that follows starts at offset 55 and crosses the
  // block end at 64.
  std::string spanning(block - 10, 'a');
  // The lines of 'd' put the line end on the last byte of a block, then on the first byte of the
  // next. The line of 'k' is 317 bytes, over the limit of 256, but its line end is at offset 2 +
  // 317 = 319, the last byte of the fifth block, so it is found with that block and the line is
  // kept.
  const std::string cases[] = {
      "",
      "\n\n",
      "one\r\ntwo\r\n\r\nthree\r",
      spanning + "\n" + std::string(30, 'b') + "\r\n" + std::string(2 * block + 5, 'c') + "\nend",
      std::string(block - 1, 'd') + "\n" + "next\n",
      std::string(block, 'd') + "\n" + "next",
      "first\n" + std::string(too_long + block, 'x') + "\r\nafter\n",
      std::string(too_long + 2 * block, 'y'),
      // Longer than the limit, yet kept: its line end comes before the read
      // that would pass it over.
      "p\n" + std::string(too_long + block - 3, 'k') + "\nq\n",
  };
  for (const auto& text : cases) {
    auto file = temp.write(temp.home / "lines.txt", text);
    auto one_by_one = LineReader::open(file, sizes);
    auto in_blocks = LineReader::open(file, sizes);
    ASSERT_TRUE(one_by_one && in_blocks);
    // Lines compared by size and hash, as with real sizes they run to megabytes.
    using Shapes = std::vector<std::pair<std::size_t, std::size_t>>;
    auto add_shape = [](Shapes& shapes, std::string_view line) {
      shapes.emplace_back(line.size(), std::hash<std::string_view>{}(line));
    };
    Shapes expected;
    std::string_view line;
    // next() keeps the "\r" of a last line without its line end, which the
    // readers take for a blank as JSON does; the lines compare without it.
    while (one_by_one->next(line))
      add_shape(expected, line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    // Blocks read on threads of their own, out of order.
    const std::uint64_t blocks = text.size() / block + 2;
    // Each block has a slot of its own, so the threads write without a lock and the order in which
    // they finish does not matter.
    std::vector<Shapes> lines_of(blocks);
    // char and not bool: vector<bool> packs neighbours into one byte, and threads setting
    // different flags would race on it.
    std::vector<char> last(blocks);
    {
      // The threads are joined at the end of this scope, before their slots are read below.
      std::vector<std::jthread> readers;
      for (std::uint64_t part = 0; part < 3; ++part)
        readers.emplace_back([&, part] {
          LineReader::Block read;
          // Each thread takes every third block from the end backwards. The index is unsigned, so
          // stepping below 0 wraps to a huge value and `index < blocks` ends the loop; with 2
          // blocks the third thread starts beyond the range and reads nothing.
          for (auto index = blocks - 1 - part; index < blocks; index -= 3) {
            in_blocks->read_block_lines(index, read, 64);
            // The last argument asks for 64 bytes of room behind the lines; this measures what the
            // buffer has left after their end.
            EXPECT_GE(
                read.bytes.capacity() - (read.lines.data() + read.lines.size() - read.bytes.data()),
                64u);
            last[index] = read.last;
            for (std::string_view rest = read.lines; !rest.empty();) {
              auto piece = rest.substr(0, rest.find('\n'));
              // Within a block's lines each one ends in a line end, even the file's last line that
              // has none in the file.
              EXPECT_LT(piece.size(), rest.size()) << "a line without its line end";
              rest.remove_prefix(piece.size() + 1);
              if (piece.ends_with('\r')) piece.remove_suffix(1);
              add_shape(lines_of[index], piece);
            }
          }
        });
    }
    Shapes got;
    for (std::uint64_t index = 0; index < blocks; ++index) {
      got.insert(got.end(), lines_of[index].begin(), lines_of[index].end());
      // Blocks are put together in index order up to the first one marked last. The count includes
      // a block past the end of the text, so running out of blocks without a mark is a failure.
      if (last[index]) break;
      EXPECT_NE(index, blocks - 1) << "no block was the last";
    }
    EXPECT_EQ(got, expected) << text.size();
  }
}

// Turns over a transcript of many blocks, read and parsed a block at a time on
// several threads, come in file order: CRLF lines, a line that is not JSON and a line
// too long to read change nothing but themselves, and a text with a byte that
// is not UTF-8 reads as it does alone.
TEST_F(ChatCommands, turns_over_many_blocks_keep_file_order) {
  // Small sizes reach the same edges as the real ones.
  const TranscriptReading reading{.lines = {.block = 512, .max_line = 4096}};
  std::string text;
  const std::uint64_t turns = 6000;
  std::string filler(700, 'f');
  for (std::uint64_t i = 0; i < turns; ++i) {
    auto user = message("user", "q" + std::to_string(i), 1000 + i);
    // Inserted before the final line end, so every third user line ends in CRLF.
    if (i % 3 == 0) user.insert(user.size() - 1, "\r");
    text += user;
    // Falls between the question and the answer of turn 3000, the turn looked up by keyword at the
    // end: the broken line must neither split that turn nor shift its number.
    if (i == turns / 2) text += "{\"type\":\"message\", not json\n";
    if (i == turns / 3)
      text += std::string(reading.lines.max_line + reading.lines.block, 'z') + "\n";
    // The reply has no time, so a turn is sorted by its question's 1000 + i and the last turn
    // comes first. The filler alone is longer than a block, so each reply spans several.
    auto reply = message("assistant", "a" + std::to_string(i) + "~" + filler);
    // Put in after the line is built, as a raw byte. Turn 5998 is the second on the page of three
    // checked below, where the byte reads as U+FFFD, EF BF BD in UTF-8.
    if (i == turns - 2) reply.replace(reply.find('~'), 1, "\xFF");
    text += reply;
  }
  ASSERT_GT(text.size(), 4 * reading.lines.block);
  agent("main", {{"k", {{"sessionId", "s"}}}}, {{"s", text}});
  auto page = list_chat_transcript_turns_with({.limit = 3}, reading);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->total, turns);
  ASSERT_EQ(page->turns.size(), 3u);
  for (std::uint64_t at = 0; at < 3; ++at) {
    auto i = turns - 1 - at;
    EXPECT_EQ(page->turns[at].turn_id, "k:" + std::to_string(i));
    EXPECT_EQ(page->turns[at].user_text, "q" + std::to_string(i));
    EXPECT_EQ(page->turns[at].assistant_text,
              "a" + std::to_string(i) + (i == turns - 2 ? "\xEF\xBF\xBD" : "~") + filler);
  }
  auto middle = list_chat_transcript_turns_with({.keyword = "q3000"}, reading);
  ASSERT_TRUE(middle) << middle.error();
  ASSERT_EQ(middle->turns.size(), 1u);
  EXPECT_EQ(middle->turns[0].turn_id, "k:3000");
  EXPECT_EQ(middle->turns[0].assistant_text, "a3000~" + filler);
}

// Random and mutated transcript and trace files, the same on every run: the
// readers answer or fail with a text, never crash.
TEST_F(ChatCommands, random_session_files_never_crash_the_readers) {
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(37);
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around; hence the check for an empty
  // piece before a byte of it is picked.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Several pieces have no line end, so they run into the next one and make lines that are half
  // one record and half another.
  const std::vector<std::string> pieces = {
      message("user", "q", 5),
      message("assistant", "a"),
      trace_line("model.completed", 7, {{"assistantTexts", {"x"}}}),
      trace_line("prompt.submitted", std::nullopt, {{"prompt", 5}}),
      R"({"ts":"2025-01-01T00:00:00Z"})",
      "\xFF\xFE\r\n",
      "\n\n",
      "{",
      "\"",
      "[[[[",
      "null\n",
      R"({"type":"message","message":{"role":"user","content":[)"};
  agent("main", {{"k", {{"sessionId", "s"}, {"updatedAt", 3}}}});
  for (int round = 0; round < 80; ++round) {
    std::string text;
    for (auto count = pick(12); count > 0; --count) {
      auto piece = pieces[pick(pieces.size())];
      // Changes one byte in about a third of the pieces. `piece` is a copy, so later rounds start
      // from the unchanged ones.
      if (pick(3) == 0 && !piece.empty()) piece[pick(piece.size())] = static_cast<char>(pick(256));
      text += piece;
    }
    // The same text serves as transcript and as trace, so each reader also meets records meant for
    // the other.
    temp.write(sessions("main") / "s.jsonl", text);
    trace("main", "s", text);
    auto turns = list_chat_transcript_turns(
        {.keyword = round % 2 ? std::optional<std::string>("q") : std::nullopt});
    ASSERT_TRUE(turns) << turns.error();
    auto records = list_chat_transcript_records(
        std::nullopt, 1, round % 3 ? std::nullopt : std::optional<std::string>("a"));
    ASSERT_TRUE(records) << records.error();
    // Start and end are drawn independently, so some windows have their end before their start.
    // Whatever the files hold, all three commands must succeed here, not merely return an error.
    auto events = get_chat_session_trace_events(
        "k", pick(2) ? std::optional<std::uint64_t>(pick(10)) : std::nullopt,
        std::optional<std::uint64_t>(pick(10)));
    ASSERT_TRUE(events) << events.error();
  }
}

}  // namespace
}  // namespace qm::commands::chat
