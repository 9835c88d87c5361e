#pragma once
// The log files the manager shows: its own log, the gateway's output and error
// logs, two more logs of the state folder, and the newest runtime log that
// OpenClaw writes into /tmp/openclaw.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/answers.h"

namespace qm::commands::logs {

// OpenClaw writes its runtime log here, whatever the state folder.
inline constexpr std::string_view kRuntimeLogFolder = "/tmp/openclaw";

struct LogSource {
  std::string id;
  std::string label;
  std::string path;
};

// The sources in their fixed order; `gateway_runtime` only while the runtime
// log folder holds a runtime log. The paths are the state folder's text with
// "/logs/gateway.log" and so on appended, as the user sees them.
std::vector<LogSource> log_sources(std::string_view state_text,
                                   const std::filesystem::path& runtime_folder = kRuntimeLogFolder);

// The source whose id is exactly `id`.
std::optional<LogSource> find_log_source(
    std::string_view state_text, std::string_view id,
    const std::filesystem::path& runtime_folder = kRuntimeLogFolder);

// The newest openclaw-*.log in the folder (never openclaw-gateway.log); among
// equal times the one listed last. None when the folder cannot be listed.
std::optional<std::string> latest_runtime_log(
    const std::filesystem::path& runtime_folder = kRuntimeLogFolder);

// Whether the path exists, its size and last-write time. Never fails: a path
// whose metadata cannot be read is described as missing.
LogFileInfo describe_log_file(std::string_view id, std::string_view label, std::string_view path);

// The text of the state folder as the sources are built from it.
std::string state_folder_text();

}  // namespace qm::commands::logs
