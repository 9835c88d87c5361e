#pragma once
// The scheduled-job commands: each checks its values, runs one
// `openclaw cron …` and answers the object OpenClaw printed, as it printed
// it, read as the open record of that answer (cron_records.h).

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/cron/cron_records.h"

namespace qm::commands::cron {

Result<CronJobList> list_cron_jobs(std::optional<bool> include_disabled);
Result<CronJob> add_cron_job(CronJobForm form);
Result<CronJob> update_cron_job(std::string id, CronJobForm form);
// OpenClaw 2026.5 answers {"ok":true,"removed":false} for an id it does not
// know; that is refused with "未找到任务: {id}" as 2026.9 refuses it.
Result<CronRemoval> remove_cron_job(std::string id);
Result<CronRunHistory> get_cron_job_runs(std::string id, std::optional<std::uint32_t> limit);
Result<CronJob> set_cron_job_enabled(std::string id, bool enabled);
Result<CronRunRequest> run_cron_job(std::string id, std::optional<bool> due_only);

}  // namespace qm::commands::cron
