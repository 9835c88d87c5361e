/*
 * Both ends of an exchange between the manager and an elevated second run of its own executable.
 * request_privileged_lock writes a request file, runs the helper and reads the answer from a
 * second file; run_privileged_lock_helper reads that request, has carry_out lock or release the
 * paths, and writes the answer. The two kinds of run are tied together by the state file, keyed by
 * lock key, which carries a file's earlier protection from its lock to a later unlock. The
 * launcher that starts the helper sits in one process-wide slot, so a replacement has to be set
 * before the request is made.
 */
#include "commands/config/file_lock/privileged_lock.h"

#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>

#include "base/identity.h"
#include "base/locked_value.h"
#include "base/text.h"
#include "commands/config/file_lock/file_lock.h"
#include "platform/bounded_read.h"
#include "platform/child_process.h"
#include "platform/elevation.h"
#include "platform/environment.h"
#include "platform/file_protection.h"
#include "platform/files.h"
#include "platform/private_exchange.h"
#include "platform/process_table.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"
#include "utils/shell/runners.h"

// Compares with operation_name, the same function to_json writes with, so both directions share
// one spelling. The match is exact: `Lock` is refused.
qm::Result<qm::commands::config::PrivilegedLockOperation>
qm::ArgDecoder<qm::commands::config::PrivilegedLockOperation>::decode(const Json& value) {
  using commands::config::PrivilegedLockOperation;
  auto name = QM_TRY(ArgDecoder<std::string>::decode(value));
  for (auto operation : {PrivilegedLockOperation::kLock, PrivilegedLockOperation::kUnlock})
    if (name == commands::config::operation_name(operation)) return operation;
  return fail("unknown variant `{}`, expected `lock` or `unlock`", name);
}

namespace qm::commands::config {

namespace fs = std::filesystem;

std::string_view operation_name(PrivilegedLockOperation operation) {
  return operation == PrivilegedLockOperation::kLock ? "lock" : "unlock";
}

namespace {

// The lock's state and the helper's answer: small JSON records, and a file
// past this is none the manager or its helper wrote.
constexpr std::size_t kLockRecordLimitBytes = 1024 * 1024;

fs::path state_path_in(const fs::path& state_dir) {
  return state_dir / kLockStateFileName;
}

// Files that hold keys or tokens. One of them that the helper gives back
// without a record becomes the user's alone, as the manager writes them.
constexpr std::array<std::string_view, 6> kSecretFileNames = {
    "openclaw.json",      "env",         "manager-settings.json",
    "auth-profiles.json", "paired.json", "quenlow-device-key.json"};

// Compares the last path component alone, and exactly: `/a/env` is secret, `/a/env.bak` is plain.
platform::FileSecrecy secrecy_of(const fs::path& path) {
  auto name = path.filename().native();
  return std::ranges::find(kSecretFileNames, name) != kSecretFileNames.end()
             ? platform::FileSecrecy::kSecret
             : platform::FileSecrecy::kPlain;
}

Result<PrivilegedHelperRequest> parse_request(std::string_view text) {
  return ArgDecoder<PrivilegedHelperRequest>::decode(QM_TRY(parse_json(text)));
}

std::string request_text(const PrivilegedHelperRequest& request) {
  OrderedJson json = request;
  return to_pretty_json_text(json);
}

std::string response_text(const Status& outcome) {
  OrderedJson json = PrivilegedHelperResponse{
      .success = outcome.has_value(),
      .error = outcome ? std::nullopt : std::optional<std::string>(outcome.error())};
  return to_pretty_json_text(json);
}

Result<PrivilegedHelperResponse> parse_response(std::string_view text) {
  return ArgDecoder<PrivilegedHelperResponse>::decode(QM_TRY(parse_json(text)));
}

// Hand-read, since an entry's platform is checked against this system before
// its other fields (an entry of another system has fields of its own).
Result<PrivilegedLockStateFile> parse_state(std::string_view text) {
  auto json = QM_TRY(parse_json(text));
  // A text that is no JSON object takes the same way out as one without `entries`: `found` is
  // end() and the parse fails.
  auto found = json.is_object() ? json.find("entries") : json.end();
  if (found == json.end()) return fail("missing field `entries`");
  using EntriesByKey = std::map<std::string, Json>;
  auto entries = QM_TRY(ArgDecoder<EntriesByKey>::decode(*found));
  PrivilegedLockStateFile state;
  for (const auto& [key, value] : entries) {
    // Only a string naming another system is refused here; an entry whose `platform` is absent or
    // no string is left to the decoder below.
    auto platform = value.is_object() ? value.find("platform") : value.end();
    if (platform != value.end() && platform->is_string() &&
        *platform != platform::protection_kind())
      return fail("unknown variant `{}`, expected `{}`", platform->get<std::string>(),
                  platform::protection_kind());
    // One entry that does not decode fails the whole parse, so carry_out stops before it touches a
    // file and never saves a state short of that entry.
    state.entries[key] = QM_TRY(ArgDecoder<PrivilegedLockStateEntry>::decode(value));
  }
  return state;
}

// `entries` is written even when the map is empty, because parse_state refuses a text without it.
std::string state_text(const PrivilegedLockStateFile& state) {
  OrderedJson entries = OrderedJson::object();
  for (const auto& [key, entry] : state.entries) entries[key] = entry;
  OrderedJson json;
  json["entries"] = std::move(entries);
  return to_pretty_json_text(json);
}

// The helper's run over the listed files. It returns the outcome; the state
// is saved whenever a file changed, also when a later file failed, so that
// no file stays locked without its remembered protection.
Status carry_out(const PrivilegedHelperRequest& request, const platform::HelperUser& user) {
  fs::path state_dir = request.state_dir;
  if (auto prepared = platform::prepare_helper_state_folder(state_dir, user); !prepared)
    return fail("创建高权限文件锁状态目录失败: {}", prepared.error());
  auto state_path = state_path_in(state_dir);
  auto stored = platform::read_helper_state_file(state_path, user);
  // A read failure ends the run, while a read without a text leaves the state empty. Taking a
  // failure for an empty state would let the save below overwrite the remembered descriptors.
  if (!stored)
    return fail("解析高权限文件锁状态失败 ({}): {}", path_text(state_path), stored.error());
  PrivilegedLockStateFile state;
  if (*stored) {
    auto parsed = parse_state(**stored);
    if (!parsed)
      return fail("解析高权限文件锁状态失败 ({}): {}", path_text(state_path), parsed.error());
    state = std::move(*parsed);
  }

  // The outcome and the need to save are kept apart. If the second of three newly locked paths
  // fails, the first one's entry is still saved, the third is not tried, and the second's error is
  // returned.
  Status outcome = ok();
  bool changed = false;
  for (const auto& text : request.paths) {
    fs::path path = text;
    auto key = lock_key(path);
    // Looked up afresh for each path, so a path listed twice sees the entry its first pass added
    // or erased.
    auto remembered = state.entries.find(key);
    std::error_code error;
    // Looks at the name itself, so a link whose target is gone still exists here. A status that
    // cannot be determined counts as missing.
    bool exists = fs::exists(fs::symlink_status(path, error));
    if (request.operation == PrivilegedLockOperation::kLock) {
      // Only a missing file without an entry is refused here; a remembered one goes on to
      // protect_file with its stored descriptor.
      if (!exists && remembered == state.entries.end()) {
        outcome = fail("锁定文件不存在: {}", text);
        break;
      }
      auto before = platform::protect_file(
          path, user,
          remembered != state.entries.end()
              ? std::optional<std::string_view>(remembered->second.descriptor)
              : std::nullopt);
      if (!before) {
        outcome = fail("锁定文件失败 ({}): {}", text, before.error());
        break;
      }
      // A file locked again keeps the protection from before its first lock.
      if (remembered == state.entries.end()) {
        state.entries[key] = {std::string(platform::protection_kind()), std::move(*before)};
        changed = true;
      }
    } else {
      // Unlocking a file that is gone succeeds without touching any protection, and its entry is
      // dropped below. An existing file without an entry has no descriptor to restore, so it is
      // reset by its secrecy instead.
      if (exists) {
        auto released =
            remembered != state.entries.end()
                ? platform::restore_file_protection(path, remembered->second.descriptor, user)
                : platform::reset_file_protection(path, user, secrecy_of(path));
        if (!released) {
          outcome = fail("解锁文件失败 ({}): {}", text, released.error());
          break;
        }
      }
      // Reached only when the release succeeded or there was nothing to release. After a failed
      // restore the entry stays, so a later unlock still has the descriptor.
      if (remembered != state.entries.end()) {
        state.entries.erase(remembered);
        changed = true;
      }
    }
  }
  // A successful run saves even when no entry changed; only a failure that changed nothing leaves
  // the state file alone.
  if (outcome || changed) {
    auto saved = platform::write_helper_state_file(state_path, state_text(state), user);
    if (!saved) {
      auto write_error =
          fmt::format("写入高权限文件锁状态失败 ({}): {}", path_text(state_path), saved.error());
      // After a failed file the state could not be kept either: say both.
      outcome =
          outcome ? fail(std::move(write_error)) : fail("{}; {}", outcome.error(), write_error);
    }
  }
  return outcome;
}

// The slot is built on the first call, so it does not depend on the order in which statics of
// other source files are initialised.
LockedValue<LockHelperLauncher>& launcher_slot() {
  static LockedValue<LockHelperLauncher> launcher(default_lock_helper_launcher());
  return launcher;
}

}  // namespace

Result<fs::path> privileged_exchange_file_path(std::string_view kind) {
  auto folder = QM_TRY(platform::private_exchange_folder());
  std::random_device device;
  // The first draw is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // The name pads the number to 16 hex digits: 255 gives `00000000000000ff`.
  std::uint64_t number = (std::uint64_t{device()} << 32) | device();
  return folder / fmt::format("quenlow-file-lock-{}-{}-{:016x}.json", kind,
                              platform::current_process_id(), number);
}

fs::path privileged_lock_state_path() {
  return state_path_in(shell::openclaw_state_dir());
}

Result<PrivilegedLockStateFile> load_privileged_lock_state() {
  return load_privileged_lock_state(privileged_lock_state_path());
}

Result<PrivilegedLockStateFile> load_privileged_lock_state(const fs::path& state_path) {
  auto text = platform::read_file_up_to(state_path, kLockRecordLimitBytes);
  // A read failure gives an empty state here but an error in carry_out, which writes its state
  // back. A text that was read but does not parse is an error in both.
  if (!text) return PrivilegedLockStateFile{};
  auto state = parse_state(*text);
  if (!state)
    return fail("解析高权限文件锁状态失败 ({}): {}", path_text(state_path), state.error());
  return state;
}

// Only an absent error gets the default words; an empty string is passed on as it is.
std::string privileged_helper_default_error(const std::optional<std::string>& error) {
  return error.value_or("高权限 helper 执行失败");
}

// A failure before carry_out is returned without a response file, so the client then has only its
// own run or read error to report.
Status run_privileged_lock_helper(const std::string& request_path) {
  auto user = platform::helper_user();
  auto text = platform::read_request_file(request_path, user);
  if (!text) return fail("读取 helper 请求失败 ({}): {}", request_path, text.error());
  auto request = parse_request(*text);
  if (!request) return fail("解析 helper 请求失败: {}", request.error());
  // The response goes beside the request, in the folder just checked.
  fs::path response_path = request->response_path;
  // The folders are compared as text, without resolving links. For the request `/x/q.json` the
  // response `/x/r.json` passes, while `/x/y/r.json` is refused.
  if (response_path.parent_path().lexically_normal() !=
      fs::path(request_path).parent_path().lexically_normal())
    return fail("写入 helper 响应失败: 响应文件必须与请求文件位于同一目录");
  // A relative folder would be resolved against the helper's working directory, which need not be
  // the caller's.
  if (!fs::path(request->state_dir).is_absolute())
    return fail("解析 helper 请求失败: state_dir 必须是绝对路径");

  auto outcome = carry_out(*request, user);
  // The answer is written for a failed outcome too, since it carries the reason to the client. If
  // writing fails, that error replaces the outcome, although files may already have been locked or
  // released.
  if (auto written = platform::write_response_file(response_path, response_text(outcome), user);
      !written)
    return fail("写入 helper 响应失败: {}", written.error());
  return outcome;
}

LockHelperLauncher default_lock_helper_launcher() {
  return {.executable = platform::current_executable_path,
          .run = [](const fs::path& program, const std::vector<std::string>& args) -> Status {
            // The launch may start the program itself or another program in front of it; only the
            // latter is looked up in PATH.
            auto launch = platform::elevated_command(program, args);
            // Without polkit there is no prompt; say so rather than "not found".
            if (launch.program != program.string() &&
                !platform::find_program(launch.program, platform::env_var("PATH").value_or("")))
              return fail("未找到 {}，无法以管理员身份运行文件锁 helper", launch.program);
            QM_TRY(shell::run_program(launch));
            return ok();
          }};
}

void set_lock_helper_launcher(LockHelperLauncher launcher) {
  launcher_slot().set(std::move(launcher));
}

Status request_privileged_lock(PrivilegedLockOperation operation,
                               const std::vector<std::string>& paths) {
  if (paths.empty()) return ok();
  auto request_path = privileged_exchange_file_path("request");
  if (!request_path) return fail("写入 helper 请求失败: {}", request_path.error());
  auto response_path = privileged_exchange_file_path("response");
  if (!response_path) return fail("写入 helper 请求失败: {}", response_path.error());

  PrivilegedHelperRequest request{.operation = operation,
                                  .response_path = path_text(*response_path),
                                  .request_username = platform::current_user_name()};
  request.paths = paths;
  // The helper opens the folder without following a link, so it gets the
  // real folder.
  auto state_dir = shell::openclaw_state_dir();
  std::error_code error;
  // Resolves the part of the path that exists and appends the rest, so a state folder not yet
  // created still gets a usable path.
  auto real_state_dir = fs::weakly_canonical(fs::absolute(state_dir, error), error);
  request.state_dir = path_text(error ? state_dir : real_state_dir);
  if (auto written = platform::create_private_file(*request_path, request_text(request)); !written)
    return fail("写入 helper 请求失败: {}", written.error());

  auto launcher = launcher_slot().get();
  // Errors are collected instead of returned at once, so that both exchange files are removed
  // whichever step failed.
  std::optional<std::string> launch_error, run_error, response_error;
  std::optional<PrivilegedHelperResponse> response;
  auto executable = launcher.executable();
  if (!executable) {
    launch_error = fmt::format("获取当前程序路径失败: {}", executable.error());
  } else {
    auto run = launcher.run(*executable,
                            {std::string(identity::kLockHelperSwitch), path_text(*request_path)});
    if (!run) run_error = run.error();
    // Read even after a failed run, because a helper that could not lock a file still writes its
    // reason there.
    auto text = platform::read_file_up_to(*response_path, kLockRecordLimitBytes);
    if (!text) {
      response_error =
          fmt::format("读取 helper 响应失败 ({}): {}", path_text(*response_path), text.error());
    } else if (auto parsed = parse_response(*text); !parsed) {
      response_error = fmt::format("解析 helper 响应失败: {}", parsed.error());
    } else {
      response = std::move(*parsed);
    }
  }
  fs::remove(*request_path, error);
  fs::remove(*response_path, error);

  if (launch_error) return fail(std::move(*launch_error));
  // The helper's answer outranks the run's error, being the more exact, and the run's error
  // outranks an unreadable answer, which may just follow from it. With neither a launch error nor
  // a response, response_error is set, so the last line can dereference it.
  if (response) {
    if (response->success) return ok();
    return fail(privileged_helper_default_error(response->error));
  }
  if (run_error) return fail(std::move(*run_error));
  return fail(std::move(*response_error));
}

}  // namespace qm::commands::config
