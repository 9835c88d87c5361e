/*
 * Checks how a log is cut into entries and searched for a keyword. A line that looks like a time
 * stamp or a bracketed tag starts an entry, and the lines up to the next such start belong to it.
 * Small samples pin the rules for limits, letter case, invalid bytes and size caps. At the end a
 * large generated log is searched both by search_log_entries and by a simple line-by-line version,
 * and the two results must agree.
 */
#include "commands/logs/log_search.h"

#include <random>

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/logs/log_text.h"
#include "support/temp_home.h"

namespace qm::commands::logs {
namespace {

using Entries = std::vector<std::string>;

class SearchLogEntries : public ::testing::Test {
 protected:
  // Lowers the keyword before the call, because the search compares it with lowered text; an
  // upper-case keyword passed straight in would find nothing. Each call rewrites the same file.
  EntryMatches search(const std::string& bytes, std::string_view keyword, std::size_t limit = 200) {
    auto file = home_.write(home_.root / "search.log", bytes);
    auto in = platform::ReadableFile::open(file);
    EXPECT_TRUE(in.has_value());
    return search_log_entries(*in, lower_case(keyword), limit);
  }
  test::TempHome home_;
};

TEST(LogEntryStart, time_stamps_and_bracketed_tags_start_entries_also_when_coloured) {
  // A time stamp needs the "T" form, so a date with a blank or a date alone doesn't start an
  // entry. Colour codes and outer blanks are ignored, which is why a coloured, indented stack line
  // is still a continuation.
  const std::pair<const char*, bool> cases[] = {
      {"2025-06-01T08:00:00Z start", true},
      {"  2025-06-01T08:00:00Z start  ", true},
      {"2025-06-01 08:00:00 start", false},
      {"2025-06-01", false},
      {"[2025-06-01 08:00:01] manager line", true},
      {"[gateway]: ready", true},
      {"[x] ", false},  // the blank after "]" is trimmed away
      {"[x] a", true},
      {"at Object.<anonymous> [x]", false},
      {"\x1b[90m2026-12-14T17:41:28.704+00:00\x1b[39m \x1b[36m[gateway]\x1b[39m ready", true},
      {"\x1b[36m[gateway]\x1b[39m ready", true},
      {"\x1b[31m    at stack (file.js:1:2)\x1b[39m", false},
  };
  for (const auto& [line, starts] : cases) EXPECT_EQ(starts_log_entry(line), starts) << line;
}

TEST_F(SearchLogEntries, match_returns_the_whole_entry_with_its_blank_and_indented_lines) {
  auto found = search(
      "2025-06-01T08:00:00Z start\n  at step one\n\n  at step two\n2025-06-01T08:00:05Z done\n",
      "step two");
  // The hit is in the fourth line, yet the entry comes back from its time stamp on. Inner blanks
  // and indents survive; the line feed at the end is trimmed.
  EXPECT_EQ(found.entries, Entries{"2025-06-01T08:00:00Z start\n  at step one\n\n  at step two"});
  EXPECT_EQ(found.total_matches, 1u);
}

TEST_F(SearchLogEntries, coloured_gateway_lines_each_start_an_entry) {
  std::string bytes;
  for (int i = 0; i < 5; ++i)
    bytes += "\x1b[90m2026-12-14T17:41:2" + std::to_string(i) +
             ".704+00:00\x1b[39m \x1b[36m[gateway]\x1b[39m \x1b[36mstep " + std::to_string(i) +
             "\x1b[39m\n";
  auto found = search(bytes, "step 3");
  ASSERT_EQ(found.entries.size(), 1u);
  EXPECT_NE(found.entries[0].find("step 3"), std::string::npos);
  // Without a line feed in the result the neighbouring coloured lines weren't glued on, so each
  // line was seen as a start.
  EXPECT_EQ(found.entries[0].find('\n'), std::string::npos);
}

TEST_F(SearchLogEntries, first_line_opens_an_entry_whatever_its_form) {
  auto found = search("\n\ncontinued text\n[x] a\n[x] b\n", "x");
  // Leading blank lines are dropped. "continued text" has no start mark, but with no entry open it
  // must open one or it would be lost.
  EXPECT_EQ(found.entries, (Entries{"continued text", "[x] a", "[x] b"}));
}

TEST_F(SearchLogEntries, keeps_the_last_matches_up_to_the_limit_and_counts_them_all) {
  const std::string bytes = "[1] error one\n[2] fine\n[3] Error two\n[4] ERROR three\n";
  struct Case {
    std::size_t limit;
    Entries entries;
  };
  // Three entries match whatever the limit. With limit 1 the newest is kept, and with 0 none is
  // returned while the count is still 3.
  for (const auto& c : {Case{200, {"[1] error one", "[3] Error two", "[4] ERROR three"}},
                        Case{1, {"[4] ERROR three"}}, Case{0, {}}}) {
    auto found = search(bytes, "error", c.limit);
    EXPECT_EQ(found.entries, c.entries) << c.limit;
    EXPECT_EQ(found.total_matches, 3u);
  }
}

TEST_F(SearchLogEntries, letters_beyond_ascii_match_in_either_case) {
  const std::string bytes =
      "[1] CAFÉ opened\n[2] 温度 2 \xE2\x84\xAA\n[3] plain cafe\n[4] 网关启动失败\n[5] İstanbul\n"
      "[6] ОШИБКА ΣΥΝΔΕΣΗΣ\n";
  // Lowering follows Unicode: "İ" becomes "i" plus the combining dot U+0307 (bytes CC 87), and a
  // capital sigma becomes "σ" even at the end of a word. Accents aren't folded, so "café" doesn't
  // find "plain cafe".
  const std::pair<const char*, Entries> cases[] = {
      {"café", {"[1] CAFÉ opened"}},
      {"2 k", {"[2] 温度 2 \xE2\x84\xAA"}},  // the Kelvin sign lowers to "k"
      {"启动失败", {"[4] 网关启动失败"}},
      {"i\xCC\x87stanbul", {"[5] İstanbul"}},
      {"ошибка συνδεσησ", {"[6] ОШИБКА ΣΥΝΔΕΣΗΣ"}},
  };
  for (const auto& [keyword, entries] : cases)
    EXPECT_EQ(search(bytes, keyword).entries, entries) << keyword;
}

TEST_F(SearchLogEntries, invalid_utf8_is_replaced_and_the_search_goes_on) {
  auto found = search("[1] bad \xff byte match\n[2] later match\n", "match");
  EXPECT_EQ(found.entries, (Entries{"[1] bad \xEF\xBF\xBD byte match", "[2] later match"}));
}

TEST_F(SearchLogEntries, entries_longer_than_the_read_buffer_and_spanning_reads_stay_whole) {
  std::string trace;
  // The frames add up to 748890 bytes per entry, far more than one small read. The keyword is on
  // the last frame, so a match proves that the entry was held together to its end.
  for (int i = 0; i < 40000; ++i) trace += "    at frame " + std::to_string(i) + "\n";
  std::string bytes;
  for (int i = 0; i < 3; ++i)
    bytes +=
        "2025-06-01T08:00:0" + std::to_string(i) + "Z failure " + std::to_string(i) + "\n" + trace;
  auto found = search(bytes, "FRAME 39999");
  ASSERT_EQ(found.entries.size(), 3u);
  EXPECT_EQ(found.total_matches, 3u);
  EXPECT_TRUE(found.entries[1].starts_with("2025-06-01T08:00:01Z failure 1\n    at frame 0\n"));
  EXPECT_TRUE(found.entries[1].ends_with("    at frame 39999"));
}

// A line that printed a whole file must not make an answer of its size.
TEST_F(SearchLogEntries, answers_keep_within_their_byte_caps_and_say_when_they_were_cut) {
  auto small = search("[1] match\n[2] match\n", "match");
  EXPECT_FALSE(small.cut);

  std::string bytes;
  const int entries = 10;
  for (int i = 0; i < entries; ++i)
    bytes +=
        "[" + std::to_string(i) + "] match " + std::string(kSearchEntryBytes / 5 * 6, 'x') + "\n";
  auto found = search(bytes, "match");
  EXPECT_TRUE(found.cut);
  EXPECT_EQ(found.total_matches, static_cast<std::uint64_t>(entries));
  ASSERT_FALSE(found.entries.empty());
  EXPECT_LT(found.entries.size(), static_cast<std::size_t>(entries));
  std::size_t total = 0;
  for (const auto& entry : found.entries) {
    EXPECT_LE(entry.size(), kSearchEntryBytes);
    total += entry.size();
  }
  EXPECT_LE(total, kSearchAnswerBytes);
  // The newest are the ones kept.
  EXPECT_TRUE(found.entries.back().starts_with("[" + std::to_string(entries - 1) + "] match x"));
}

// The entries as the rules define them, built line by line the plain way.
EntryMatches reference_search(const std::string& bytes, const std::string& term) {
  EntryMatches found;
  std::vector<std::string> entry;
  // Joins the collected lines, trims them and replaces invalid bytes before the comparison, so the
  // match is made on the text that is returned. An entry that is empty after trimming doesn't
  // count.
  auto close = [&] {
    std::string joined;
    for (std::size_t i = 0; i < entry.size(); ++i) joined += (i ? "\n" : "") + entry[i];
    entry.clear();
    auto text = utf8_lossy(trim(joined));
    if (!text.empty() && lower_case(text).find(term) != std::string::npos) {
      ++found.total_matches;
      found.entries.push_back(text);
    }
  };
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto feed = bytes.find('\n', start);
    auto line =
        std::string(trim_end(bytes.substr(start, feed == bytes.npos ? bytes.npos : feed - start)));
    // A last line without a line feed ends at the end of the bytes, which also ends the loop.
    start = feed == bytes.npos ? bytes.size() : feed + 1;
    if (line.empty()) {
      // A blank line inside an entry is kept as an empty line; before the first entry it is
      // ignored.
      if (!entry.empty()) entry.push_back("");
      continue;
    }
    if (!entry.empty() && starts_log_entry(line)) close();
    entry.push_back(line);
  }
  // No later start follows the last entry, so it has to be closed here.
  close();
  return found;
}

TEST_F(SearchLogEntries, finds_what_the_plain_line_by_line_rules_find) {
  const char* words[] = {"Gateway", "error", "TIMEOUT",  "İstanbul", "\xE2\x84\xAA",
                         "网关",    "ok",    "\x1b[31m", "\x1b[39m", "  ",
                         "\xff",    "Ümit",  "\r"};
  const char* starts[] = {"2026-12-14T17:41:28.704Z ",
                          "\x1b[90m2026-12-14T17:41:28Z\x1b[39m ",
                          "[gateway] ",
                          "[2026-12-14 08:00:01] ",
                          "    at ",
                          "",
                          "\t"};
  // A fixed seed gives the same log on each run, so a difference can be reproduced.
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < 1'200'000) {
    std::string line = starts[random() % std::size(starts)];
    for (auto count = random() % 12; count > 0; --count) line += words[random() % std::size(words)];
    bytes += line + (random() % 50 == 0 ? "\n\n" : "\n");
  }
  // "ok\nok" can match only across two lines of one entry, and U+FFFD only where an invalid byte
  // was replaced.
  for (const auto* keyword : {"gateway", "ERRORtimeout", "i\xCC\x87stanbul", "k", "网关ok", "üMIT",
                              "ok\nok", "\xEF\xBF\xBD"}) {
    auto term = lower_case(keyword);
    auto expected = reference_search(bytes, term);
    // Guards against a keyword that occurs nowhere, for which two empty results would agree and
    // prove nothing.
    EXPECT_GT(expected.total_matches, 0u) << keyword;
    // The limit is larger than the number of entries such a log can hold, so both sides list all
    // matches.
    auto found = search(bytes, keyword, 1'000'000);
    EXPECT_EQ(found.total_matches, expected.total_matches) << keyword;
    EXPECT_TRUE(found.entries == expected.entries) << keyword;
  }
}

}  // namespace
}  // namespace qm::commands::logs
