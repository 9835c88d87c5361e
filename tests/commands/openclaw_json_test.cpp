// `openclaw ... --json` through the one runner, against the fake `openclaw`.
#include "commands/openclaw_json.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands {
namespace {

using Args = std::vector<std::string>;

class OpenclawJson : public testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }
  void answer(const Json& rule) { temp.use_scenario({{"rules", Json::array({rule})}}); }
  test::TempHome temp;
};

TEST_F(OpenclawJson, answers_the_whole_output_or_the_first_object_and_refuses_the_rest) {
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
    EXPECT_EQ(run_openclaw_json(args, std::chrono::seconds(30)), c.answer) << c.rule.dump();
    auto records = temp.records();
    ASSERT_EQ(records.size(), 1u) << c.rule.dump();
    EXPECT_EQ(records[0]["argv"], Json(args));
  }
}

TEST_F(OpenclawJson, a_run_over_its_limit_is_ended_with_the_runners_error) {
  answer({{"stdout", "{}"}, {"sleep_ms", 20000}});
  auto answered = run_openclaw_json({"status", "--json"}, std::chrono::seconds(1));
  ASSERT_FALSE(answered.has_value());
  EXPECT_TRUE(answered.error().starts_with("执行 openclaw 超时（1秒）")) << answered.error();
}

}  // namespace
}  // namespace qm::commands
