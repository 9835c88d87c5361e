// The argument vectors of `openclaw cron …` built from the page's values.
#include "commands/cron/cron_rules.h"

#include <gtest/gtest.h>

namespace qm::commands::cron {
namespace {

CronJobForm form(std::string name = "n", std::string value = "*/5 * * * *",
                 std::string message = "hi") {
  return {
      .name = std::move(name), .schedule_value = std::move(value), .message = std::move(message)};
}

TEST(CronJobArgs, a_new_job_runs_the_argument_vector_of_its_form) {
  struct Case {
    const char* what;
    CronJobForm form;
    CronArgs tail;  // after "cron", "add", "--json"
  };
  auto announced = form();
  announced.announce = true;
  announced.no_deliver = true;
  announced.channel = " slack ";
  announced.destination = "channel:C1";
  auto quiet = form();
  quiet.no_deliver = false;
  auto full = form();
  full.schedule_kind = "every";
  full.schedule_value = "10m";
  full.tz = " Asia/Shanghai ";
  full.agent_id = "  ";
  full.light_context = true;
  full.model = "a/b";
  full.thinking = "";
  full.tools = "-read,exec";
  full.announce = true;
  full.best_effort_deliver = true;
  auto main = form("m", "0 9 * * *", "-event");
  main.session_target = "main";
  main.agent_id = "ops";
  main.model = "a/b";
  main.light_context = true;
  main.tools = "read";
  const Case cases[] = {
      {"blanks around the required values",
       form(" n ", " */5 * * * * ", " hi "),
       {"--name", "n", "--session", "isolated", "--message", "hi", "--cron", "*/5 * * * *",
        "--no-deliver"}},
      {"no internal-only flag and no announce",
       quiet,
       {"--name", "n", "--session", "isolated", "--message", "hi", "--cron", "*/5 * * * *"}},
      {"announce wins over internal-only",
       announced,
       {"--name", "n", "--session", "isolated", "--message", "hi", "--cron", "*/5 * * * *",
        "--announce", "--channel", "slack", "--to", "channel:C1"}},
      {"every option, a blank agent and an empty thinking level",
       full,
       {"--name", "n", "--session", "isolated", "--message", "hi", "--every", "10m", "--tz",
        "Asia/Shanghai", "--announce", "--best-effort-deliver", "--light-context", "--model", "a/b",
        "--tools", "-read,exec"}},
      {"the main session takes a system event and no agent-turn settings",
       main,
       {"--name", "m", "--session", "main", "--system-event", "-event", "--cron", "0 9 * * *",
        "--agent", "ops"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(check_job_form(c.form).has_value()) << c.what;
    CronArgs expected = {"cron", "add", "--json"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(add_job_args(c.form), expected) << c.what;
  }
}

TEST(CronJobArgs, an_edit_sets_or_clears_every_setting_and_puts_the_id_after_the_options) {
  auto announced = form();
  announced.announce = true;
  EXPECT_EQ(edit_job_args("-job", announced),
            (CronArgs{"cron", "edit", "--name", "n", "--session", "isolated", "--message", "hi",
                      "--cron", "*/5 * * * *", "--announce", "--no-best-effort-deliver",
                      "--clear-agent", "--no-light-context", "--clear-tools", "--", "-job"}));
  auto main = form();
  main.session_target = "main";
  main.agent_id = " ";
  EXPECT_EQ(edit_job_args("j", main),
            (CronArgs{"cron", "edit", "--name", "n", "--session", "main", "--system-event", "hi",
                      "--cron", "*/5 * * * *", "--clear-agent", "--", "j"}));
}

TEST(CronJobArgs, the_form_is_refused_at_its_first_failing_check) {
  struct Case {
    CronJobForm form;
    std::string error;
  };
  auto kind = [](std::string value) {
    auto f = form();
    f.schedule_kind = std::move(value);
    return f;
  };
  auto session = [](std::string value) {
    auto f = form();
    f.session_target = std::move(value);
    return f;
  };
  const Case cases[] = {
      {form(" ", "x", ""), "任务名称不能为空"},
      {form("n", " ", ""), "调度值不能为空"},
      {form("n", "x", "\t"), "任务消息不能为空"},
      {kind("Cron"), "当前仅支持 cron、every 或 at 调度方式"},
      {kind("  "), "当前仅支持 cron、every 或 at 调度方式"},
      {session("  "), "当前仅支持 isolated、current 或 main 会话类型"},
  };
  for (const auto& c : cases) {
    auto checked = check_job_form(c.form);
    ASSERT_FALSE(checked.has_value()) << c.error;
    EXPECT_EQ(checked.error(), c.error);
  }
  EXPECT_TRUE(check_job_form(kind(" at ")).has_value());
  EXPECT_EQ(checked_job_id(" \t").error(), "任务 ID 不能为空");
  EXPECT_EQ(*checked_job_id(" j "), "j");
}

TEST(CronJobArgs, id_commands_keep_the_id_out_of_the_options) {
  EXPECT_EQ(list_jobs_args(std::nullopt), (CronArgs{"cron", "list", "--json", "--all"}));
  EXPECT_EQ(list_jobs_args(false), (CronArgs{"cron", "list", "--json"}));
  EXPECT_EQ(remove_job_args("-x"), (CronArgs{"cron", "remove", "--json", "--", "-x"}));
  EXPECT_EQ(set_job_enabled_args("-x", true), (CronArgs{"cron", "enable", "--", "-x"}));
  EXPECT_EQ(set_job_enabled_args("j", false), (CronArgs{"cron", "disable", "--", "j"}));
  EXPECT_EQ(run_job_args("j", std::nullopt), (CronArgs{"cron", "run", "--", "j"}));
  EXPECT_EQ(run_job_args("j", true), (CronArgs{"cron", "run", "--due", "--", "j"}));
  EXPECT_EQ(job_runs_args("-x", runs_limit(std::nullopt)),
            (CronArgs{"cron", "runs", "--id", "-x", "--limit", "20"}));
  EXPECT_EQ(runs_limit(0), 1u);
  EXPECT_EQ(runs_limit(7), 7u);
}

}  // namespace
}  // namespace qm::commands::cron
