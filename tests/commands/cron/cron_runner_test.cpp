// Reading what `openclaw cron …` printed: its JSON, else an error text a
// person can act on, for both releases' outputs and exit codes.
#include "commands/cron/cron_runner.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"

#include <gtest/gtest.h>

namespace qm::commands::cron {
namespace {

// Held as a std::string so that the expected texts below can be joined to it with +.
const std::string kSentence(cli::kLocalGatewayUnreachable);

// Stands in for a finished process; by default it succeeded and wrote nothing to its error output.
cli::CliRun run(std::string out, std::string err = "", int exit_code = 0) {
  return {.exit_code = exit_code, .out = std::move(out), .err = std::move(err)};
}

TEST(CronOutput, the_json_value_is_found_in_the_output_and_answered) {
  struct Case {
    const char* what;
    cli::CliRun output;
    Json answer;
  };
  // The value has to be located inside other text. Braces within strings must not count, or
  // "x}\"y" would end the object early, and an opening brace that never closes must not stop the
  // search from reaching the later [1, 2]. The array case starts at "[", so its first inner object
  // is not mistaken for the answer. Exit code 1 alone is no failure when the object says ok.
  const Case cases[] = {
      {"pure JSON, a warning on the error output",
       run("{\n  \"jobs\": []\n}\n", "No --agent specified"), Json{{"jobs", Json::array()}}},
      {"a coloured warning line before a pretty object whose strings hold } and \\\"",
       run("\x1b[33mwarn\x1b[0m\n{\n \"a\": \"x}\\\"y\",\n \"b\": {\"c\": 1}\n}\ntrailing"),
       Json{{"a", "x}\"y"}, {"b", {{"c", 1}}}}},
      {"an array of two objects on one line after a word is the array",
       run("jobs: [{\"id\":\"a\"},{\"id\":\"b\"}]"),
       Json::array({Json{{"id", "a"}}, Json{{"id", "b"}}})},
      {"an unclosed brace in a sentence, then an array", run("note { unclosed\n[1, 2]"),
       Json::array({1, 2})},
      {"exit code 1 with an object that says ok: a job that is not due",
       run("{\"ok\":true,\"ran\":false,\"reason\":\"not-due\"}", "", 1),
       Json{{"ok", true}, {"ran", false}, {"reason", "not-due"}}},
  };
  for (const auto& c : cases) {
    auto answer = read_cron_output(c.output);
    ASSERT_TRUE(answer.has_value()) << c.what << ": " << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.what;
  }
}

TEST(CronOutput, output_without_an_answer_fails_with_a_short_readable_text) {
  const std::string gateway_57 =
      "GatewayTransportError: gateway closed (1006 abnormal closure (no close frame)): no close "
      "reason\nGateway target: ws://127.0.0.1:1\nSource: local loopback\nConfig: /h/openclaw.json\n"
      "Bind: loopback\n\nPossible causes:\n- Gateway not yet ready\n";
  // In this raw literal each \n is a JSON escape of two characters; it becomes a line break only
  // once the object is parsed, and then the detail lines can be told apart.
  const std::string gateway_96 =
      R"({"ok":false,"error":{"type":"cli_error","message":"Gateway not reachable at ws://127.0.0.1:1 (ECONNREFUSED).\nStart it with `openclaw gateway run`.\nGateway target: ws://127.0.0.1:1\nSource: local loopback\nConfig: /h/openclaw.json\nBind: loopback"}})";
  // The part both gateway texts share: of their many lines only these four are kept after the
  // sentence, so the list of possible causes and the start hint are dropped.
  const std::string gateway_details =
      "Gateway target: ws://127.0.0.1:1\nSource: local loopback\nConfig: /h/openclaw.json\n"
      "Bind: loopback";
  struct Case {
    const char* what;
    cli::CliRun output;
    std::string error;
  };
  // A gateway failure is recognised even with exit code 0, and keeps its Error: line but not
  // "plain". A literal backslash-n ends a line just as a real one does, so "first\nsecond" gives
  // only "Error: first". Warning headings, their dashed items and "$" lines are skipped before the
  // four-line limit is counted. A failed run without a known shape gives both outputs, joined by a
  // line break.
  const Case cases[] = {
      {"the gateway closed (2026.5, exit code 1)", run("", gateway_57, 1),
       kSentence + "\n" + gateway_details},
      {"the gateway not reachable (2026.9, a failure object and exit code 1)",
       run(gateway_96, "Gateway not reachable at ws://127.0.0.1:1", 1),
       kSentence + "\n" + gateway_details},
      {"gateway closed among warnings and plain lines of a successful run",
       run("Error: gateway closed (1006)\nGateway target: ws://x\nConfig warnings:\nplain\n"
           "Bind: loopback"),
       kSentence + "\nError: gateway closed (1006)\nGateway target: ws://x\nBind: loopback"},
      {"an Error: line holding a literal backslash-n", run("Error: first\\nsecond"),
       "Error: first"},
      {"passed-over lines and five plain lines give the first four",
       run("Config warnings:\n- plugins.entries.x: y\n$ openclaw\none\ntwo\nthree\nfour\nfive"),
       "one\ntwo\nthree\nfour"},
      {"empty output of a successful run", run(""), ""},
      {"braces around words that are not JSON", run("{not json}"), "解析 openclaw 输出失败: "},
      {"the failure object of 2026.9 gives its message",
       run(R"({"ok":false,"error":{"message":"Automation not found: x."}})", "", 1),
       "Automation not found: x."},
      {"any other failure keeps the runner's text", run("out", "error: unknown option '--json'", 1),
       "out\nerror: unknown option '--json'"},
  };
  for (const auto& c : cases) {
    auto answer = read_cron_output(c.output);
    ASSERT_FALSE(answer.has_value()) << c.what << ": " << answer->dump();
    // The parser's own message follows this prefix, so only the start is compared. The case is
    // picked by its description, so rewording that text in the table would switch it to the exact
    // comparison.
    if (std::string_view(c.what) == "braces around words that are not JSON")
      EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    else
      EXPECT_EQ(answer.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace qm::commands::cron
