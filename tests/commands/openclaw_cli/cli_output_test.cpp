// Reading `openclaw` output the same way for 2026.5 and later releases.
#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "commands/openclaw_cli/cli_output.h"

namespace qm::commands::cli {
namespace {

TEST(CliOutput, both_releases_phrases_are_recognised) {
  EXPECT_TRUE(says_gateway_unreachable("Error: gateway closed (1006): no close reason"));
  EXPECT_TRUE(says_gateway_unreachable("Gateway not reachable at ws://127.0.0.1:18789"));
  EXPECT_FALSE(says_gateway_unreachable("Gateway reachable"));

  EXPECT_TRUE(says_unknown_command("error: unknown command 'memory'", "memory"));
  EXPECT_TRUE(says_unknown_command("OpenClaw does not know the command \"memory\".", "memory"));
  EXPECT_FALSE(says_unknown_command("error: unknown command 'cron'", "memory"));
  EXPECT_FALSE(says_unknown_command("OpenClaw does not know the command \"memoryx\".", "memory"));
}

TEST(CliOutput, terminal_sequences_are_removed_and_other_characters_kept) {
  EXPECT_EQ(strip_ansi("\x1b[1;33mwarn\x1b[0m: 配置\r\a"), "warn: 配置\r\a");
  // An escape before anything else loses only itself; two escapes before a
  // "[" lose the whole sequence; an unfinished one runs to the end.
  EXPECT_EQ(strip_ansi("a\x1b]b\x1b\x1b[2Kc\x1b[12"), "a]bc");
}

TEST(CliOutput, the_failure_object_gives_its_message_and_is_never_an_answer) {
  const std::string object =
      R"({"ok":false,"error":{"type":"cli_error","message":"OpenClaw config is invalid"},"valid":false})";
  struct Case {
    std::string output;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {object, "OpenClaw config is invalid"},
      // Warnings before it, the error output after it (the runner's error text).
      {"Config warnings:\n- x\n" + object + "\nstack {1}", "OpenClaw config is invalid"},
      {R"({"ok":true,"result":{"message":"fine"}})", std::nullopt},
      {R"({"ok":false,"error":"text"})", std::nullopt},
      {R"({"valid":true})", std::nullopt},
      {R"(note {"a":"}"} {"ok":false,"error":{"message":"x"}})", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_object_message(c.output), c.message) << c.output;
}

TEST(CliOutput, the_first_json_object_is_found_among_warnings_and_colours) {
  struct Case {
    const char* what;
    std::string output;
    std::optional<std::string> object;
  };
  const Case cases[] = {
      {"a brace inside a string neither opens nor closes",
       "Config warnings:\n- plugins.entries.x: stale\n"
       "{\"a\":\"}\",\"b\":{\"c\":1}}\ntrailing line",
       R"({"a":"}","b":{"c":1}})"},
      {"an escaped quote before a brace is scanned to the string's real end",
       R"(note {"a":"x\"}","b":2} after)", R"({"a":"x\"}","b":2})"},
      {"colours around the document are removed first",
       "\x1b[33mwarn\x1b[0m\n\x1b[1m{\"ok\":true}\x1b[0m", R"({"ok":true})"},
      {"an unclosed brace falls to the line scan; \"[\" alone opens nothing",
       "words with { open\n[\n  {\"id\":1}\n]", "  {\"id\":1}\n]"},
      {"an array of strings with no closing line alone is no block", "[\"a\",\n\"b\"]",
       std::nullopt},
      {"the failure object of a later release is an object like any other",
       "{\"ok\":false,\"error\":{\"message\":\"Gateway not reachable at ws://127.0.0.1:1\"}}\n",
       R"({"ok":false,"error":{"message":"Gateway not reachable at ws://127.0.0.1:1"}})"},
      {"plain text", "nothing here\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(brace_span(c.output), c.object) << c.what;
  EXPECT_EQ(failure_message_of(*parse_json(*brace_span(cases[5].output))),
            "Gateway not reachable at ws://127.0.0.1:1");
}

TEST(CliOutput, error_phrases_and_result_lines_are_picked_out) {
  struct Case {
    std::string output;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"Error: the bot failed to obtain token from the server", "failed to obtain token"},
      {R"(  AxiosError: Request failed with status code 401", )",
       "Request failed with status code 401"},
      {"Request failed with status code", "Request failed with status code"},
      {"\x1b[31mRequest failed with status \x1b[0mcode 403\"}]",
       "Request failed with status code 403"},
      {"\x1b[31mE: Request failed with status code 403\x1b[0m\"}]",
       "Request failed with status code 403"},
      {"nothing to see", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_cli_error_text(c.output), c.error) << c.output;

  auto lines = output_lines(
      "Config warnings:\r\n- plugins.allow: stale id\n    at run (file.js:1)\n"
      "file:///x/dist/a.js:1\n/o/dist/run-main-abc.js\n\n  the message  \n"
      "Config warnings: and more\n");
  std::span<const std::string_view> rest(lines);
  EXPECT_EQ(first_cli_result_line(rest), "the message");
  EXPECT_EQ(first_cli_result_line(rest), "Config warnings: and more");
  EXPECT_EQ(first_cli_result_line(rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
  // No empty last line after a final line feed; one carriage return goes.
  EXPECT_EQ(output_lines("a\r\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));

  EXPECT_EQ(non_empty_trimmed(std::nullopt), std::nullopt);
  EXPECT_EQ(non_empty_trimmed(" \t\u3000"), std::nullopt);
  EXPECT_EQ(non_empty_trimmed("  a b "), "a b");
}

// Outputs of both releases as they come, through every reader at once: each
// reader answers what its name says, and two readers never disagree about
// what the same words mean.
TEST(CliOutput, every_reader_reads_the_outputs_of_both_releases) {
  const std::string gateway_96 =
      R"({"error":{"message":"Gateway not reachable at ws://127.0.0.1:1 (ECONNREFUSED).","type":"cli_error"},"ok":false})";
  struct Case {
    const char* what;
    std::string output;
    // The two JSON readers' answers, as compact JSON text.
    std::optional<std::string> whole_or_first_object;
    std::optional<std::string> first_json_value;
    std::optional<std::string> brace_span;
    std::optional<std::string> failure_message;
  };
  const std::string jobs = R"({"jobs":[{"id":"a"},{"id":"b"}]})";
  const std::string plugins = R"({"plugins":[{"enabled":true,"id":"feishu"}]})";
  const std::string first_job = R"({"id":"a"})";
  const std::string both_jobs = R"([{"id":"a"},{"id":"b"}])";
  auto dumped = [](const std::optional<Json>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return value->dump();
  };
  const Case cases[] = {
      {"pure JSON (`--json` of both releases)", jobs + "\n", jobs, jobs, jobs, std::nullopt},
      {"configuration warnings first (2026.5)",
       "Config warnings:\n- plugins.entries.x: plugin not found\n" + plugins + "\n", plugins,
       plugins, plugins, std::nullopt},
      {"a bracketed plug-in tag before the answer (2026.9)",
       "[plugins] feishu: loaded in 812ms\n" + jobs, jobs, jobs, jobs, std::nullopt},
      {"colours around a warning and the answer",
       "\x1b[33mwarn\x1b[0m\n\x1b[1m{\"ok\":true}\x1b[0m", R"({"ok":true})", R"({"ok":true})",
       R"({"ok":true})", std::nullopt},
      {"a word, then an array of objects", "jobs: " + both_jobs, first_job, both_jobs, first_job,
       std::nullopt},
      {"the failure object of 2026.9 after a warning", "Config warnings:\n" + gateway_96,
       gateway_96, gateway_96, gateway_96,
       "Gateway not reachable at ws://127.0.0.1:1 (ECONNREFUSED)."},
      {"2026.5's failure, words only",
       "GatewayTransportError: gateway closed (1006 abnormal closure (no close frame))\n"
       "Gateway target: ws://127.0.0.1:1",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"an unclosed brace in a sentence, then an array", "note { unclosed\n[1, 2]", std::nullopt,
       "[1,2]", std::nullopt, std::nullopt},
      {"an answer cut off at the limit", R"({"channels":[{"id":"feishu","probe":{"ok":)",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nesting beyond the guard", std::string(300, '[') + std::string(300, ']'), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumped(whole_or_first_object(c.output)), c.whole_or_first_object) << c.what;
    EXPECT_EQ(dumped(first_json_value(c.output)), c.first_json_value) << c.what;
    EXPECT_EQ(brace_span(c.output), c.brace_span) << c.what;
    EXPECT_EQ(failure_object_message(c.output), c.failure_message) << c.what;
  }
}

// The first value by its plain rule, one start at a time: each "{" or "[" in
// turn, read on to where its span closes; a closed span that is no JSON is
// passed over whole.
std::optional<Json> first_value_start_by_start(std::string_view output) {
  auto container = [](const Result<Json>& value) {
    return value && (value->is_object() || value->is_array());
  };
  if (auto whole = parse_json(trim(output)); container(whole)) return std::move(*whole);
  for (auto start = output.find_first_of("{["); start != std::string_view::npos;) {
    auto span = bracketed_text(output, start, "{[", "}]");
    if (!span) {
      start = output.find_first_of("{[", start + 1);
      continue;
    }
    if (auto parsed = parse_json(*span); container(parsed)) return std::move(*parsed);
    start = output.find_first_of("{[", start + span->size());
  }
  return std::nullopt;
}

// Reads from different starts may disagree about what is quoted (a quote that
// one read opens, another closes; a backslash that escapes in one and not in
// the other) and later agree again: every start still ends where a read from
// it alone ends.
TEST(CliOutput, the_first_json_value_is_what_each_start_read_alone_gives) {
  const std::string cases[] = {
      R"([" {"a":1})",
      R"(x"[1]" [2])",
      R"(["[\"]", {"b":[1]}])",
      R"([\"{"a":"]"}"])",
      R"("\"[1]\" {"c":2}" [3])",
      R"({"a":"[1]"} [2)",
      R"([[x] {"d":1}] [4])",
  };
  for (const auto& text : cases)
    EXPECT_EQ(first_json_value(text), first_value_start_by_start(text)) << text;

  // Short texts of the characters that steer the search, drawn at random.
  const std::string alphabet = "{}[]{}[]\"\"\\a1,:";
  std::mt19937 draw(20261217);
  for (int round = 0; round < 30000; ++round) {
    std::string text(draw() % 24, ' ');
    for (auto& c : text) c = alphabet[draw() % alphabet.size()];
    ASSERT_EQ(first_json_value(text), first_value_start_by_start(text)) << text;
  }
}

// Each unclosed bracket used to send the search to the end of the output once
// more; the test's time limit stands for the answer that never came.
TEST(CliOutput, the_first_json_value_reads_unclosed_brackets_once) {
  const std::string opened(400000, '[');
  EXPECT_EQ(first_json_value(opened), std::nullopt);
  EXPECT_EQ(first_json_value(opened + R"({"ok":true})"), Json::parse(R"({"ok":true})"));
  // Two reads that never agree on what is quoted, each with its own starts.
  std::string alternating;
  for (int i = 0; i < 200000; ++i) alternating += "[\"";
  EXPECT_EQ(first_json_value(alternating + R"({"ok":true})"),
            first_value_start_by_start(alternating.substr(0, 200) + R"({"ok":true})"));
  EXPECT_EQ(first_json_value(alternating), std::nullopt);
}

// Error texts made of another program's output quote a few KiB of it at
// most, with the marker naming what they leave out.
TEST(CliOutput, error_texts_built_from_output_quote_a_few_kib_of_it) {
  const std::string flood(1 << 20, 'e');
  std::string details = "GatewayTransportError: gateway closed\n";
  for (int i = 0; i < 20000; ++i) details += "Gateway target: ws://127.0.0.1:1\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"an Error: line", cli_failure_text("Error: " + flood)},
      {"the first payload lines", cli_failure_text(flood + "\nsecond\n")},
      {"the gateway's detail lines", cli_failure_text(details)},
      {"a failure object's message",
       failure_object_message(Json{{"ok", false}, {"error", {{"message", flood}}}}.dump())
           .value_or("")},
      {"a status line",
       extract_cli_error_text("Request failed with status code " + flood).value_or("")},
      {"a parse error that quotes its token", parse_json("[\"" + flood).error()},
  };
  for (const auto& c : cases) {
    EXPECT_LE(c.text.size(), kQuotedOutputBytes + left_out_marker(1 << 20).size()) << c.what;
    EXPECT_NE(c.text.find("字节）…"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace qm::commands::cli
