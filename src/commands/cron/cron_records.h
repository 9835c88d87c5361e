#pragma once
// The job form the page sends to add_cron_job and update_cron_job (its keys
// are the command's own argument keys, camelCase, read into one record), and
// the answers: OpenClaw's own objects as open records, typed where the page
// or the manager reads them and passed on whole, since the job records of the
// releases carry more than the page shows (revisions, previews, run state)
// and differ between releases.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/open_record.h"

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

// ---- answers -------------------------------------------------------------------

struct CronSchedule {
  // "cron", "every" or "at".
  std::optional<std::string> kind;
  // The expression; older job records name it `cron`.
  std::optional<std::string> expr;
  std::optional<std::string> cron;
  std::optional<std::int64_t> every_ms;
  // A one-off's time: both releases print ISO 8601 text in UTC (`at`);
  // `atMs` is read where a job record gives it instead.
  std::optional<std::string> at;
  std::optional<std::int64_t> at_ms;
  // An IANA time zone.
  std::optional<std::string> tz;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronSchedule, kind, expr, cron, every_ms, at, at_ms, tz)

// What a run does. The releases keep the agent turn's settings here; the
// job's top-level members of the same names come first where present.
struct CronPayload {
  // "agentTurn", "systemEvent" or the release's own "heartbeat".
  std::optional<std::string> kind;
  // The task message of an agent turn; a system event's is `text`.
  std::optional<std::string> message;
  std::optional<std::string> text;
  std::optional<bool> light_context;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::vector<std::string>> tools_allow;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronPayload, kind, message, text, light_context, model, thinking, tools_allow)

struct CronDelivery {
  // "none", "announce" or another value.
  std::optional<std::string> mode;
  std::optional<std::string> channel;
  std::optional<std::string> to;
  std::optional<bool> best_effort;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronDelivery, mode, channel, to, best_effort)

struct CronJobState {
  // Set while a run is under way.
  std::optional<std::int64_t> running_at_ms;
  std::optional<std::string> last_status;
  std::optional<std::int64_t> next_run_at_ms;
  std::optional<std::int64_t> last_run_at_ms;
  // OpenClaw's own text of the last run's failure.
  std::optional<std::string> last_error;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronJobState, running_at_ms, last_status, next_run_at_ms, last_run_at_ms, last_error)

// One job as OpenClaw prints it: an element of the list, and the answer of a
// new job, an edit and a switch.
struct CronJob {
  std::optional<std::string> id;
  std::optional<std::string> name;
  // Only false means switched off.
  std::optional<bool> enabled;
  // Set on the jobs a release declares itself (its heartbeat, a plug-in's
  // maintenance), which the page shows without changing them.
  std::optional<std::string> declaration_key;
  std::optional<CronSchedule> schedule;
  std::optional<CronPayload> payload;
  std::optional<std::string> agent_id;
  // "isolated", "current" or "main".
  std::optional<std::string> session_target;
  std::optional<CronDelivery> delivery;
  std::optional<bool> light_context;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::vector<std::string>> tools;
  std::optional<CronJobState> state;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronJob, id, name, enabled, declaration_key, schedule, payload, agent_id,
               session_target, delivery, light_context, model, thinking, tools, state)

// The answer of `cron list`: the jobs, with the release's paging and delivery
// previews beside them.
struct CronJobList {
  std::optional<std::vector<CronJob>> jobs;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronJobList, jobs)

// One run of a job's history. Both releases print a finished run with the
// time it began (`runAtMs`), how long it took (`durationMs`) and when it was
// recorded (`ts`); `startedAtMs` and `finishedAtMs` come first where given.
struct CronRun {
  std::optional<std::string> run_id;
  // "ok", "error", "skipped" and the release's other words.
  std::optional<std::string> status;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::int64_t> finished_at_ms;
  std::optional<std::int64_t> run_at_ms;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> ts;
  std::optional<std::string> summary;
  std::optional<std::string> error;
  // Any JSON value.
  std::optional<Json> result;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronRun, run_id, status, started_at_ms, finished_at_ms, run_at_ms, duration_ms, ts,
               summary, error, result)

// The answer of `cron runs`. Both releases name the runs `entries`; `runs`
// is read first where a release gives it.
struct CronRunHistory {
  std::optional<std::vector<CronRun>> runs;
  std::optional<std::vector<CronRun>> entries;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronRunHistory, runs, entries)

struct CronRemoval {
  std::optional<bool> ok;
  // 2026.5 answers false for an id it does not know.
  std::optional<bool> removed;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronRemoval, ok, removed)

// The answer of `cron run`: a run asked only when due says whether it ran
// ({"ok":true,"ran":false,"reason":"not-due"}); a forced one that it was
// queued, with the id its entry of the run history will carry.
struct CronRunRequest {
  std::optional<bool> ok;
  std::optional<bool> ran;
  std::optional<std::string> reason;
  std::optional<std::string> run_id;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(CronRunRequest, ok, ran, reason, run_id)

}  // namespace qm::commands::cron
