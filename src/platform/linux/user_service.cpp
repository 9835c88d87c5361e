/*
 * Manages a user's systemd services by running systemctl --user under a time limit and reading its
 * output. A query yields the state that deletion later needs, because the path of the unit file
 * comes from there. A stop is merely requested, so a caller that wants the unit stopped before
 * deleting it has to query again until it is.
 */
#include "platform/user_service.h"

#include <chrono>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

// systemctl answers at once unless the user's systemd hangs; then it must not
// hold the caller for long.
constexpr std::chrono::seconds kSystemctlLimit{15};

// Returns standard output on exit code 0. Otherwise the error is the first of these that is not
// blank: standard error, standard output, the exit code.
Result<std::string> systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "--user");
  ChildSpec launch{.program = "systemctl", .args = std::move(args)};
  auto run = run_with_limit(launch, kSystemctlLimit, std::chrono::milliseconds(50));
  if (!run) return fail(std::move(run).error());
  if (run->timed_out) return fail("systemctl --user 超过 {} 秒未结束", kSystemctlLimit.count());
  const auto& output = run->output;
  if (output.exit_code == 0) return utf8_lossy(output.stdout_bytes);
  auto errors = std::string(trim(utf8_lossy(output.stderr_bytes)));
  if (!errors.empty()) return fail(clipped_text(errors));
  auto printed = std::string(trim(utf8_lossy(output.stdout_bytes)));
  if (!printed.empty()) return fail(clipped_text(printed));
  return fail("systemctl --user 退出码: {}", output.exit_code);
}

}  // namespace

bool service_unit_file_present(std::string_view prefix) {
  std::vector<std::filesystem::path> folders = {"/etc/systemd/system"};
  if (auto home = home_dir()) folders.push_back(*home / ".config" / "systemd" / "user");
  for (const auto& folder : folders) {
    std::error_code error;
    // A folder that is missing or unreadable sets the error, which skips it and moves on to the
    // next one.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
      auto name = entries->path().filename().native();
      // With the prefix "app", both "app.service" and "app-1.service" match, but "app.timer" does
      // not.
      if (name.starts_with(prefix) && name.ends_with(".service")) return true;
    }
  }
  return false;
}

Result<UserServiceState> query_user_service(std::string_view unit) {
  auto shown = QM_TRY(systemctl(
      {"show", "--property=LoadState,ActiveState,FragmentPath", "--", std::string(unit)}));
  UserServiceState state;
  std::string load_state;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    // Splitting at the first '=' keeps any later one in the value.
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto key = line.substr(0, equals);
    auto value = line.substr(equals + 1);
    if (key == "LoadState") load_state = value;
    if (key == "ActiveState") state.active_state = value;
    if (key == "FragmentPath") state.unit_file = value;
  }
  // A unit that is still running after its file went away exists too.
  state.exists = !load_state.empty() && (load_state != "not-found" || !state.stopped());
  return state;
}

Status request_user_service_stop(std::string_view unit) {
  // With --no-block the command returns once the stop job is queued, so success does not mean that
  // the unit has stopped.
  QM_TRY(systemctl({"stop", "--no-block", "--", std::string(unit)}));
  return ok();
}

Status delete_user_service(std::string_view unit, const UserServiceState& state) {
  if (!state.unit_file.empty()) {
    // Disabling comes before the removal because systemctl needs the unit file to find out what to
    // disable.
    QM_TRY(systemctl({"disable", "--", std::string(unit)}));
    std::error_code error;
    // A file that is already gone is not an error here, so a repeated deletion can go on.
    std::filesystem::remove(state.unit_file, error);
    if (error)
      return fail("删除 {} 失败: {}", path_text(state.unit_file), system_error_text(error));
  }
  // Makes systemd forget the removed file; it also runs when no unit file was known.
  QM_TRY(systemctl({"daemon-reload"}));
  // A unit that failed before is remembered until its state is reset.
  (void)systemctl({"reset-failed", "--", std::string(unit)});
  return ok();
}

}  // namespace qm::platform
