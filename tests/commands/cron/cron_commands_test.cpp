// The scheduled-job commands against the fake `openclaw`: one run each, on
// the argument vector the page's values give, answering what it printed.
#include "commands/cron/cron_commands.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/gateway/device_identity.h"
#include "commands/openclaw_cli/cli_output.h"
#include "support/log_capture.h"
#include "support/openclaw_answers.h"
#include "support/temp_home.h"

namespace qm::commands::cron {
namespace {

using Args = std::vector<std::string>;

class CronCommands : public ::testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }
  // Collects the argument vectors of the runs recorded so far. Comparing the whole list checks the
  // number of runs and their order along with the words.
  std::vector<Args> calls() const {
    std::vector<Args> argv;
    for (const auto& record : temp.records()) argv.push_back(record["argv"].get<Args>());
    return argv;
  }
  test::TempHome temp;
};

TEST_F(CronCommands, a_new_job_runs_openclaw_once_with_the_trimmed_values_and_answers_its_json) {
  // The program prints a notice on stderr beside its JSON; the run succeeds, so the notice must
  // neither fail the command nor get mixed into the answer.
  temp.use_scenario({{"rules",
                      {{{"args", {"cron", "add"}},
                        {"stderr", "No --agent specified"},
                        {"stdout", "{\"id\":\"j1\",\"name\":\"n\"}"}}}}});
  auto added = add_cron_job({.name = " n ", .schedule_value = " */5 * * * * ", .message = " hi "});
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(Json(*added), (Json{{"id", "j1"}, {"name", "n"}}));
  // The form sets only the name, the schedule and the message. The isolated session, the cron kind
  // of schedule and --no-deliver are what the unset members lead to.
  EXPECT_EQ(calls(),
            (std::vector<Args>{{"cron", "add", "--json", "--name", "n", "--session", "isolated",
                                "--message", "hi", "--cron", "*/5 * * * *", "--no-deliver"}}));
}

// Blank text counts as empty, be it spaces or a tab. The checks come before the run, so neither a
// recorded call nor a log line may be left behind. In the first form both the name and the message
// are empty, and the name is the one reported.
TEST_F(CronCommands, refused_values_run_and_log_nothing) {
  temp.use_scenario({{"rules", Json::array()}});
  testing::LogCapture log(log::kCron);
  EXPECT_EQ(add_cron_job({.name = "", .schedule_value = "x", .message = ""}).error(),
            "任务名称不能为空");
  EXPECT_EQ(update_cron_job(" ", {.name = "n", .schedule_value = "x", .message = "m"}).error(),
            "任务 ID 不能为空");
  EXPECT_EQ(remove_cron_job(" ").error(), "任务 ID 不能为空");
  EXPECT_EQ(get_cron_job_runs("", 3).error(), "任务 ID 不能为空");
  EXPECT_EQ(set_cron_job_enabled("\t", true).error(), "任务 ID 不能为空");
  EXPECT_EQ(run_cron_job(" ", std::nullopt).error(), "任务 ID 不能为空");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(log.text(), "");
}

// The exit code alone does not decide. A run that is not due exits with 1 yet is a valid answer, a
// removal that exits normally with removed false is an error, and a closed gateway connection gets
// the manager's own wording.
TEST_F(CronCommands, answers_of_failed_runs_and_gone_jobs_are_judged_by_what_openclaw_meant) {
  temp.use_scenario({{"rules",
                      {{{"args", {"cron", "run", "--due"}},
                        {"stdout", R"({"ok":true,"ran":false,"reason":"not-due"})"},
                        {"exit", 1}},
                       {{"args", {"cron", "remove"}}, {"stdout", R"({"ok":true,"removed":false})"}},
                       {{"args", {"cron", "list"}},
                        {"stderr", "GatewayTransportError: gateway closed (1006)\nBind: loopback"},
                        {"exit", 1}}}}});
  testing::LogCapture log(log::kCron);
  auto not_due = run_cron_job(" j ", true);
  ASSERT_TRUE(not_due.has_value()) << not_due.error();
  EXPECT_EQ(not_due->ran, false);
  EXPECT_EQ(remove_cron_job("j").error(), "未找到任务: j");
  // The first line of stderr is replaced by the manager's wording, and the line after it is kept
  // as detail.
  EXPECT_EQ(list_cron_jobs(std::nullopt).error(),
            std::string(cli::kLocalGatewayUnreachable) + "\nBind: loopback");
  // The padded " j " arrives as j, the id stands after "--" so that it cannot be taken for an
  // option, and a listing without a choice asks for all jobs.
  EXPECT_EQ(calls(), (std::vector<Args>{{"cron", "run", "--due", "--", "j"},
                                        {"cron", "remove", "--json", "--", "j"},
                                        {"cron", "list", "--json", "--all"}}));
  EXPECT_EQ(log.count("[Cron] 执行任务: j"), 1);
  EXPECT_EQ(log.count("[Cron] 获取任务列表..."), 1);
}

// Listing needs only the read scope, so a device first paired by a listing has just that, and a
// later change would lack the scope it needs. The file is compared after the reading commands and
// again after the change to show which of them widens it.
TEST_F(CronCommands, a_change_first_widens_the_cli_device_that_a_listing_paired_read_only) {
  temp.use_scenario({{"rules", {{{"args", {"cron"}}, {"stdout", "{}"}}}}});
  // The id here must match the entry in paired.json, as it tells which paired device is the
  // program's own.
  temp.write(temp.state / "identity" / "device.json", R"({"deviceId":"cli-1"})");
  auto paired = temp.state / "devices" / "paired.json";
  Json read_only = {{"cli-1",
                     {{"deviceId", "cli-1"},
                      {"role", "operator"},
                      {"roles", {"operator"}},
                      {"scopes", {"operator.read"}},
                      {"approvedScopes", {"operator.read"}}}}};
  temp.write(paired, read_only.dump());

  ASSERT_TRUE(list_cron_jobs(false).has_value());
  ASSERT_TRUE(get_cron_job_runs("j", std::nullopt).has_value());
  // Two reading commands have run by now and left the pairing exactly as it was written.
  EXPECT_EQ(test::read_json(paired), read_only);
  ASSERT_TRUE(set_cron_job_enabled("j", false).has_value());
  // The program is a fake that prints {}, so the wider scopes can only have been written by the
  // manager.
  EXPECT_EQ(test::read_json(paired)["cli-1"]["approvedScopes"], gateway::operator_scopes());
  // Three commands, three runs: the widening takes no run of the program of its own.
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(CronCommands, the_answers_of_both_releases_reach_the_page_as_printed) {
  for (std::string_view release : {"2026.5.7", "2026.9.6"}) {
    SCOPED_TRACE(release);
    auto printed = [&](std::string_view answer) { return test::printed_by(release, answer); };
    // The rule for a due run stands before the plain cron run rule, whose words such a call begins
    // with as well. It also exits with 1, as in the test of answers above.
    temp.use_scenario(
        {{"rules",
          {{{"args", {"cron", "list"}}, {"stdout", printed("cron-list.json")}},
           {{"args", {"cron", "add"}}, {"stdout", printed("cron-add.json")}},
           {{"args", {"cron", "edit"}}, {"stdout", printed("cron-edit.json")}},
           {{"args", {"cron", "disable"}}, {"stdout", printed("cron-disable.json")}},
           {{"args", {"cron", "run", "--due"}},
            {"stdout", printed("cron-run-due.json")},
            {"exit", 1}},
           {{"args", {"cron", "run"}}, {"stdout", printed("cron-run-forced.json")}},
           {{"args", {"cron", "runs"}}, {"stdout", printed("cron-runs.json")}},
           {{"args", {"cron", "remove"}}, {"stdout", printed("cron-remove.json")}}}}});
    auto as_printed = [&](const auto& answer, std::string_view file) {
      // A failed assertion in a lambda leaves only the lambda, so the test goes on. That is why
      // the answers are checked again below before their members are read.
      ASSERT_TRUE(answer.has_value()) << file << ": " << answer.error();
      // Both sides go through the same serialisation, so a member that the typed structures do not
      // know still has to come through for the texts to match.
      EXPECT_EQ(answer_text(*answer), answer_text(Json::parse(printed(file)))) << file;
    };
    CronJobForm form{.name = "n", .schedule_value = "0 9 * * *", .message = "m"};
    auto listed = list_cron_jobs(true);
    as_printed(listed, "cron-list.json");
    as_printed(add_cron_job(form), "cron-add.json");
    as_printed(update_cron_job("j", form), "cron-edit.json");
    auto disabled = set_cron_job_enabled("j", false);
    as_printed(disabled, "cron-disable.json");
    auto not_due = run_cron_job("j", true);
    as_printed(not_due, "cron-run-due.json");
    as_printed(run_cron_job("j", false), "cron-run-forced.json");
    auto runs = get_cron_job_runs("j", std::nullopt);
    as_printed(runs, "cron-runs.json");
    as_printed(remove_cron_job("j"), "cron-remove.json");

    // The members the page reads are typed.
    ASSERT_TRUE(listed && listed->jobs);
    // The name is optional, so the wanted value is wrapped as well; a job without a name then
    // simply does not match.
    auto nightly =
        std::ranges::find(*listed->jobs, std::optional<std::string>("nightly2"), &CronJob::name);
    // Stops here if the job is missing, since the lines below would otherwise read through the end
    // iterator.
    ASSERT_NE(nightly, listed->jobs->end());
    EXPECT_EQ(nightly->payload->text, "sum up");
    EXPECT_EQ(nightly->schedule->expr, "0 9 * * *");
    EXPECT_EQ(nightly->schedule->tz, "Asia/Shanghai");
    // This many milliseconds fall on 01:00 UTC, which is 09:00 in Shanghai, in agreement with the
    // expression and the zone above.
    EXPECT_EQ(nightly->state->next_run_at_ms, 1797469200000);
    EXPECT_EQ(disabled->enabled, false);
    // An interval is held in milliseconds: 600000 is ten minutes.
    EXPECT_EQ(disabled->schedule->every_ms, 600000);
    EXPECT_EQ(not_due->ran, false);
    ASSERT_TRUE(runs->entries && runs->entries->size() == 1);
    // The entries member carries the history in these answers; runs is a separate optional member
    // and stays unset.
    EXPECT_EQ(runs->runs, std::nullopt);
    const auto& run = runs->entries->front();
    EXPECT_EQ(run.status, "error");
    EXPECT_TRUE(run.error.has_value());
    // A finished run has no start or end member of its own: its times are
    // when it began, how long it took and when it was recorded.
    EXPECT_EQ(run.started_at_ms, std::nullopt);
    EXPECT_EQ(run.finished_at_ms, std::nullopt);
    ASSERT_TRUE(run.run_at_ms && run.duration_ms && run.ts);
    EXPECT_GT(*run.duration_ms, 0);
    // The record is made once the run is over, so its time cannot lie before the start plus the
    // duration.
    EXPECT_GE(*run.ts, *run.run_at_ms + *run.duration_ms);
    auto once =
        std::ranges::find(*listed->jobs, std::optional<std::string>("once"), &CronJob::name);
    ASSERT_NE(once, listed->jobs->end());
    EXPECT_EQ(once->schedule->kind, "at");
    EXPECT_EQ(once->schedule->at, "2030-05-01T09:00:00.000Z");
    // The time of a one-off job comes as text in at; the numeric member stays unset and is not
    // worked out from it.
    EXPECT_EQ(once->schedule->at_ms, std::nullopt);
  }
}

TEST_F(CronCommands, a_one_off_made_internal_and_a_failed_run_read_as_both_releases_print_them) {
  for (std::string_view release : {"2026.5.7", "2026.9.6"}) {
    SCOPED_TRACE(release);
    auto printed = [&](std::string_view answer) { return test::printed_by(release, answer); };
    temp.use_scenario(
        {{"rules",
          {{{"args", {"cron", "add"}}, {"stdout", printed("cron-add-at-internal.json")}},
           {{"args", {"cron", "list"}}, {"stdout", printed("cron-list-after-failed-run.json")}},
           {{"args", {"cron", "run"}}, {"stdout", printed("cron-run-forced.json")}}}}});
    // 09:00 in Shanghai, kept by the release as UTC text without the zone.
    auto added = add_cron_job({.name = "once-internal",
                               .schedule_kind = "at",
                               .schedule_value = "2030-05-01T09:00",
                               .message = "hi",
                               .tz = "Asia/Shanghai"});
    ASSERT_TRUE(added.has_value()) << added.error();
    // Shanghai is eight hours ahead of UTC, so 09:00 there becomes 01:00Z.
    EXPECT_EQ(added->schedule->at, "2030-05-01T01:00:00.000Z");
    EXPECT_EQ(added->schedule->tz, std::nullopt);
    EXPECT_EQ(added->delivery->mode, "none");
    // Only the last run is compared, because the records of the first release are still there in
    // the second round. The local time and the zone are passed on as entered, which leaves the
    // conversion to the program.
    EXPECT_EQ(calls().back(), (Args{"cron", "add", "--json", "--name", "once-internal", "--session",
                                    "isolated", "--message", "hi", "--at", "2030-05-01T09:00",
                                    "--tz", "Asia/Shanghai", "--no-deliver"}));

    auto listed = list_cron_jobs(true);
    ASSERT_TRUE(listed && listed->jobs) << (listed ? "" : listed.error());
    auto failed =
        std::ranges::find(*listed->jobs, std::optional<std::string>("tg"), &CronJob::name);
    ASSERT_NE(failed, listed->jobs->end());
    // The job's failure is data inside a successful answer: the listing succeeds and the error is
    // read from the job's state.
    EXPECT_EQ(failed->state->last_status, "error");
    ASSERT_TRUE(failed->state->last_error.has_value());
    EXPECT_NE(failed->state->last_error->find("openai"), std::string::npos);

    auto forced = run_cron_job("j", false);
    ASSERT_TRUE(forced.has_value()) << forced.error();
    // Only the prefix of the run id is checked, and the id is tested for presence before it is
    // read.
    EXPECT_TRUE(forced->run_id && forced->run_id->starts_with("manual:"));
  }
}

}  // namespace
}  // namespace qm::commands::cron
