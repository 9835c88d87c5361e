#pragma once
// Locking and releasing protected files through the elevated helper: the
// manager runs its own executable a second time with administrator rights
// (the helper mode), hands it a request file and reads its response file.
// The helper remembers, per locked file, the file's protection from before
// the first lock in a state file of the state folder, so that releasing the
// file restores it exactly.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

enum class PrivilegedLockOperation { kLock, kUnlock };

// The operation as the exchange files spell it: "lock" or "unlock".
std::string_view operation_name(PrivilegedLockOperation operation);

template <class BasicJsonType,
          std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>
void to_json(BasicJsonType& json, PrivilegedLockOperation operation) {
  json = std::string(operation_name(operation));
}

}  // namespace qm::commands::config

template <>
struct qm::ArgDecoder<qm::commands::config::PrivilegedLockOperation> {
  static Result<commands::config::PrivilegedLockOperation> decode(const Json& value);
};

namespace qm::commands::config {

inline constexpr std::string_view kLockStateFileName = "manager-file-lock-helper-state.json";

struct PrivilegedHelperRequest {
  PrivilegedLockOperation operation = PrivilegedLockOperation::kLock;
  std::vector<std::string> paths;
  std::string response_path;
  std::string request_username;
  // The caller's state folder: the helper may be started without the
  // caller's environment, so the request names it.
  std::string state_dir;
};
QM_RECORD_ARGS(PrivilegedHelperRequest, kVerbatim, operation, paths, response_path,
               request_username, state_dir)

struct PrivilegedHelperResponse {
  bool success = false;
  std::optional<std::string> error;
};
QM_RECORD_ARGS(PrivilegedHelperResponse, kVerbatim, success, error)

// One remembered file: its protection before the first lock.
struct PrivilegedLockStateEntry {
  std::string platform;
  std::string descriptor;
};
QM_RECORD_ARGS(PrivilegedLockStateEntry, kVerbatim, platform, descriptor)

struct PrivilegedLockStateFile {
  std::map<std::string, PrivilegedLockStateEntry> entries;  // lock key -> entry
};

// A new exchange file path ("request" or "response") in the user's private
// exchange folder; every call draws a new name.
Result<std::filesystem::path> privileged_exchange_file_path(std::string_view kind);

// The helper's state file in the state folder.
std::filesystem::path privileged_lock_state_path();

// The state file as anyone may read it: unreadable or missing counts as empty.
Result<PrivilegedLockStateFile> load_privileged_lock_state();
Result<PrivilegedLockStateFile> load_privileged_lock_state(const std::filesystem::path& state_path);

std::string privileged_helper_default_error(const std::optional<std::string>& error);

// The body of the helper mode: reads the request, locks or releases every
// listed file, saves the state and writes the response.
Status run_privileged_lock_helper(const std::string& request_path);

// How the client starts the helper; replaced in tests.
struct LockHelperLauncher {
  std::function<Result<std::filesystem::path>()> executable;
  std::function<Status(const std::filesystem::path& program, const std::vector<std::string>& args)>
      run;
};

LockHelperLauncher default_lock_helper_launcher();
void set_lock_helper_launcher(LockHelperLauncher launcher);

// The client: one elevated helper run for all `paths`; blocks until it ends.
// Nothing happens for an empty list.
Status request_privileged_lock(PrivilegedLockOperation operation,
                               const std::vector<std::string>& paths);

}  // namespace qm::commands::config
