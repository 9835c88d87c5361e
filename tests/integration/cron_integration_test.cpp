// Scheduled jobs against the real OpenClaw of setup-openclaw.sh, on the
// gateway the manager starts (the release's shared one): a job is added, listed, edited, run,
// switched off and removed through the manager's commands.
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cron/cron_commands.h"
#include "commands/openclaw_cli/cli_output.h"
#include "support/real_openclaw.h"
#include "support/shared_real_gateway.h"

namespace qm {
namespace {

namespace cron = commands::cron;
using namespace std::chrono_literals;

class RealCron : public test::SharedRealGateway {
 protected:
  void SetUp() override {
    SharedRealGateway::SetUp();
    if (temp_) temp_->env.set("XDG_DATA_HOME", (temp_->root / "data").string());
  }
  // A job a failed test left would stay on the shared gateway.
  void TearDown() override {
    if (temp_ && added_) (void)cron::remove_cron_job(*added_);
    SharedRealGateway::TearDown();
  }

  std::optional<std::string> added_;

  // The manager's own answer for a job that is not there, or 2026.9's.
  static bool says_not_found(const std::string& error) {
    return error.starts_with("未找到任务: ") || error.starts_with("Automation not found: ");
  }

  // Removes the job. A removal that outlasted the limit may have gone through
  // before it was ended: the next one then finds no job, and it is gone all
  // the same.
  static ::testing::AssertionResult removes(const std::string& id) {
    auto removed = cron::remove_cron_job(id);
    if (!removed && test::says_openclaw_timed_out(removed.error())) {
      removed = test::unhurried([&] { return cron::remove_cron_job(id); });
      if (!removed && says_not_found(removed.error())) return ::testing::AssertionSuccess();
    }
    if (!removed) return ::testing::AssertionFailure() << removed.error();
    if (!removed->removed) return ::testing::AssertionFailure() << Json(*removed).dump();
    return ::testing::AssertionSuccess();
  }

  // A gateway still loading its side services refuses the CLI for a while.
  static Result<cron::CronJobList> first_listing() {
    Result<cron::CronJobList> listed = fail("");
    for (int attempt = 0; attempt < 20; ++attempt) {
      listed = cron::list_cron_jobs(std::nullopt);
      if (listed || !(listed.error().starts_with(commands::cli::kLocalGatewayUnreachable) ||
                      test::says_openclaw_timed_out(listed.error())))
        break;
      std::this_thread::sleep_for(3s);
    }
    return listed;
  }

  static std::optional<Json> job_in(const cron::CronJobList& listed, const std::string& id) {
    for (const auto& job : listed.jobs.value_or(std::vector<cron::CronJob>{}))
      if (job.id == id) return Json(job);
    return std::nullopt;
  }
};

TEST_F(RealCron, a_job_goes_through_the_manager_from_added_to_removed) {
  auto listed = first_listing();
  // The first listing pairs the CLI's device read-only (2026.5); the changes
  // below need the operator scopes the manager gives it.
  ASSERT_TRUE(listed.has_value()) << listed.error();

  // Values that start with "-" stay values.
  // (An add made again after a timeout may leave two such jobs; the one
  // answered is followed.)
  auto added = test::unhurried([] {
    return cron::add_cron_job(
        {.name = " -nightly ", .schedule_value = " 0 9 * * * ", .message = " -sum "});
  });
  ASSERT_TRUE(added.has_value()) << added.error();
  auto id = added->id.value_or("");
  ASSERT_FALSE(id.empty()) << Json(*added).dump();
  added_ = id;

  auto edited = test::unhurried([&] {
    return cron::update_cron_job(id, {.name = "-nightly",
                                      .schedule_value = "0 18 * * *",
                                      .message = "-sum",
                                      .session_target = "main"});
  });
  ASSERT_TRUE(edited.has_value()) << edited.error();

  listed = test::unhurried([] { return cron::list_cron_jobs(std::nullopt); });
  ASSERT_TRUE(listed.has_value()) << listed.error();
  auto job = job_in(*listed, id);
  ASSERT_NE(job, std::nullopt) << Json(*listed).dump();
  EXPECT_EQ((*job)["name"], "-nightly");
  EXPECT_EQ((*job)["sessionTarget"], "main");
  EXPECT_EQ((*job)["payload"]["text"], "-sum");

  auto disabled = test::unhurried([&] { return cron::set_cron_job_enabled(id, false); });
  ASSERT_TRUE(disabled.has_value()) << disabled.error();
  EXPECT_EQ(disabled->enabled, false) << Json(*disabled).dump();
  // A switched-off job is never due: OpenClaw says so with exit code 1. (A
  // forced run is left out: 2026.5 holds its job store while the agent turn
  // runs, a minute without a model key, and every change waits for it.)
  auto not_due = test::unhurried([&] { return cron::run_cron_job(id, true); });
  ASSERT_TRUE(not_due.has_value()) << not_due.error();
  EXPECT_EQ(not_due->ran, false) << Json(*not_due).dump();

  ASSERT_TRUE(removes(id));
  added_.reset();
  auto again = test::unhurried([&] { return cron::remove_cron_job(id); });
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(says_not_found(again.error())) << again.error();
}

TEST_F(RealCron, a_one_off_made_as_the_form_leaves_it_runs_internally_and_keeps_its_time_on_edit) {
  auto listed = first_listing();
  ASSERT_TRUE(listed.has_value()) << listed.error();

  // The page's form as a new user leaves it: a one-off at 09:00 in Shanghai,
  // typed as the local date and time, internal only, no delivery chosen.
  cron::CronJobForm form{.name = "one-off",
                         .schedule_kind = "at",
                         .schedule_value = "2030-05-01 9:00",
                         .message = "remind me",
                         .no_deliver = true,
                         .tz = "Asia/Shanghai",
                         .announce = false};
  auto added = test::unhurried([&] { return cron::add_cron_job(form); });
  ASSERT_TRUE(added.has_value()) << added.error();
  auto id = added->id.value_or("");
  ASSERT_FALSE(id.empty()) << Json(*added).dump();
  added_ = id;

  auto listed_job = [&]() -> std::optional<cron::CronJob> {
    auto jobs = test::unhurried([] { return cron::list_cron_jobs(std::nullopt); });
    EXPECT_TRUE(jobs.has_value()) << jobs.error();
    if (!jobs) return std::nullopt;
    for (const auto& job : jobs->jobs.value_or(std::vector<cron::CronJob>{}))
      if (job.id == id) return job;
    return std::nullopt;
  };
  auto job = listed_job();
  ASSERT_TRUE(job && job->schedule) << Json(*added).dump();
  EXPECT_EQ(job->schedule->kind, "at");
  EXPECT_EQ(job->schedule->at, "2030-05-01T01:00:00.000Z");
  ASSERT_TRUE(job->delivery.has_value()) << Json(*job).dump();
  EXPECT_EQ(job->delivery->mode, "none");

  // The edit form holds the time as the release printed it; saved unchanged
  // (with the zone still chosen) it is the same moment.
  form.schedule_value = *job->schedule->at;
  auto edited = test::unhurried([&] { return cron::update_cron_job(id, form); });
  ASSERT_TRUE(edited.has_value()) << edited.error();
  job = listed_job();
  ASSERT_TRUE(job && job->schedule);
  EXPECT_EQ(job->schedule->at, "2030-05-01T01:00:00.000Z");
  EXPECT_EQ(job->delivery->mode, "none");

  auto gone = removes(id);
  EXPECT_TRUE(gone);
  if (gone) added_.reset();
}

}  // namespace
}  // namespace qm
