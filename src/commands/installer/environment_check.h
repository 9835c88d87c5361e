#pragma once
// What this machine already has: the managed Node runtime with a usable
// version, an OpenClaw program, the OpenClaw state folder. Only the managed
// runtime counts as an installed Node; a Node on the PATH is not looked at.

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::installer {

struct EnvironmentStatus {
  bool node_installed = false;
  std::optional<std::string> node_version;
  bool node_version_ok = false;
  bool openclaw_installed = false;
  std::optional<std::string> openclaw_version;
  bool config_dir_exists = false;
  bool ready = false;
  std::string os;
};
QM_RECORD(EnvironmentStatus, node_installed, node_version, node_version_ok, openclaw_installed,
          openclaw_version, config_dir_exists, ready, os)

// Never fails: a probe that goes wrong gives false or null. Runs the version
// queries as children and blocks until they end; OpenClaw's answer as
// read_openclaw_version gives it.
EnvironmentStatus check_environment_status();

// The managed runtime's `node` exists (any kind of entry).
bool managed_node_exists();
// What the managed `node` prints for --version, trimmed; none when it is
// missing, fails or prints nothing.
std::optional<std::string> managed_node_version();
// The major number (after any leading lower-case "v"s) is 22 or more.
bool node_version_supported(const std::optional<std::string>& version);
// The `engines.node` range of the installed OpenClaw package: the managed
// install's, else that of the package behind the found launcher; none
// without a package or a range.
std::optional<std::string> installed_openclaw_node_range();
// `node_version_supported`, and within the package's range when there is
// one (2026.9 needs ">=24.16.0 <25 || >=26.1.0"; a range that cannot be read
// does not count).
bool node_version_ok_for(const std::optional<std::string>& version,
                         const std::optional<std::string>& package_range);
// The `engines.node` range of the OpenClaw package in `folder` (its
// package.json); none without the package or a range.
std::optional<std::string> openclaw_package_node_range(const std::filesystem::path& folder);

// The managed runtime against the one Node rule that the environment check,
// `install_nodejs` and the OpenClaw deployment's runtime step share: it is
// there, and its version passes `node_version_ok_for` the package's range. A
// repair the check offers therefore never answers "ready" unchanged.
struct ManagedRuntime {
  bool installed = false;
  std::optional<std::string> version;
  bool version_ok = false;
  bool fits() const { return installed && version_ok; }
};
ManagedRuntime managed_runtime(const std::optional<std::string>& package_range);

// What `openclaw --version` prints, trimmed (possibly empty); none when it
// fails. A check of the installed release (config::VersionRead::kCheck): the
// answer kept from before only while files that show the release stay as they
// were.
std::optional<std::string> read_openclaw_version();

// Command: the environment as it is now.
Result<EnvironmentStatus> check_environment();

}  // namespace qm::commands::installer
