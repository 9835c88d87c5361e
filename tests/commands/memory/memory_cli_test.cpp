// The memory commands that run `openclaw memory ...`: the argument vectors
// they build, and how they read what each release prints.
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/memory/memory_cli.h"
#include "support/openclaw_answers.h"
#include "support/temp_home.h"

namespace qm::commands::memory {
namespace {

// Runs the memory commands against a fake `openclaw` and checks both directions: which arguments
// reach the program, and what its stdout, stderr and exit code become. A test gives the fake a
// scenario of rules, calls a command, then compares the typed answer or error text, and where
// arguments matter the recorded vectors. Scenario, config file and call record all live in the
// fixture's temporary home, so they outlast a single call within a test. A loop that counts calls
// therefore has to delete the record first, and a scenario must be set before the command it
// answers.
class MemoryCli : public ::testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }

  // The fake answers every `memory` call with this rule.
  void answer_memory(Json rule) {
    // The rule names just the first argument and still answers calls that carry more, so one rule
    // covers status, search, promote and index alike. `rule` is a copy, so adding the key leaves
    // the caller's object alone.
    rule["args"] = {"memory"};
    temp.use_scenario({{"rules", {rule}}});
  }

  // The argument vectors of the `memory` calls, in order.
  std::vector<std::vector<std::string>> memory_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& record : temp.records()) {
      auto argv = record["argv"].get<std::vector<std::string>>();
      // The emptiness test must come first, since `front()` on an empty vector is undefined. A
      // recorded call with no arguments is passed over, as is one whose first argument is another
      // word.
      if (!argv.empty() && argv.front() == "memory") calls.push_back(std::move(argv));
    }
    return calls;
  }

  test::TempHome temp;
};

using Argv = std::vector<std::string>;

TEST_F(MemoryCli, each_command_runs_its_argument_vector) {
  struct Case {
    const char* name;
    std::function<Status()> run;
    Argv argv;
  };
  // The commands return different result types. This folds them into one `Status`, keeping the
  // error and dropping the value, so that they fit one table.
  auto ran = [](auto result) { return result ? ok() : fail(result.error()); };
  const Case cases[] = {
      {"status without arguments",
       [&] { return ran(get_memory_status({})); },
       {"memory", "status", "--json", "--deep"}},
      {"status shallow, indexing and fixing, blank agent",
       [&] {
         // The two blanks trim to an empty agent id, which leaves out `--agent` altogether instead
         // of passing an empty value.
         return ran(
             get_memory_status({.agent_id = "  ", .deep = false, .auto_index = true, .fix = true}));
       },
       {"memory", "status", "--json", "--index", "--fix"}},
      {"search with a trimmed query and agent, no count 0, a fractional score",
       [&] {
         // Trimming removes the outer spaces but keeps the leading dash, and `-rm notes` travels
         // as the value after `--query`. A count of 0 means no `--max-results` at all, not a
         // request for zero results.
         return ran(search_memory(
             {.query = "  -rm notes ", .agent_id = " ops ", .max_results = 0, .min_score = 0.35}));
       },
       {"memory", "search", "--query", "-rm notes", "--json", "--agent", "ops", "--min-score",
        "0.35"}},
      {"search with a count and a whole score",
       [&] { return ran(search_memory({.query = "x", .max_results = 5, .min_score = 1.0})); },
       {"memory", "search", "--query", "x", "--json", "--max-results", "5", "--min-score", "1"}},
      {"promote applying with a limit",
       [&] { return ran(promote_memory({.apply = true, .limit = 8})); },
       {"memory", "promote", "--json", "--apply", "--limit", "8"}},
      {"promote previewing everything for an agent",
       [&] {
         // A limit of 0 leaves out `--limit`. The small score must arrive in plain decimals, where
         // the usual shortest formatting would write 1e-06.
         return ran(promote_memory(
             {.agent_id = "main", .limit = 0, .min_score = 0.000001, .include_promoted = true}));
       },
       {"memory", "promote", "--json", "--include-promoted", "--agent", "main", "--min-score",
        "0.000001"}},
      // The page cuts long selectors with "..."; OpenClaw matches by substring.
      {"explain a cut selector that starts with a dash",
       [&] {
         // The outer space and the trailing dots are cut, leaving `-rf memory/2025-01`. The `--`
         // before it ends the options, so a selector that starts with a dash is taken as an
         // operand.
         return ran(explain_memory_promotion(
             {.selector = " -rf memory/2025-01...", .agent_id = "main", .include_promoted = true}));
       },
       {"memory", "promote-explain", "--json", "--include-promoted", "--agent", "main", "--",
        "-rf memory/2025-01"}},
      {"index forced for an agent",
       [&] { return ran(index_memory("ops", true)); },
       {"memory", "index", "--force", "--agent", "ops"}},
      {"index plain",
       [&] { return ran(index_memory(std::nullopt, std::nullopt)); },
       {"memory", "index"}},
  };
  for (const auto& c : cases) {
    // An empty JSON object is enough for the commands that parse their output, because this test
    // looks only at the arguments.
    answer_memory({{"stdout", "{}"}});
    // Without this, the calls of the earlier cases would still be in the record and the one-vector
    // comparison below would fail from the second case on.
    std::filesystem::remove(temp.records_path());
    auto status = c.run();
    EXPECT_TRUE(status) << c.name << ": " << status.error();
    // The whole list is compared, so an additional call, such as a second status without `--deep`,
    // fails the case as well.
    EXPECT_EQ(memory_calls(), std::vector<Argv>{c.argv}) << c.name;
  }
}

TEST_F(MemoryCli, a_blank_query_or_selector_is_refused_before_anything_runs) {
  // The fake is ready to answer successfully, so a command that did run would leave a record and
  // be caught by the last check.
  answer_memory({{"stdout", "{}"}});
  EXPECT_EQ(search_memory({.query = " \t "}).error(), "搜索内容不能为空");
  EXPECT_EQ(explain_memory_promotion({.selector = "  "}).error(), "候选选择器不能为空");
  // Here the selector becomes empty only after the dots are cut, so the blank check has to come
  // after the cutting. An empty text is a substring of every string and would select nothing in
  // particular.
  EXPECT_EQ(explain_memory_promotion({.selector = " ... "}).error(), "候选选择器不能为空");
  EXPECT_TRUE(memory_calls().empty());
}

// Both gateway cases expect this sentence. The 2026.5 case adds the telling lines of stderr after
// it, the 2026.9 case ends with a bare newline.
constexpr std::string_view kGatewaySentence =
    "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";
// One advice for two forms of the same failure: the plain stderr line of 2026.5 and the failure
// object of 2026.9. The index test expects it too.
constexpr std::string_view kUnknownCommandAdvice =
    "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 "
    "`memory` 插件标识。";

// The cases also fix which reading wins when several fit. The allow-list goes before the slot, an
// unknown command before a closed gateway, and the disabled notice on stderr before an empty list
// or a status object on stdout. Without that notice, an empty list is a valid answer.
TEST_F(MemoryCli, the_runner_answers_the_json_and_words_the_known_failures) {
  struct Case {
    const char* name;
    const char* out;
    const char* err;
    int exit;
    Json answer;        // null: an error is expected
    std::string error;  // the expected error text
  };
  // Of the three stderr lines in that case, the `Error:` and `Gateway target:` lines are kept in
  // their order and `plain line` between them is dropped.
  const std::string gateway_with_details = std::string(kGatewaySentence) +
                                           "\nError: gateway closed (1006)\n"
                                           "Gateway target: ws://127.0.0.1:18789";
  // The first case holds brackets in its colour codes and in `[plugins]`, so the first bracket
  // found is not the start of the JSON. In the second, the brace inside the string must not close
  // the object, and `tail` after it is ignored. In the `Error line` case, `\\n` is a backslash and
  // an n, not a line break, and the expected text stops before it. The last case drops the echoed
  // `$` line and then keeps four of five lines.
  const Case cases[] = {
      {"a status array after a warning line",
       "\x1b[33m[plugins] memory-core "
       "loaded\x1b[0m\n[{\"agentId\":\"main\"},{\"agentId\":\"ops\"}]",
       "", 0, Json::parse(R"([{"agentId":"main"},{"agentId":"ops"}])"), ""},
      {"an object whose string holds a brace", "Config warnings:\n{\"a\":\"}\",\"b\":[1]}\ntail",
       "", 0, Json::parse(R"({"a":"}","b":[1]})"), ""},
      {"search off, told on the error output only", "", "Memory search disabled.\n", 0, nullptr,
       "Memory search disabled."},
      {"search off, answered as a status object", R"({"agentId":"main","status":"disabled"})",
       "Memory search disabled.", 0, nullptr, "Memory search disabled."},
      {"search off, answered as an empty status list", "[]", "Memory search disabled.", 0, nullptr,
       "Memory search disabled."},
      {"no agent at all", "[]", "", 0, Json::array(), ""},
      {"the allow-list shuts memory out (also naming the slot)", "",
       "plugins.allow excludes \"memory\"; plugins.slots.memory is \"none\"", 0, nullptr,
       "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。"},
      {"the slot is none", "", "plugins.slots.memory = \"none\"", 0, nullptr,
       "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。"},
      {"2026.5 unknown command, also naming a closed gateway, exit 1", "",
       "error: unknown command 'memory'\ngateway closed", 1, nullptr,
       std::string(kUnknownCommandAdvice)},
      {"2026.9 unknown command as a failure object, exit 1",
       R"({"ok":false,"error":{"message":"OpenClaw does not know the command \"memory\"."}})", "",
       1, nullptr, std::string(kUnknownCommandAdvice)},
      {"2026.5 gateway closed, exit 1", "",
       "Error: gateway closed (1006)\nplain line\nGateway target: ws://127.0.0.1:18789", 1, nullptr,
       gateway_with_details},
      {"2026.9 gateway not reachable, exit 0", "Gateway not reachable at ws://127.0.0.1:18789", "",
       0, nullptr, std::string(kGatewaySentence) + "\n"},
      {"a failure object of another kind", R"({"ok":false,"error":{"message":"boom"}})",
       "[openclaw] The CLI command failed.", 1, nullptr, "boom"},
      {"another failure keeps the runner's words", "partial", "something broke", 2, nullptr,
       "partial\nsomething broke"},
      {"no JSON: the first Error line", "Config warnings:\n- plugins.entries.x: y\nhello",
       "Error: bad thing\\nmore", 0, nullptr, "Error: bad thing"},
      {"no JSON: the first four payload lines", "$ openclaw memory\none\ntwo\nthree\nfour\nfive",
       "", 0, nullptr, "one\ntwo\nthree\nfour"},
  };
  for (const auto& c : cases) {
    answer_memory({{"stdout", c.out}, {"stderr", c.err}, {"exit", c.exit}});
    // The same search call serves all cases, even those that print a status, because the printed
    // text and exit code alone decide the outcome. Exit 0 does not settle it: several cases exit
    // with 0 and still expect an error.
    auto answer =
        run_memory_cli({"memory", "search", "--query", "x", "--json"}, std::chrono::seconds(25));
    // A null `answer` marks an expected error. The case without agents uses `Json::array()`, which
    // is empty but not null, and so takes the success branch.
    if (c.answer.is_null()) {
      // The streamed part is evaluated only when the assertion fails, which is when `answer` holds
      // a value to print. The success branch does the same with `error()`.
      ASSERT_FALSE(answer) << c.name << ": " << *answer;
      EXPECT_EQ(answer.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, c.answer) << c.name;
    }
  }
}

// 2026.9 without an embedding key fails the deep status; the plain one answers.
TEST_F(MemoryCli, a_failed_deep_status_is_asked_once_more_without_deep) {
  // The deep call fits both rules, so the more specific one is listed first. The plain call lacks
  // `--deep` and fits the second alone.
  temp.use_scenario(
      {{"rules",
        {{{"args", {"memory", "status", "--json", "--deep"}},
          {"stdout",
           R"({"ok":false,"error":{"message":"No API key found for provider \"openai\"."}})"},
          {"exit", 1}},
         {{"args", {"memory", "status"}}, {"stdout", R"([{"agentId":"main"}])"}}}}});
  auto status = get_memory_status({.agent_id = "main"});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(Json(*status), Json::parse(R"([{"agentId":"main"}])"));
  // The second call repeats the first with only `--deep` removed. The agent must survive, or the
  // retry would ask about something else.
  EXPECT_EQ(memory_calls(),
            (std::vector<Argv>{{"memory", "status", "--json", "--deep", "--agent", "main"},
                               {"memory", "status", "--json", "--agent", "main"}}));

  // Asked without --deep, a failure is the answer.
  std::filesystem::remove(temp.records_path());
  answer_memory({{"stdout", R"({"ok":false,"error":{"message":"broken"}})"}, {"exit", 1}});
  EXPECT_EQ(get_memory_status({.deep = false}).error(), "broken");
  // The record was deleted above, so this counts the shallow call alone: one entry means no retry.
  EXPECT_EQ(memory_calls().size(), 1u);
}

TEST_F(MemoryCli, the_index_message_is_the_distinct_lines_or_advice_for_disabled_search) {
  // The advice used when search is disabled but the configuration offers no narrower reason, as in
  // the case where a provider key is present.
  constexpr std::string_view kGeneral =
      "Memory 搜索当前已禁用。请先检查 `openclaw memory status`，确认 `memorySearch.enabled` "
      "已开启，并补齐可用的 memory provider / API Key。";
  struct Case {
    const char* name;
    const char* out;
    const char* err;
    const char* config;
    std::string message;
  };
  // Warnings are stripped first, and if nothing remains a fixed completion text is used. The `\r`
  // is trimmed before lines are compared, so three prints of one line give one. The advice
  // replaces the output only when the disabled notice is the sole line. For ` zai/glm-4.6 ` the
  // model is trimmed, `zai` before the slash picks the provider, and its blank key counts as
  // missing.
  const Case cases[] = {
      {"only warnings", "Config warnings:\n- plugins.entries.a: gone\n", "", "{}",
       "命令执行完成。"},
      {"a line three times", "Indexed 3 files.\nIndexed 3 files.\r\nIndexed 3 files.", "", "{}",
       "Indexed 3 files."},
      {"disabled by the 2026.5 switch", "", "Memory search disabled.",
       R"({"agents":{"defaults":{"memorySearch":{"enabled":false}}}})",
       "Memory 搜索当前已禁用：`agents.defaults.memorySearch.enabled` 现在是 `false`。"
       "这和聊天主模型、服务是否启动是两回事；请先把 Memory Search 开关打开，再重建索引。"},
      {"disabled by the 2026.9 switch", "Memory search disabled.", "",
       R"({"memory":{"search":{"enabled":false}}})",
       "Memory 搜索当前已禁用：`memory.search.enabled` 现在是 `false`。"
       "这和聊天主模型、服务是否启动是两回事；请先把 Memory Search 开关打开，再重建索引。"},
      {"the primary model's provider has no key", "Memory search disabled.", "",
       R"({"agents":{"defaults":{"model":{"primary":" zai/glm-4.6 "}}},
           "models":{"providers":{"zai":{"apiKey":"  "}}}})",
       "Memory 搜索当前仍不可用：默认主模型是 `zai/glm-4.6`，但 `models.providers.zai.apiKey` "
       "为空。若你不是走独立 env / secret 注入，请先补齐这个 provider 的 API Key。"},
      {"a key is there", "Memory search disabled.", "",
       R"({"agents":{"defaults":{"model":{"primary":"zai/glm-4.6"}}},
           "models":{"providers":{"zai":{"apiKey":"k"}}}})",
       std::string(kGeneral)},
      {"disabled and one more line", "Memory search disabled.\nSee docs.", "", "{}",
       "Memory search disabled.\nSee docs."},
  };
  for (const auto& c : cases) {
    // The advice is drawn from this file, so it has to be in place before the command runs.
    temp.write(temp.config_path(), c.config);
    answer_memory({{"stdout", c.out}, {"stderr", c.err}});
    auto answer = index_memory(std::nullopt, std::nullopt);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_FALSE(answer->force) << c.name;
    EXPECT_EQ(answer->message, c.message) << c.name;
  }

  // Each line is looked up once, however many distinct lines there are.
  std::string printed;
  // These 200000 distinct lines are printed twice below. Comparing every line with all lines kept
  // so far would take tens of billions of comparisons.
  for (int i = 0; i < 200000; ++i) printed += fmt::format("Indexed file {}\n", i);
  answer_memory({{"stdout", printed + printed}});
  auto many = index_memory(std::nullopt, std::nullopt);
  ASSERT_TRUE(many) << many.error();
  // The message joins its lines without a final newline, so the expected text loses its last one.
  // The comparison also fixes the order of first appearance.
  printed.pop_back();
  EXPECT_EQ(many->message, printed);

  answer_memory({{"stderr", "error: unknown command 'memory'"}, {"exit", 1}});
  EXPECT_EQ(index_memory(std::nullopt, true).error(), kUnknownCommandAdvice);
}

TEST_F(MemoryCli, the_answers_of_both_releases_reach_the_page_as_printed) {
  for (std::string_view release : {"2026.5.7", "2026.9.6"}) {
    SCOPED_TRACE(release);
    auto printed = [&](std::string_view answer) { return test::printed_by(release, answer); };
    // Runs a command on recorded output and compares its typed answer, written back as text, with
    // the recording. A member lost on the way through the types would show up as a difference.
    auto as_printed = [&](std::string_view file, auto run) {
      answer_memory({{"stdout", printed(file)}});
      auto answer = run();
      // An expectation is used because the fatal assertions return without a value, which a lambda
      // that returns the answer cannot do. Callers therefore test the answer before reading it.
      EXPECT_TRUE(answer.has_value()) << file << ": " << answer.error();
      if (answer) {
        EXPECT_EQ(answer_text(*answer), answer_text(Json::parse(printed(file)))) << file;
      }
      return answer;
    };
    auto status = as_printed("memory-status.json", [] { return get_memory_status({}); });
    auto found = as_printed("memory-search.json", [] { return search_memory({.query = "vlan"}); });
    auto promotion = as_printed("memory-promote.json", [] { return promote_memory({}); });

    // The members the page reads are typed.
    ASSERT_TRUE(status && status->size() == 1);
    const auto& main = status->front();
    EXPECT_EQ(main.agent_id, "main");
    EXPECT_EQ(main.scan->total_files, 2u);
    EXPECT_TRUE(main.status->chunks.has_value());
    EXPECT_EQ(main.status->dirty, true);
    EXPECT_EQ(main.status->custom->search_mode, "hybrid");
    ASSERT_TRUE(found && found->results && !found->results->empty());
    EXPECT_EQ(found->results->front().path, "MEMORY.md");
    EXPECT_TRUE(found->results->front().snippet.has_value());
    EXPECT_TRUE(found->results->front().score.has_value());
    // The list must be present and empty, which differs from a missing list.
    ASSERT_TRUE(promotion && promotion->candidates);
    EXPECT_TRUE(promotion->candidates->empty());
  }
  // 2026.9 found no candidate to explain; 2026.5's explanation names its candidate.
  answer_memory({{"stdout", test::printed_by("2026.5.7", "memory-explain.json")}});
  auto explained = explain_memory_promotion({.selector = "router"});
  ASSERT_TRUE(explained.has_value()) << explained.error();
  EXPECT_EQ(answer_text(*explained),
            answer_text(Json::parse(test::printed_by("2026.5.7", "memory-explain.json"))));
  EXPECT_EQ(explained->candidate->key, "memory:memory/2026-01-02.md:1:5");
  EXPECT_TRUE(explained->candidate->score.has_value());
}

// Shortest means the fewest digits that read back as the same double. 0.1 + 0.2 is not exactly the
// double 0.3, so it needs all its 17 digits, while 1.0 needs just `1`.
TEST(MemoryScores, a_score_is_written_shortest_and_without_an_exponent) {
  EXPECT_EQ(score_text(0.35), "0.35");
  EXPECT_EQ(score_text(1.0), "1");
  EXPECT_EQ(score_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(score_text(1e-7), "0.0000001");
}

}  // namespace
}  // namespace qm::commands::memory
