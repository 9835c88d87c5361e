#pragma once
// The job form the page sends to add_cron_job and update_cron_job: its keys
// are the command's own argument keys (camelCase), read into one record.

#include <optional>
#include <string>

#include "base/args.h"

namespace qm::commands::cron {

struct CronJobForm {
  std::string name;
  std::optional<std::string> schedule_kind;  // absent: "cron"
  std::string schedule_value;
  std::string message;
  std::optional<std::string> agent_id;
  std::optional<std::string> session_target;  // absent: "isolated"
  std::optional<bool> no_deliver;             // absent: true
  std::optional<std::string> tz;
  std::optional<bool> announce;
  std::optional<std::string> channel;
  std::optional<std::string> destination;
  std::optional<bool> best_effort_deliver;
  std::optional<bool> light_context;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::string> tools;
};
QM_ARGS(CronJobForm, name, schedule_kind, schedule_value, message, agent_id, session_target,
        no_deliver, tz, announce, channel, destination, best_effort_deliver, light_context, model,
        thinking, tools)

}  // namespace qm::commands::cron
