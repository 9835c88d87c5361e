#pragma once
// Answer records that several subsystems share. Fields are written in the
// order declared here, every one of them, an empty optional as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm::commands {

// The outcome of a long installation step.
struct OperationResult {
  bool success = false;
  std::string message;
  std::optional<std::string> error;
};
QM_RECORD(OperationResult, success, message, error)

// The outcome of one real request to an AI provider.
struct AiConnectionTestResult {
  bool success = false;
  std::string provider;
  std::string model;
  std::optional<std::string> response;
  std::optional<std::string> error;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> api_type;
  std::optional<std::string> request_path;
};
QM_RECORD(AiConnectionTestResult, success, provider, model, response, error, latency_ms, api_type,
          request_path)

// The outcome of a channel test or a pairing approval.
struct ChannelTestResult {
  bool success = false;
  std::string channel;
  std::string message;
  std::optional<std::string> error;
};
QM_RECORD(ChannelTestResult, success, channel, message, error)

// Whether a channel plug-in is installed.
struct PluginStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> plugin_name;
};
QM_RECORD(PluginStatus, installed, version, plugin_name)

// One step of a channel plug-in's install, as it begins: `channel` is the
// channel id ("openclaw-weixin"), `step` what is done now.
struct PluginInstallStep {
  std::string channel;
  std::string step;
};
QM_RECORD(PluginInstallStep, channel, step)

struct WeixinPluginStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> plugin_name;
  std::vector<std::string> bound_account_ids;
  // While the plug-in is missing: why the installed release can take no
  // published version of it, when the manager knows that already.
  std::optional<std::string> install_refusal;
};
QM_RECORD(WeixinPluginStatus, installed, version, plugin_name, bound_account_ids, install_refusal)

// One log source.
struct LogFileInfo {
  std::string id;
  std::string label;
  std::string path;
  bool exists = false;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> last_modified_ms;
};
QM_RECORD(LogFileInfo, id, label, path, exists, size_bytes, last_modified_ms)

// One page of a log source, read backwards.
struct LogPage {
  LogFileInfo file;
  std::optional<std::uint64_t> before_offset;
  std::optional<std::uint64_t> next_before_offset;
  bool has_more = false;
  bool truncated = false;
  std::uint64_t bytes_read = 0;
  std::vector<std::string> lines;
};
QM_RECORD(LogPage, file, before_offset, next_before_offset, has_more, truncated, bytes_read, lines)

}  // namespace qm::commands
