// Transcript lines as messages, RFC 3339 times, and a bounded random-input run
// that holds the line scanner to the document reader it stands in for.
#include "commands/chat/transcript_line.h"

#include <random>

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/chat/rfc3339_time.h"

namespace qm::commands::chat {
namespace {

// The rule for a line, as written, over a parsed document: what the scanner
// must agree with on every input.
void reference_content(const Json& start, std::vector<std::string>& texts, int depth) {
  // A pointer is followed through `text` and `content` in the loop, so only arrays and plain
  // objects recurse; either way the step costs one level.
  const Json* value = &start;
  // Levels 0 to 6 are read and a value at level 7 is dropped. A string inside six arrays arrives
  // with depth 6 and is kept; inside seven arrays it arrives with depth 7 and adds nothing.
  while (depth != 7) {
    ++depth;
    if (value->is_string()) {
      auto text = trim(value->get_ref<const std::string&>());
      if (!text.empty()) texts.emplace_back(text);
      return;
    }
    if (value->is_array()) {
      for (const auto& element : *value) reference_content(element, texts, depth);
      return;
    }
    if (!value->is_object()) return;
    // `text` wins over `content` by being present, whatever its type: `{"text":5,"content":"c"}`
    // moves on to 5, which is no string, array or object, and yields nothing.
    if (auto text = value->find("text"); text != value->end()) {
      value = &*text;
      continue;
    }
    if (auto content = value->find("content"); content != value->end()) {
      value = &*content;
      continue;
    }
    // With neither key, the member values are read in the document's key order, not the order in
    // the line, so `b` written before `a` still comes second. Keys themselves are not collected.
    for (const auto& [key, member] : value->items()) reference_content(member, texts, depth);
    return;
  }
}

std::optional<TranscriptMessage> reference_message(std::string_view line) {
  // Bad bytes are replaced before parsing, so a stray 0xFF inside a string becomes U+FFFD instead
  // of costing the whole line.
  auto parsed = parse_json(utf8_lossy(line));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& record = *parsed;
  auto type = record.find("type");
  if (type == record.end() || *type != "message") return std::nullopt;
  auto message = record.find("message");
  if (message == record.end() || !message->is_object()) return std::nullopt;
  auto role = message->find("role");
  if (role == message->end() || !role->is_string()) return std::nullopt;
  auto role_text = trim(role->get_ref<const std::string&>());
  if (role_text.empty()) return std::nullopt;
  std::vector<std::string> texts;
  if (auto content = message->find("content"); content != message->end())
    reference_content(*content, texts, 0);
  std::string joined;
  // The collected texts are already trimmed and non-empty, so the joined text is empty only when
  // nothing was collected, and then there is no message.
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
  auto text = trim(joined);
  if (text.empty()) return std::nullopt;
  // A missing or unreadable time does not reject the message; it only leaves `timestamp_ms` empty.
  auto timestamp = record.find("timestamp");
  return TranscriptMessage{
      .role = std::string(role_text),
      .text = std::string(text),
      .timestamp_ms = json_time_ms(timestamp == record.end() ? nullptr : &*timestamp)};
}

// Flattens a result to one string, so a single comparison covers role, text and time and a failure
// prints all three; `-` stands for no time.
std::string describe(const std::optional<TranscriptMessage>& message) {
  if (!message) return "none";
  return message->role + "|" + message->text + "|" +
         (message->timestamp_ms ? std::to_string(*message->timestamp_ms) : "-");
}

// Both arguments are pasted in as raw JSON, so a string must bring its own quotes. The default
// timestamp is the number 1, hence the `|1` at the end of many expected values.
std::string line_with(std::string_view content, std::string_view timestamp = "1") {
  return R"({"type":"message","timestamp":)" + std::string(timestamp) +
         R"(,"message":{"role":"user","content":)" + std::string(content) + "}}";
}

TEST(TranscriptLine, messages_are_read_by_the_content_rules) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // Some rows differ only in what they reject. A lone surrogate or 1e400 refuses the whole line,
  // even in the unused member `n`, while 1e-400 passes. A time that is negative, fractional or too
  // large for 64 bits loses only the time. Of duplicate keys the last counts, so a second
  // `message` of 5 leaves no message.
  std::vector<Case> cases = {
      {line_with(R"([{"type":"text","text":"hi"},{"type":"image","url":"u"}])"),
       "user|hi\nimage\nu|1"},
      {line_with(R"([[[[[["six"]]]]]])"), "user|six|1"},
      {line_with(R"([[[[[[["seven"]]]]]]])"), "none"},
      {line_with(R"({"text":5,"content":"c"})"), "none"},
      {line_with(R"({"content":{"text":"inner"}})"), "user|inner|1"},
      {line_with(R"({"b":"second","a":"first","a":"again"})"), "user|again\nsecond|1"},
      {line_with(R"("  padded  ")"), "user|padded|1"},
      {line_with(R"([1,true,null,"x"])"), "user|x|1"},
      {line_with(R"("\u00e9\ud83d\ude00 \"q\"\n")"), "user|\xC3\xA9\xF0\x9F\x98\x80 \"q\"|1"},
      {line_with(R"("x")", R"("2025-01-01T00:00:00Z")"), "user|x|1735689600000"},
      {line_with(R"("x")", R"("1969-12-31T23:59:59Z")"), "user|x|-"},
      {line_with(R"("x")", "1735689600000.5"), "user|x|-"},
      {line_with(R"("x")", "-5"), "user|x|-"},
      {line_with(R"("x")", "99999999999999999999999"), "user|x|-"},
      {R"({"type":"message","message":{"role":"  assistant  ","content":"a"}})", "assistant|a|-"},
      {R"({"type":"message","message":{"role":"  ","content":"a"}})", "none"},
      {R"({"type":"message","message":{"role":"user"}})", "none"},
      {R"({"type":"tool","message":{"role":"user","content":"a"}})", "none"},
      {R"({"type":"message","message":"text"})", "none"},
      {R"({"type":"message","message":{"role":"user","content":"a"},"message":5})", "none"},
      {R"({"type":"message","message":{"role":"user","content":"a"},})", "none"},
      {R"({"type":"message","message":{"role":"user","content":"a"}} x)", "none"},
      {"\xEF\xBB\xBF"
       R"( {"type":"message","message":{"role":"user","content":"bom"}} )",
       "user|bom|-"},
      {R"({"type":"message","message":{"role":"user","content":"bad )"
       "\xFF"
       R"( byte"}})",
       "user|bad \xEF\xBF\xBD byte|-"},
      {R"({"type":"message","message":{"role":"user","content":"\ud800"}})", "none"},
      {R"({"type":"message","message":{"role":"user","content":"a","n":1e400}})", "none"},
      {R"({"type":"message","message":{"role":"user","content":"a","n":1e-400}})", "user|a|-"},
      {"not json", "none"},
      {"", "none"},
  };
  // Blanks past a megabyte give the line to the scanner instead of simdjson:
  // both readers follow the one rule.
  const std::string past_simdjson(std::size_t{1} << 20, ' ');
  // JSON allows blanks after a value, so the padded line must give the same result as the short
  // one.
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(describe(parse_transcript_message(line)), expected) << line;
    EXPECT_EQ(describe(parse_transcript_message(line + past_simdjson)), expected)
        << "scanner: " << line;
    // The reference is held to the same table, so the random run below compares against a reader
    // that has itself been checked.
    EXPECT_EQ(describe(reference_message(line)), expected) << "reference: " << line;
  }
}

TEST(TranscriptLine, rfc3339_times_are_read_with_their_offsets) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> expected;
  };
  // The offset is subtracted to reach UTC: 08:00+08:00 and 19:30-04:30 on the day before are both
  // midnight on 2025-01-01. Fractions are cut to milliseconds, not rounded, so .1239 gives 123 and
  // .5 gives 500. Second 60 counts on into the next minute, and a time before 1970 after the
  // offset is applied has no value.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-01T00:00:00Z", 1735689600000},
      {"2025-01-01T08:00:00+08:00", 1735689600000},
      {"2024-12-31T19:30:00-04:30", 1735689600000},
      {"2025-01-01t00:00:00.1239z", 1735689600123},
      {"2025-01-01T00:00:00.5Z", 1735689600500},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2016-12-31T23:59:60Z", 1483228800000},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"1970-01-01T00:59:59+01:00", std::nullopt},
      {"2025-01-01 00:00:00Z", std::nullopt},
      {"2025-01-01T00:00:00", std::nullopt},
      {"2025-01-01T00:00:00.Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-01-01T24:00:00Z", std::nullopt},
      {"2025-01-01T00:00:00+0800", std::nullopt},
      {"2025-01-01T00:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_rfc3339_ms(text), expected) << text;
}

// Twenty thousand random and mutated lines, the same on every run: the scanner
// never crashes and gives what the document reader gives, also for a line read
// where it lies in a larger buffer.
TEST(TranscriptLine, random_lines_read_as_the_document_reader_reads_them) {
  // The fixed seed makes a failure repeatable, but how `uniform_int_distribution` maps the numbers
  // is left to the standard library, so another one may produce other lines. An added or removed
  // `pick` changes the lines that follow it.
  std::mt19937 random(20261215);
  // The seeds differ in shape so that small edits land on different paths. The third gives no
  // message as it stands, because its null `text` hides `content`; an edit that damages the `text`
  // key lets "deep" through.
  const std::vector<std::string> seeds = {
      line_with(
          R"([{"type":"text","text":"hi \u00e9"},{"type":"image","url":"u","alt":["a",{"k":"v"}]}])",
          R"("2025-03-04T05:06:07.089+02:00")"),
      R"({"type":"message","id":"m1","message":{"role":"assistant","content":[{"type":"toolCall","name":"read","arguments":{"path":"/x","n":-1.5e3}}],"usage":{"input":1}},"timestamp":17}  )",
      R"({"type":"message","message":{"role":"user","content":{"content":[[["deep"]]],"text":null}}})",
      R"({"type":"session","version":3,"cwd":"C:\\x","list":[true,false,null,0,-0,1E+2]})",
      "[1,2,3]",
      R"("just a string")",
  };
  // Mostly characters that mean something in JSON, its escapes, numbers and the known keys. The
  // high bytes are picked singly, so they often form broken UTF-8.
  const std::string alphabet =
      "{}[]:,\"\\ tu0eE.-+19abfnrmessagetypecontentrole\xC3\xA9\xFF\x80\t\n\r";
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 wraps around to the largest value.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // One round in three builds 0 to 79 bytes from nothing; the others make one to four edits to a
    // seed, which stays close enough to valid JSON to get past the first bytes.
    if (round % 3 == 0) {
      auto length = pick(80);
      for (std::size_t i = 0; i < length; ++i) line += alphabet[pick(alphabet.size())];
    } else {
      line = seeds[pick(seeds.size())];
      auto edits = 1 + pick(4);
      for (std::size_t e = 0; e < edits && !line.empty(); ++e) {
        auto at = pick(line.size());
        switch (pick(4)) {
          case 0:
            line.erase(at, 1);
            break;
          case 1:
            line.insert(at, 1, alphabet[pick(alphabet.size())]);
            break;
          case 2:
            line[at] = alphabet[pick(alphabet.size())];
            break;
          default:
            // Copies up to 11 bytes of the line to another place in it, which can repeat keys,
            // quotes or brackets; `substr` stops at the line's end.
            line.insert(at, line.substr(pick(line.size()), pick(12)));
        }
      }
    }
    ASSERT_EQ(describe(parse_transcript_message(line)), describe(reference_message(line))) << line;
    // Read in place, the line is not completed by the bytes that follow it,
    // and its text goes after the texts already in the buffer.
    auto followed = line + R"("}]}}]}")" + seeds[pick(seeds.size())] + std::string(64, ' ');
    // 0, 40 or 80 bytes, so both an empty and a filled buffer are tried.
    const std::string before(pick(3) * 40, 's');
    auto texts = before;
    auto in_place =
        parse_padded_transcript_message(std::string_view(followed).substr(0, line.size()), texts);
    ASSERT_TRUE(texts.starts_with(before));
    // On success the text is appended to `texts` and the message's own field stays empty. It is
    // moved into that field here so that `describe` can compare it.
    if (in_place) {
      ASSERT_TRUE(in_place->text.empty());
      in_place->text = texts.substr(before.size());
    } else {
      // A refused line must take back any text it had already appended, or it would run into the
      // next message's text.
      ASSERT_EQ(texts, before);
    }
    ASSERT_EQ(describe(in_place), describe(reference_message(line))) << line;
  }
}

}  // namespace
}  // namespace qm::commands::chat
