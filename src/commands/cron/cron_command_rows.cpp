#include "commands/cron/cron_command_rows.h"

#include "commands/cron/cron_commands.h"

namespace qm::commands::cron {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> cron_command_rows() {
  return {
      command("list_cron_jobs", list_cron_jobs, opt<bool>("includeDisabled")),
      command("add_cron_job", add_cron_job, args<CronJobForm>()),
      command("update_cron_job", update_cron_job, arg<std::string>("id"), args<CronJobForm>()),
      command("remove_cron_job", remove_cron_job, arg<std::string>("id")),
      command("get_cron_job_runs", get_cron_job_runs, arg<std::string>("id"),
              opt<std::uint32_t>("limit")),
      command("set_cron_job_enabled", set_cron_job_enabled, arg<std::string>("id"),
              arg<bool>("enabled")),
      command("run_cron_job", run_cron_job, arg<std::string>("id"), opt<bool>("dueOnly")),
  };
}

}  // namespace qm::commands::cron
