#include "commands/cron/cron_rules.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace qm::commands::cron {
namespace {

constexpr std::array<std::string_view, 3> kScheduleKinds = {"cron", "every", "at"};
constexpr std::array<std::string_view, 3> kSessionTargets = {"isolated", "current", "main"};

std::string trimmed(std::string_view text) {
  return std::string(trim(text));
}

// The trimmed value, none when absent or blank.
std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto text = trimmed(*value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string schedule_kind(const CronJobForm& form) {
  return trimmed(form.schedule_kind.value_or("cron"));
}

std::string session_target(const CronJobForm& form) {
  return trimmed(form.session_target.value_or("isolated"));
}

bool one_of(std::string_view value, const auto& words) {
  return std::ranges::find(words, value) != words.end();
}

void add_option(CronArgs& args, std::string_view flag, const std::optional<std::string>& value) {
  if (auto text = present(value)) {
    args.emplace_back(flag);
    args.push_back(std::move(*text));
  }
}

enum class Mode { kAdd, kEdit };

CronArgs job_args(CronArgs args, const CronJobForm& form, Mode mode) {
  bool edit = mode == Mode::kEdit;
  auto session = session_target(form);
  // The main session takes a system event, not an agent turn: OpenClaw
  // refuses "--message", delivery and the agent turn's settings there.
  bool agent_turn = session != "main";
  args.insert(args.end(), {"--name", trimmed(form.name), "--session", session});
  args.insert(args.end(), {agent_turn ? "--message" : "--system-event", trimmed(form.message)});
  args.insert(args.end(), {"--" + schedule_kind(form), trimmed(form.schedule_value)});
  add_option(args, "--tz", form.tz);

  if (agent_turn) {
    if (form.announce.value_or(false)) {
      args.emplace_back("--announce");
      add_option(args, "--channel", form.channel);
      add_option(args, "--to", form.destination);
      if (form.best_effort_deliver.value_or(false))
        args.emplace_back("--best-effort-deliver");
      else if (edit)
        args.emplace_back("--no-best-effort-deliver");
    } else if (form.no_deliver.value_or(true)) {
      args.emplace_back("--no-deliver");
    }
  }

  if (auto agent = present(form.agent_id)) {
    args.insert(args.end(), {"--agent", std::move(*agent)});
  } else if (edit) {
    args.emplace_back("--clear-agent");
  }

  if (agent_turn) {
    if (form.light_context.value_or(false))
      args.emplace_back("--light-context");
    else if (edit)
      args.emplace_back("--no-light-context");
    add_option(args, "--model", form.model);
    add_option(args, "--thinking", form.thinking);
    if (present(form.tools))
      add_option(args, "--tools", form.tools);
    else if (edit)
      args.emplace_back("--clear-tools");
  }
  return args;
}

}  // namespace

Result<std::string> checked_job_id(std::string_view id) {
  auto text = trimmed(id);
  if (text.empty()) return fail("任务 ID 不能为空");
  return text;
}

Status check_job_form(const CronJobForm& form) {
  if (trim(form.name).empty()) return fail("任务名称不能为空");
  if (trim(form.schedule_value).empty()) return fail("调度值不能为空");
  if (trim(form.message).empty()) return fail("任务消息不能为空");
  if (!one_of(schedule_kind(form), kScheduleKinds))
    return fail("当前仅支持 cron、every 或 at 调度方式");
  if (!one_of(session_target(form), kSessionTargets))
    return fail("当前仅支持 isolated、current 或 main 会话类型");
  return ok();
}

CronArgs add_job_args(const CronJobForm& form) {
  return job_args({"cron", "add", "--json"}, form, Mode::kAdd);
}

CronArgs edit_job_args(std::string_view id, const CronJobForm& form) {
  auto args = job_args({"cron", "edit"}, form, Mode::kEdit);
  args.insert(args.end(), {"--", std::string(id)});
  return args;
}

CronArgs list_jobs_args(std::optional<bool> include_disabled) {
  CronArgs args = {"cron", "list", "--json"};
  if (include_disabled.value_or(true)) args.emplace_back("--all");
  return args;
}

CronArgs remove_job_args(std::string_view id) {
  return {"cron", "remove", "--json", "--", std::string(id)};
}

CronArgs set_job_enabled_args(std::string_view id, bool enabled) {
  return {"cron", enabled ? "enable" : "disable", "--", std::string(id)};
}

CronArgs run_job_args(std::string_view id, std::optional<bool> due_only) {
  CronArgs args = {"cron", "run"};
  if (due_only.value_or(false)) args.emplace_back("--due");
  args.insert(args.end(), {"--", std::string(id)});
  return args;
}

CronArgs job_runs_args(std::string_view id, std::uint32_t limit) {
  return {"cron", "runs", "--id", std::string(id), "--limit", std::to_string(limit)};
}

std::uint32_t runs_limit(std::optional<std::uint32_t> limit) {
  return std::max<std::uint32_t>(limit.value_or(20), 1);
}

}  // namespace qm::commands::cron
