#pragma once
// The argument vectors of `openclaw cron …`, built from checked page values.
// A job id is a positional argument of most sub-commands: it always follows
// "--", so an id that starts with "-" is never read as an option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/cron/cron_records.h"

namespace qm::commands::cron {

using CronArgs = std::vector<std::string>;

// The trimmed id; "任务 ID 不能为空" when that is empty.
Result<std::string> checked_job_id(std::string_view id);

// The form checked in the order the page's user meets the fields: name,
// schedule value, message, schedule kind (a one-off time in a form both
// releases take: a date and time, or a duration), session target.
Status check_job_form(const CronJobForm& form);

// `cron add --json …` of a checked form.
CronArgs add_job_args(const CronJobForm& form);

// `cron edit … -- <id>` of a checked form and a checked id. The edit prints
// the job without being asked (2026.5 refuses "--json" there); every optional
// setting is either set or cleared, so the job ends up as the form shows it.
CronArgs edit_job_args(std::string_view id, const CronJobForm& form);

CronArgs list_jobs_args(std::optional<bool> include_disabled);
CronArgs remove_job_args(std::string_view id);
CronArgs set_job_enabled_args(std::string_view id, bool enabled);
CronArgs run_job_args(std::string_view id, std::optional<bool> due_only);
CronArgs job_runs_args(std::string_view id, std::uint32_t limit);

// The run history's length: 20 when absent, at least 1.
std::uint32_t runs_limit(std::optional<std::uint32_t> limit);

}  // namespace qm::commands::cron
