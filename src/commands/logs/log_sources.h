#pragma once
// The log files the manager shows: its own log, the gateway's output and error
// logs, two more logs of the state folder, and the newest runtime log that
// OpenClaw writes into its temporary folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/answers.h"

namespace qm::commands::logs {

// OpenClaw writes its runtime log here, whatever the state folder, when the
// folder is the user's own and closed to others' writes...
inline constexpr std::string_view kPreferredRuntimeLogFolder = "/tmp/openclaw";

// ...else into "openclaw-<uid>" in the temporary folder that Node reports.
// None when neither folder is the user's own: what is there was not written
// by the user's OpenClaw. The folder given to use_runtime_log_folder instead,
// while one is given.
std::optional<std::filesystem::path> runtime_log_folder();

// The folder shared by every installation of the user is no test's to read or
// empty: a test program gives one of its own here, for the whole process (none
// gives OpenClaw's back), and gets the one given before. The manager itself
// never gives one.
std::optional<std::filesystem::path> use_runtime_log_folder(
    std::optional<std::filesystem::path> folder);

struct LogSource {
  std::string id;
  std::string label;
  std::string path;
};

// The sources in their fixed order; `gateway_runtime` only while the runtime
// log folder holds a runtime log. The paths are the state folder's text with
// "/logs/gateway.log" and so on appended, as the user sees them.
std::vector<LogSource> log_sources(
    std::string_view state_text,
    const std::optional<std::filesystem::path>& runtime_folder = runtime_log_folder());

// The source whose id is exactly `id`.
std::optional<LogSource> find_log_source(
    std::string_view state_text, std::string_view id,
    const std::optional<std::filesystem::path>& runtime_folder = runtime_log_folder());

// The newest openclaw-*.log in the folder (never openclaw-gateway.log); among
// equal times the one listed last. None when there is no folder or it cannot
// be listed.
std::optional<std::string> latest_runtime_log(
    const std::optional<std::filesystem::path>& runtime_folder = runtime_log_folder());

// Whether the path exists, its size and last-write time. Never fails: a path
// whose metadata cannot be read is described as missing.
LogFileInfo describe_log_file(std::string_view id, std::string_view label, std::string_view path);

// The text of the state folder as the sources are built from it.
std::string state_folder_text();

}  // namespace qm::commands::logs
