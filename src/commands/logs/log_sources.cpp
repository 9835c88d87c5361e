/*
 * Builds the list of log files from the state folder's text and finds the one entry whose name is
 * not fixed, the runtime log with the latest write time. A lookup by id builds the whole list
 * anew, so its answer reflects the folder at that moment. Errors met while listing or describing
 * files become an absent source or a missing value. The replacement folder is the only state kept
 * between calls.
 */
#include "commands/logs/log_sources.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "platform/user_temp_folder.h"
#include "utils/shell/locations.h"

namespace qm::commands::logs {
namespace {

namespace fs = std::filesystem;

std::mutex given_folder_mutex;
std::optional<fs::path> given_folder;

// Milliseconds since 1970, none for a time before it.
std::optional<std::uint64_t> epoch_millis(fs::file_time_type time) {
  // Rounds down, not towards zero: half a millisecond before 1970 becomes -1 and is refused below,
  // where a plain duration cast would give 0.
  auto since_epoch =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(time))
          .time_since_epoch()
          .count();
  if (since_epoch < 0) return std::nullopt;
  return static_cast<std::uint64_t>(since_epoch);
}

// Nothing is asked of the part between prefix and suffix: the name only admits a file, and its
// write time decides.
bool is_runtime_log_name(std::string_view name) {
  return is_valid_utf8(name) && name.starts_with("openclaw-") && name.ends_with(".log") &&
         name != "openclaw-gateway.log";
}

}  // namespace

std::string state_folder_text() {
  return path_text(shell::openclaw_state_dir());
}

std::vector<LogSource> log_sources(std::string_view state_text,
                                   const std::optional<fs::path>& runtime_folder) {
  std::string state(state_text);
  std::vector<LogSource> sources = {
      {"operation", "管理器日志", path_text(shell::manager_log_path())},
      {"gateway", "gateway.log", state + "/logs/gateway.log"},
      {"gateway_err", "gateway.err.log", state + "/logs/gateway.err.log"},
      {"stderr", "stderr.log", state + "/stderr.log"},
      {"stdout", "stdout.log", state + "/stdout.log"},
  };
  if (auto runtime = latest_runtime_log(runtime_folder))
    sources.push_back({"gateway_runtime", "OpenClaw 运行日志", std::move(*runtime)});
  return sources;
}

std::optional<LogSource> find_log_source(std::string_view state_text, std::string_view id,
                                         const std::optional<fs::path>& runtime_folder) {
  // The list is a temporary that lives until the loop ends, so the match can be moved out of it.
  for (auto& source : log_sources(state_text, runtime_folder))
    if (source.id == id) return std::move(source);
  return std::nullopt;
}

std::optional<fs::path> runtime_log_folder() {
  {
    // Held only while the replacement is copied out; the search for the user's folder runs
    // unlocked.
    std::lock_guard lock(given_folder_mutex);
    if (given_folder) return given_folder;
  }
  return platform::user_temp_folder(kPreferredRuntimeLogFolder, "openclaw");
}

// Swapping under one lock lets a caller restore the former state by passing back what it got.
std::optional<fs::path> use_runtime_log_folder(std::optional<fs::path> folder) {
  std::lock_guard lock(given_folder_mutex);
  return std::exchange(given_folder, std::move(folder));
}

std::optional<std::string> latest_runtime_log(const std::optional<fs::path>& runtime_folder) {
  if (!runtime_folder) return std::nullopt;
  std::error_code error;
  fs::directory_iterator entries(*runtime_folder, error);
  if (error) return std::nullopt;
  std::optional<fs::path> newest;
  std::uint64_t newest_key = 0;
  // A listing that fails part way ends the loop, and the newest file found until then is still
  // returned.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const auto& file = entries->path();
    if (!is_runtime_log_name(file.filename().native())) continue;
    std::error_code status_error;
    // Follows symbolic links: a link to a file counts, a dangling one does not.
    auto status = fs::status(file, status_error);
    if (status_error || !fs::exists(status) || fs::is_directory(status)) continue;
    std::error_code time_error;
    auto time = fs::last_write_time(file, time_error);
    // A file with an unreadable time, or one before 1970, gets key 0: it loses to any later time
    // but is still returned when nothing better exists.
    std::uint64_t key = time_error ? 0 : epoch_millis(time).value_or(0);
    if (!newest || key >= newest_key) {
      newest = file;
      newest_key = key;
    }
  }
  if (!newest) return std::nullopt;
  return path_text(*newest);
}

LogFileInfo describe_log_file(std::string_view id, std::string_view label, std::string_view path) {
  LogFileInfo info{.id = std::string(id), .label = std::string(label), .path = std::string(path)};
  std::error_code error;
  auto status = fs::status(fs::path(path), error);
  if (error || !fs::exists(status)) return info;
  info.exists = true;
  if (!fs::is_directory(status)) {
    auto size = fs::file_size(fs::path(path), error);
    info.size_bytes = error ? 0 : size;
  }
  // The call resets the error code, so a failed size query above does not suppress the time.
  auto time = fs::last_write_time(fs::path(path), error);
  if (!error) info.last_modified_ms = epoch_millis(time);
  return info;
}

}  // namespace qm::commands::logs
