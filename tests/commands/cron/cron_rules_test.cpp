// The argument vectors of `openclaw cron …` built from the page's values.
#include "commands/cron/cron_rules.h"

#include <chrono>

#include <fmt/chrono.h>
#include <gtest/gtest.h>

namespace qm::commands::cron {
namespace {

// The day is cut from the system clock, so it is a UTC date, and the zero-padded form lets two
// such texts be compared as dates with a plain string comparison.
std::string today_utc() {
  return fmt::format("{:%Y-%m-%d}",
                     std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

// A form that passes every check, so a test changes only the field it is about. Fields not named
// here keep the defaults of CronJobForm, and the expected vectors show them: an isolated session,
// a cron schedule and internal-only delivery.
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
  // Both delivery flags are set, and only --announce may come out. The channel is typed with
  // blanks around it to show that they are cut before it becomes an argument.
  auto announced = form();
  announced.announce = true;
  announced.no_deliver = true;
  announced.channel = " slack ";
  announced.destination = "channel:C1";
  auto quiet = form();
  quiet.no_deliver = false;
  // Blank is treated as not given: the agent of two spaces and the empty thinking level must leave
  // no flag behind, while the time zone is trimmed and kept. The tools value starts with a dash
  // and still goes out unchanged, as the argument right after --tools.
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
  // The model, light context and tools are filled in here precisely because they must vanish for a
  // main session. The message travels as --system-event instead of --message, no delivery flag is
  // sent, and the agent is the one optional setting that stays.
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
    // The form must pass the check before its vector is compared, so no case pins arguments for a
    // form that would be refused. The comparison covers the whole vector, so a changed order or an
    // extra flag fails as well.
    ASSERT_TRUE(check_job_form(c.form).has_value()) << c.what;
    CronArgs expected = {"cron", "add", "--json"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(add_job_args(c.form), expected) << c.what;
  }
}

// An edit has to undo earlier settings, so a field left empty is sent as a clearing flag where a
// new job would just omit it: with no agent, no light context and no tools come --clear-agent,
// --no-light-context and --clear-tools. Unlike the add command, the vector holds no --json.
TEST(CronJobArgs, an_edit_sets_or_clears_every_setting_and_puts_the_id_after_the_options) {
  auto announced = form();
  announced.announce = true;
  // By the usual command-line convention everything after "--" is positional, so an id such as
  // "-job" is not read as an option.
  EXPECT_EQ(edit_job_args("-job", announced),
            (CronArgs{"cron", "edit", "--name", "n", "--session", "isolated", "--message", "hi",
                      "--cron", "*/5 * * * *", "--announce", "--no-best-effort-deliver",
                      "--clear-agent", "--no-light-context", "--clear-tools", "--", "-job"}));
  // For a main session the edit sends no delivery, light-context or tools flag, not even a
  // clearing one. The agent still applies there, and its single blank counts as empty, hence
  // --clear-agent.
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
  // These helpers spoil one field of a valid form, so the error can come only from that field.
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
  // The first two forms fail more than one check, which pins the order name, schedule value,
  // message: with a blank name and an empty message, the name is reported. "Cron" shows that the
  // schedule kind is matched by exact case.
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
  // The kind is trimmed before it is matched, so " at " is accepted. The value has to be replaced
  // too, because a one-off job also has its time checked and the default cron expression would be
  // refused.
  auto once = kind(" at ");
  once.schedule_value = "2026-12-17 15:30";
  EXPECT_TRUE(check_job_form(once).has_value());
  EXPECT_EQ(checked_job_id(" \t").error(), "任务 ID 不能为空");
  EXPECT_EQ(*checked_job_id(" j "), "j");
}

// Both releases take a one-off time as ISO text with a "T" (read in --tz when it
// has no offset) or as a duration; the page offers the local date and time.
TEST(CronJobArgs, a_one_off_time_is_sent_in_the_form_both_releases_take) {
  // A blank between date and time becomes "T" and single digits are padded, so "2026-12-7 9:05" is
  // sent as "2026-12-07T09:05". Seconds, fractions, "Z" and offsets are kept as typed, and
  // durations pass through untouched. 2028 is a leap year, so its February 29 is a real day.
  const std::pair<std::string, std::string> taken[] = {
      {"2026-12-17 15:30", "2026-12-17T15:30"},
      {" 2026-12-17T15:30 ", "2026-12-17T15:30"},
      {"2026-12-7 9:05", "2026-12-07T09:05"},
      {"2028-02-29 23:59:59", "2028-02-29T23:59:59"},
      {"2026-12-17T07:30:00.000Z", "2026-12-17T07:30:00.000Z"},
      {"2026-12-17 15:30+08:00", "2026-12-17T15:30+08:00"},
      {"20m", "20m"},
      {"1.5h", "1.5h"},
  };
  for (const auto& [typed, sent] : taken) {
    auto job = form("n", typed);
    job.schedule_kind = "at";
    // The zone is expected in every vector, including those whose time has its own offset or is a
    // duration.
    job.tz = "Asia/Shanghai";
    ASSERT_TRUE(check_job_form(job).has_value()) << typed;
    EXPECT_EQ(add_job_args(job),
              (CronArgs{"cron", "add", "--json", "--name", "n", "--session", "isolated",
                        "--message", "hi", "--at", sent, "--tz", "Asia/Shanghai", "--no-deliver"}))
        << typed;
  }
  // Each text misses in its own way: a cron expression, a date without a time, a day the calendar
  // lacks, hour 24, minute 60, plain words, and a duration of zero.
  const std::string refused[] = {
      "0 9 * * *", "2026-12-17", "2026-02-30 10:00", "2026-12-17 24:00", "2026-12-17 9:60",
      "明天 9 点", "0m"};
  // The example is a time to come, in the form the check takes: copied, it makes a job.
  const std::string refusal = "单次执行时间格式不正确：请填写本地日期和时间，例如 ";
  for (const auto& typed : refused) {
    auto job = form("n", typed);
    job.schedule_kind = "at";
    auto checked = check_job_form(job);
    ASSERT_FALSE(checked.has_value()) << typed;
    ASSERT_TRUE(checked.error().starts_with(refusal)) << checked.error();
    // Whatever follows the fixed prefix is the example itself, so any text added after it would
    // break the round trip through the check.
    auto example = checked.error().substr(refusal.size());
    job.schedule_value = example;
    EXPECT_TRUE(check_job_form(job).has_value()) << example;
    // This is a text comparison, which matches time order because both sides begin with a
    // zero-padded date; an example later than 23:59 of today cannot already have passed in UTC.
    EXPECT_GT(example, today_utc() + " 23:59") << example;
  }
}

TEST(CronJobArgs, id_commands_keep_the_id_out_of_the_options) {
  // An absent choice lists disabled jobs too, through --all; only an explicit false leaves the
  // flag out.
  EXPECT_EQ(list_jobs_args(std::nullopt), (CronArgs{"cron", "list", "--json", "--all"}));
  EXPECT_EQ(list_jobs_args(false), (CronArgs{"cron", "list", "--json"}));
  EXPECT_EQ(remove_job_args("-x"), (CronArgs{"cron", "remove", "--json", "--", "-x"}));
  EXPECT_EQ(set_job_enabled_args("-x", true), (CronArgs{"cron", "enable", "--", "-x"}));
  EXPECT_EQ(set_job_enabled_args("j", false), (CronArgs{"cron", "disable", "--", "j"}));
  EXPECT_EQ(run_job_args("j", std::nullopt), (CronArgs{"cron", "run", "--", "j"}));
  EXPECT_EQ(run_job_args("j", true), (CronArgs{"cron", "run", "--due", "--", "j"}));
  // Here the id is the value of --id and not a positional argument, so no "--" precedes it. An
  // absent limit becomes 20.
  EXPECT_EQ(job_runs_args("-x", runs_limit(std::nullopt)),
            (CronArgs{"cron", "runs", "--id", "-x", "--limit", "20"}));
  // Zero is raised to the smallest useful limit of 1, while 7 is taken as it is.
  EXPECT_EQ(runs_limit(0), 1u);
  EXPECT_EQ(runs_limit(7), 7u);
}

}  // namespace
}  // namespace qm::commands::cron
