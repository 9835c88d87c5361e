#include "commands/cron/cron_rules.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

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

// Reads the one-off time's text left to right; each step takes a part or
// leaves the position as it was.
struct TimeScan {
  std::string_view text;
  std::size_t at = 0;

  std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
    std::size_t end = at;
    while (end < text.size() && end - at < max_digits && text[end] >= '0' && text[end] <= '9')
      ++end;
    if (end - at < min_digits) return std::nullopt;
    int value = 0;
    for (; at < end; ++at) value = value * 10 + (text[at] - '0');
    return value;
  }
  bool take(std::string_view choices) {
    if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
  }
  bool done() const { return at == text.size(); }
};

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A date and time as ISO text with a "T", zero-padded, with its fraction and
// offset as typed; none for anything else.
std::optional<std::string> iso_date_time(std::string_view text) {
  TimeScan scan{text};
  auto year = scan.number(4, 4);
  if (!year || !scan.take("-")) return std::nullopt;
  auto month = scan.number(1, 2);
  if (!month || !scan.take("-")) return std::nullopt;
  auto day = scan.number(1, 2);
  if (!day || !scan.take(" Tt")) return std::nullopt;
  auto hour = scan.number(1, 2);
  if (!hour || !scan.take(":")) return std::nullopt;
  auto minute = scan.number(2, 2);
  if (!minute) return std::nullopt;
  std::optional<int> second;
  if (scan.take(":") && !(second = scan.number(2, 2))) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || second.value_or(0) > 59)
    return std::nullopt;
  auto iso = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", *year, *month, *day, *hour, *minute);
  if (second) iso += fmt::format(":{:02}", *second);
  if (second && scan.take(".")) {
    auto from = scan.at - 1;
    if (!scan.number(1, 9)) return std::nullopt;
    iso += text.substr(from, scan.at - from);
  }
  if (scan.take("Zz")) {
    iso += "Z";
  } else if (auto sign = scan.at; scan.take("+-")) {
    auto hours = scan.number(2, 2);
    if (!hours || !scan.take(":")) return std::nullopt;
    auto minutes = scan.number(2, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    iso += text.substr(sign, scan.at - sign);
  }
  if (!scan.done()) return std::nullopt;
  return iso;
}

// A duration from now as both releases read one: a positive number and one
// unit of ms, s, m, h or d.
bool is_duration(std::string_view text) {
  TimeScan scan{text};
  auto whole = scan.number(1, 9);
  if (!whole) return false;
  bool positive = *whole > 0;
  if (scan.take(".")) {
    auto from = scan.at;
    if (!scan.number(1, 9)) return false;
    positive = positive ||
               text.substr(from, scan.at - from).find_first_not_of('0') != std::string_view::npos;
  }
  auto unit = ascii_lower(text.substr(scan.at));
  return positive &&
         one_of(std::string_view(unit), std::array<std::string_view, 5>{"ms", "s", "m", "h", "d"});
}

// The one-off time as `cron add --at` takes it on both releases. The page
// offers the local date and time ("2026-12-17 15:30", to be read in --tz):
// only with a "T" do both read it in --tz (2026.9.6 refuses the blank, 2026.5.7
// reads it in its own process's zone).
std::optional<std::string> one_off_time(std::string_view typed) {
  auto text = trim(typed);
  if (auto iso = iso_date_time(text)) return iso;
  if (is_duration(text)) return std::string(text);
  return std::nullopt;
}

// A one-off time to show as the form's example: a week from today at 09:00,
// still to come in every zone, so that a user who copies it gets a job.
std::string one_off_example() {
  using namespace std::chrono;
  year_month_day day{floor<days>(system_clock::now()) + days{7}};
  return fmt::format("{:04}-{:02}-{:02} 09:00", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string schedule_value(const CronJobForm& form, std::string_view kind) {
  if (kind == "at")
    if (auto time = one_off_time(form.schedule_value)) return *time;
  return trimmed(form.schedule_value);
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
  auto kind = schedule_kind(form);
  args.insert(args.end(), {"--" + kind, schedule_value(form, kind)});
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
  if (schedule_kind(form) == "at" && !one_off_time(form.schedule_value))
    return fail("单次执行时间格式不正确：请填写本地日期和时间，例如 {}", one_off_example());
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
