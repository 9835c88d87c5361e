/*
 * Listing jobs and reading run history call run_cron_cli directly, while commands that add, edit,
 * remove, switch or run a job go through run_change, which first tries to widen the device
 * pairing. Ids and forms are checked before that, so a refused value starts no CLI run. The
 * argument builders supply the defaults for absent options.
 */
#include "commands/cron/cron_commands.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/cron/cron_rules.h"
#include "commands/cron/cron_runner.h"
#include "commands/gateway/operator_access.h"

namespace qm::commands::cron {
namespace {

using std::chrono::seconds;

spdlog::logger& logger() {
  return log::get(log::kCron);
}

// A change needs more than the read scope the CLI's device may have been
// paired with by an earlier listing. A store the manager cannot widen is
// left to OpenClaw, whose own refusal then reaches the page.
Result<Json> run_change(const CronArgs& args, seconds limit) {
  if (auto widened = gateway::widen_cli_device_pairing(); !widened)
    logger().warn("[Cron] 补齐 CLI 设备权限失败: {}", widened.error());
  return run_cron_cli(args, limit);
}

}  // namespace

// An absent include_disabled counts as true and adds `--all`.
Result<CronJobList> list_cron_jobs(std::optional<bool> include_disabled) {
  logger().info("[Cron] 获取任务列表...");
  return read_open_record<CronJobList>(run_cron_cli(list_jobs_args(include_disabled), seconds(20)));
}

Result<CronJob> add_cron_job(CronJobForm form) {
  QM_TRY_STATUS(check_job_form(form));
  logger().info("[Cron] 创建任务: {}", trim(form.name));
  return read_open_record<CronJob>(run_change(add_job_args(form), seconds(30)));
}

// An edit also clears: a blank agent_id sends `--clear-agent`, whereas a blank model sends no flag
// at all.
Result<CronJob> update_cron_job(std::string id, CronJobForm form) {
  auto job = QM_TRY(checked_job_id(id));
  QM_TRY_STATUS(check_job_form(form));
  logger().info("[Cron] 更新任务: {}", job);
  return read_open_record<CronJob>(run_change(edit_job_args(job, form), seconds(30)));
}

Result<CronRemoval> remove_cron_job(std::string id) {
  auto job = QM_TRY(checked_job_id(id));
  logger().info("[Cron] 删除任务: {}", job);
  auto answer =
      QM_TRY(read_open_record<CronRemoval>(run_change(remove_job_args(job), seconds(20))));
  // Only an explicit false is refused; an answer without `removed` compares unequal to false and
  // passes as it is.
  if (answer.removed == false) return fail("未找到任务: {}", job);
  return answer;
}

Result<CronRunHistory> get_cron_job_runs(std::string id, std::optional<std::uint32_t> limit) {
  auto job = QM_TRY(checked_job_id(id));
  // Absent becomes 20 and 0 becomes 1, so the log shows the limit really sent.
  auto count = runs_limit(limit);
  logger().info("[Cron] 获取运行历史: {} (limit={})", job, count);
  return read_open_record<CronRunHistory>(run_cron_cli(job_runs_args(job, count), seconds(20)));
}

Result<CronJob> set_cron_job_enabled(std::string id, bool enabled) {
  auto job = QM_TRY(checked_job_id(id));
  logger().info("[Cron] 更新任务状态: {} -> {}", job, enabled ? "enabled" : "disabled");
  return read_open_record<CronJob>(run_change(set_job_enabled_args(job, enabled), seconds(20)));
}

// Unless due_only is true, no `--due` is sent and the run is a forced one.
Result<CronRunRequest> run_cron_job(std::string id, std::optional<bool> due_only) {
  auto job = QM_TRY(checked_job_id(id));
  logger().info("[Cron] 执行任务: {}", job);
  return read_open_record<CronRunRequest>(run_change(run_job_args(job, due_only), seconds(40)));
}

}  // namespace qm::commands::cron
