// Running `openclaw` through the one runner, against the fake `openclaw`: how
// it is found and started (managed and found forms), its time limit, and the
// readers of a finished run.
#include "commands/openclaw_cli/cli_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/temp_home.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::cli {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

Result<std::string> text_of(Args args, int limit_seconds = 60) {
  return text_result(
      run_openclaw({.args = std::move(args), .limit = std::chrono::seconds(limit_seconds)}));
}

Json rule(std::vector<std::string> args, Json actions) {
  actions["args"] = std::move(args);
  return actions;
}

Json scenario(std::vector<Json> rules) {
  Json doc = Json::object();
  doc["rules"] = std::move(rules);
  return doc;
}

TEST(OpenclawCommand, managed_runtime_runs_node_with_the_entry_script_and_the_child_environment) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.install_found_fake(temp.home / ".local" / "bin");  // a launcher exists too
  temp.write(temp.config_path(), R"({"gateway":{"auth":{"mode":"token","token":"tok"}}})");
  temp.use_scenario(scenario({rule({"status"}, {{"stdout", "ok\n"}})}));
  std::string inherited_path = std::getenv("PATH");

  temp.env.set("OPENCLAW_HOME", (temp.home / "openclaw").string());  // left by an older manager

  auto out = text_of({"status", "--json"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "ok\n");
  auto records = temp.records();
  ASSERT_EQ(records.size(), 1u);
  const auto& call = records[0];
  EXPECT_EQ(call["argv"], Json({"status", "--json"}));
  EXPECT_EQ(call["cwd"], (temp.home / "openclaw").string());
  const auto& env = call["env"];
  // OpenClaw reads OPENCLAW_HOME as the user's home: the install goes by the manager's name.
  EXPECT_FALSE(env.contains("OPENCLAW_HOME"));
  EXPECT_EQ(env["QUENLOW_OPENCLAW_HOME"], (temp.home / "openclaw").string());
  EXPECT_EQ(env["OPENCLAW_STATE_DIR"], temp.state.string());
  EXPECT_EQ(env["OPENCLAW_CONFIG_PATH"], temp.config_path().string());
  EXPECT_EQ(env["OPENCLAW_NO_RESPAWN"], "1");
  EXPECT_EQ(env["OPENCLAW_GATEWAY_TOKEN"], "tok");
  auto path = env["PATH"].get<std::string>();
  auto expected_start = (temp.home / ".local/bin").string() + ":" +
                        (temp.home / "openclaw/.runtime/node/bin").string() + ":";
  EXPECT_TRUE(path.starts_with(expected_start)) << path;
  EXPECT_TRUE(path.ends_with(":" + inherited_path)) << path;

  // A helper that runs a plug-in's own code gets no gateway secret, not even
  // one the manager inherited.
  temp.env.set("OPENCLAW_GATEWAY_PASSWORD", "inherited");
  auto helper = shell::openclaw_child_environment(true, shell::GatewaySecret::kWithheld);
  EXPECT_FALSE(std::ranges::any_of(helper, [](const platform::EnvVar& var) {
    return var.first.starts_with("OPENCLAW_GATEWAY_");
  }));
}

TEST(OpenclawCommand, found_launcher_runs_directly_without_the_install_home) {
  test::TempHome temp;
  auto bin = temp.root / "npm-bin";
  temp.install_found_fake(bin);
  temp.env.set("PATH", bin.string() + ":/usr/bin:/bin");
  temp.use_scenario(scenario({rule({}, {{"stdout", "found"}})}));

  EXPECT_EQ(shell::find_openclaw(), (bin / "openclaw").string());
  auto out = text_of({"--version"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "found");
  // Not the folder the manager was started from, whose `.env` OpenClaw would read.
  EXPECT_EQ(temp.records().at(0)["cwd"], (temp.state / "cache" / "children").string());
  auto env = temp.records().at(0)["env"];
  EXPECT_FALSE(env.contains("OPENCLAW_HOME"));
  EXPECT_FALSE(env.contains("QUENLOW_OPENCLAW_HOME"));
  EXPECT_FALSE(env.contains("OPENCLAW_GATEWAY_TOKEN"));
  EXPECT_EQ(env["OPENCLAW_NO_RESPAWN"], "1");
}

TEST(OpenclawCommand, user_launcher_without_the_managed_runtime_is_passed_over) {
  test::TempHome temp;
  temp.install_found_fake(temp.home / ".local" / "bin");
  temp.env.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(shell::find_openclaw(), std::nullopt);
  auto out = text_of({"status"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装");

  auto bin = temp.root / "other";
  temp.install_found_fake(bin);
  temp.env.set("PATH", bin.string());
  EXPECT_EQ(shell::find_openclaw(), (bin / "openclaw").string());
}

TEST(OpenclawCommand, managed_runtime_check_names_the_entry_script_first) {
  test::TempHome temp;
  auto entry = (temp.home / "openclaw" / "openclaw.mjs").string();
  auto node = (temp.home / "openclaw" / ".runtime/node/bin/node").string();
  EXPECT_EQ(shell::check_managed_runtime().error(), "托管 OpenClaw 入口不存在: " + entry);
  temp.write(entry, "");
  EXPECT_EQ(shell::check_managed_runtime().error(), "托管 Node Runtime 不存在: " + node);
  temp.write(node, "");
  EXPECT_TRUE(shell::check_managed_runtime());
}

TEST(RunOpenclaw, a_failure_joins_standard_output_and_error_output) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"both"}, {{"stdout", "a"}, {"stderr", "b\n"}, {"exit", 1}}),
                              rule({"none"}, {{"exit", 1}})}));
  EXPECT_EQ(text_of({"both"}).error(), "a\nb");
  EXPECT_EQ(text_of({"none"}).error(), "");
  EXPECT_EQ(text_of({"both"}, 10).error(), "a\nb");
}

// The whole tree is ended at the limit: the grandchild that holds standard
// output open dies with the child, and the caller is not kept waiting.
TEST(RunOpenclaw, ends_a_sleeping_child_and_its_grandchild_at_the_limit) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"quiet"}, {{"grandchild_ms", 30000}, {"sleep_ms", 30000}}),
                              rule({"talky"}, {{"stdout", "partial"}, {"sleep_ms", 30000}}),
                              rule({"silent"}, {{"sleep_ms", 30000}})}));
  auto started = std::chrono::steady_clock::now();
  auto out = text_of({"quiet"}, 1);
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::cout << "time-out answered after " << elapsed.count() << " s\n";
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "执行 openclaw 超时（1秒）");
  auto grandchild = temp.records().at(0)["grandchild_pid"].get<int>();
  EXPECT_TRUE(test::process_gone_soon(grandchild));

  EXPECT_EQ(text_of({"silent"}, 0).error(), "执行 openclaw 超时（0秒）");
  EXPECT_EQ(text_of({"talky"}, 1).error(), "执行 openclaw 超时（1秒）: partial");
}

TEST(RunOpenclaw, a_child_with_much_output_that_ends_in_time_succeeds) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({}, {{"stdout_bytes", 3000000}})}));
  auto out = text_of({"dump"}, 30);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->size(), 3000000u);
}

// A run that floods its outputs and fails: the run keeps the start and the
// end of each stream, and the error text quotes a few KiB of them, naming
// every byte it does not show, at an exit as at the limit.
TEST(RunOpenclaw, a_flood_of_output_is_kept_by_its_ends_and_quoted_by_a_few_kib) {
  test::TempHome temp;
  temp.install_managed_fake();
  constexpr std::size_t kFlood = 40'000'000;
  temp.use_scenario(scenario(
      {rule({"fail"}, {{"stdout", "first line\n"},
                       {"stdout_bytes", kFlood},
                       {"stderr", "Error: boom\n"},
                       {"exit", 1}}),
       rule({"stall"},
            {{"stdout", "first line\n"}, {"stdout_bytes", kFlood}, {"sleep_ms", 30000}})}));
  const std::size_t printed = kFlood + 11;

  auto run = run_openclaw({.args = {"fail"}, .limit = 60s});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out_dropped, printed - kKeptAnswerBytes);
  EXPECT_EQ(run->out, "first line\n" + std::string(kKeptAnswerBytes / 2 - 11, 'x') +
                          left_out_marker(printed - kKeptAnswerBytes) +
                          std::string(kKeptAnswerBytes / 2, 'x'));
  EXPECT_EQ(run->err, "Error: boom\n");
  constexpr auto kHalf = kQuotedOutputBytes / 2;
  EXPECT_EQ(text_result(*run).error(), "first line\n" + std::string(kHalf / 2 - 11, 'x') +
                                           left_out_marker(printed - kHalf) +
                                           std::string(kHalf / 2, 'x') + "\nError: boom");

  auto stalled = text_of({"stall"}, 3);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("执行 openclaw 超时（3秒）: first line\nxxx"))
      << stalled.error().substr(0, 100);
  EXPECT_LE(stalled.error().size(), kQuotedOutputBytes);
  EXPECT_NE(stalled.error().find("字节）…"), std::string::npos);
}

// A run that prints its answer and then does not exit: the limit fails the
// call, unless the call takes an answer printed before it.
TEST(RunOpenclaw, an_answer_before_the_limit_comes_back_only_when_the_call_accepts_it) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"stall"}, {{"stdout", "{\"ok\":true}"}, {"sleep_ms", 30000}}),
                              rule({"quick"}, {{"stdout", "done"}})}));
  auto refused = run_openclaw({.args = {"stall"}, .limit = 1s});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "执行 openclaw 超时（1秒）: {\"ok\":true}");

  auto accepted = run_openclaw({.args = {"stall"}, .limit = 1s, .accept_answer_on_limit = true});
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_TRUE(accepted->timed_out);
  EXPECT_EQ(accepted->out, "{\"ok\":true}");
  // Every reader still calls such a run a time-out; the caller looks for the answer.
  EXPECT_EQ(text_result(*accepted).error(), "执行 openclaw 超时（1秒）: {\"ok\":true}");
  EXPECT_EQ(json_answer(*accepted).error(), "执行 openclaw 超时（1秒）: {\"ok\":true}");

  auto quick = run_openclaw({.args = {"quick"}, .limit = 30s, .accept_answer_on_limit = true});
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  EXPECT_EQ(text_result(*quick), "done");
}

// The staged file of a release check reaches the child over the launcher's own.
TEST(RunOpenclaw, the_calls_variables_are_set_over_the_launchers_environment) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"validate"}, {{"stdout", "{}"}})}));
  auto staged = (temp.root / "staged.json").string();
  ASSERT_TRUE(run_openclaw(
      {.args = {"validate"}, .limit = 30s, .environment = {{"OPENCLAW_CONFIG_PATH", staged}}}));
  auto env = temp.records().at(0)["env"];
  EXPECT_EQ(env["OPENCLAW_CONFIG_PATH"], staged);
  EXPECT_EQ(env["OPENCLAW_STATE_DIR"], temp.state.string());
}

TEST(CliJudgedText, the_failure_object_is_never_an_answer) {
  const std::string object =
      R"({"ok":false,"error":{"type":"cli_error","message":"OpenClaw config is invalid"},"valid":false})";
  auto ran = [](std::string out, int exit_code, std::string err = "") {
    return CliRun{.args = {"x"},
                  .limit = 30s,
                  .exit_code = exit_code,
                  .out = std::move(out),
                  .err = std::move(err)};
  };
  auto answered = judged_text(ran(object, 0));
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), "OpenClaw config is invalid");
  auto failed = judged_text(ran(object, 1, "Error output"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "OpenClaw config is invalid");
  EXPECT_EQ(judged_text(ran("ok\n", 0)).value_or(""), "ok\n");
  EXPECT_EQ(judged_text(ran("", 1, "boom")).error(), "boom");
  EXPECT_EQ(judged_text(Result<CliRun>(fail("执行 openclaw 失败: x"))).error(),
            "执行 openclaw 失败: x");
  // An object longer than an error text quotes is still found; its message
  // is what gets clipped.
  const std::string long_message(20000, 'm');
  auto long_object = Json{{"ok", false}, {"error", {{"message", long_message}}}}.dump();
  EXPECT_EQ(judged_text(ran(long_object, 1)).error(), clipped_text(long_message));
}

class CliJsonAnswer : public ::testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }
  void answer(const Json& rule) { temp.use_scenario({{"rules", Json::array({rule})}}); }
  test::TempHome temp;
};

TEST_F(CliJsonAnswer, answers_the_whole_output_or_the_first_object_and_refuses_the_rest) {
  const Args args{"cron", "list", "--json", "--", "-job"};
  const std::string failure = R"({"ok":false,"error":{"message":"cron is off"}})";
  struct Case {
    Json rule;  // what the fake does
    Result<Json> answer;
  };
  const Case cases[] = {
      {{{"stdout", R"( {"jobs":[{"id":"a"}]} )"}}, Json::parse(R"({"jobs":[{"id":"a"}]})")},
      {{{"stdout", "[1,2]\n"}}, Json::array({1, 2})},
      // Warnings before the object and text after it; a brace inside a string is no end.
      {{{"stdout", "Config warnings:\n- x\n{\"a\":\"}\"}\n{\"b\":1}\ndone"}},
       Json::parse(R"({"a":"}"})")},
      // Later releases report failures as an object, on either exit code.
      {{{"stdout", failure}, {"exit", 1}}, fail("cron is off")},
      {{{"stdout", "note\n" + failure}}, fail("cron is off")},
      {{{"stderr", "boom"}, {"exit", 1}}, fail("boom")},
      {{{"stdout", "no json here"}}, fail("openclaw cron list --json -- -job 的输出不是 JSON")},
      {{{"stdout", "{\"a\": 1"}}, fail("openclaw cron list --json -- -job 的输出不是 JSON")},
      // Nesting beyond the guard is refused, not parsed.
      {{{"stdout", std::string(300, '[') + std::string(300, ']')}},
       fail("openclaw cron list --json -- -job 的输出不是 JSON")},
  };
  for (const auto& c : cases) {
    answer(c.rule);
    std::filesystem::remove(temp.records_path());
    EXPECT_EQ(json_answer(run_openclaw({.args = args, .limit = 30s})), c.answer) << c.rule.dump();
    auto records = temp.records();
    ASSERT_EQ(records.size(), 1u) << c.rule.dump();
    EXPECT_EQ(records[0]["argv"], Json(args));
  }
}

TEST_F(CliJsonAnswer, a_run_over_its_limit_is_ended_with_the_runners_error) {
  answer({{"stdout", "{}"}, {"sleep_ms", 20000}});
  auto answered = json_answer(run_openclaw({.args = {"status", "--json"}, .limit = 1s}));
  ASSERT_FALSE(answered.has_value());
  EXPECT_TRUE(answered.error().starts_with("执行 openclaw 超时（1秒）")) << answered.error();
}

}  // namespace
}  // namespace qm::commands::cli
