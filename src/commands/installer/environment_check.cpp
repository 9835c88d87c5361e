/*
 * Gathers what is installed by probing the disk and running version queries, and folds the answers
 * into one record. The package's Node range is read first, because the managed runtime's version
 * is judged against it. A probe that finds nothing yields an empty optional, and the two kinds of
 * emptiness act in opposite ways: a missing version fails the check, a missing range only drops
 * the package's own condition. The command at the end adds logging around the same gathering.
 */
#include "commands/installer/environment_check.h"

#include <charconv>
#include <filesystem>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/installer/node_range.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"
#include "utils/shell/runners.h"

namespace qm::commands::installer {
namespace {

// The view points into the caller's string, so the optional has to outlive the log call it is
// passed to.
std::string_view shown(const std::optional<std::string>& version) {
  return version ? std::string_view(*version) : std::string_view("(none)");
}

// Each level is tested for its type before it is read, since a package.json may hold anything
// there: both {"engines": "22"} and {"engines": {"node": 22}} give no range.
std::optional<std::string> node_range_of(const std::optional<Json>& manifest) {
  if (!manifest) return std::nullopt;
  auto engines = manifest->find("engines");
  if (engines == manifest->end() || !engines->is_object()) return std::nullopt;
  auto node = engines->find("node");
  if (node == engines->end() || !node->is_string()) return std::nullopt;
  return node->get<std::string>();
}

}  // namespace

std::optional<std::string> openclaw_package_node_range(const std::filesystem::path& folder) {
  return node_range_of(shell::openclaw_package_manifest(folder));
}

std::optional<std::string> installed_openclaw_node_range() {
  auto manifest = shell::openclaw_package_manifest(shell::openclaw_home());
  if (!manifest) {
    auto launcher = shell::find_openclaw();
    // The launcher's target is a file, so the folder holding it is tried as the package folder.
    // Without a launcher or a target the manifest stays empty, which node_range_of turns into no
    // range.
    if (auto target = launcher ? shell::launcher_target(*launcher) : std::nullopt)
      manifest = shell::openclaw_package_manifest(target->parent_path());
  }
  return node_range_of(manifest);
}

ManagedRuntime managed_runtime(const std::optional<std::string>& package_range) {
  ManagedRuntime runtime;
  runtime.installed = managed_node_exists();
  runtime.version = managed_node_version();
  // A `node` that exists but does not run leaves the version empty, so the runtime can be
  // installed and still not pass here.
  runtime.version_ok = node_version_ok_for(runtime.version, package_range);
  return runtime;
}

bool node_version_ok_for(const std::optional<std::string>& version,
                         const std::optional<std::string>& package_range) {
  // Must come first: it also turns away an empty version, which is what makes the dereference at
  // the end valid. The floor of 22 holds whatever the package asks, so v20.10.0 fails even against
  // ">=18".
  if (!node_version_supported(version)) return false;
  if (!package_range) return true;
  // A range this check cannot read is left to npm and OpenClaw's own start check.
  return node_version_in_range(*version, *package_range).value_or(true);
}

bool managed_node_exists() {
  return platform::path_exists(shell::managed_node_exe());
}

std::optional<std::string> managed_node_version() {
  auto node = shell::managed_node_exe();
  if (!platform::path_exists(node)) return std::nullopt;
  auto output = shell::tool_version(node.string());
  if (!output) return std::nullopt;
  auto trimmed = trim(*output);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool node_version_supported(const std::optional<std::string>& version) {
  if (!version) return false;
  std::string_view text = *version;
  while (text.starts_with('v')) text.remove_prefix(1);
  // Keeps the major part: "v22.12.0" has become "22.12.0" and is cut to "22". Without a dot, find
  // gives npos and the whole text stays.
  text = text.substr(0, text.find('.'));
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses what is left of "v" or ".5" (nothing), and signs, spaces or suffixes such as "22-rc".
  // The one plus dropped above would be refused here too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint32_t major = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  // A major too large for 32 bits, such as 4294967296, is reported as an error by from_chars and
  // counts as unsupported.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  return major >= 22;
}

std::optional<std::string> read_openclaw_version() {
  return config::openclaw_version_output(config::VersionRead::kCheck);
}

EnvironmentStatus check_environment_status() {
  EnvironmentStatus status;
  status.os = std::string(shell::platform_name());
  auto runtime = managed_runtime(installed_openclaw_node_range());
  status.node_version = runtime.version;
  status.node_installed = runtime.installed;
  status.node_version_ok = runtime.version_ok;
  // The page asks at every start and after every step, and each run is a
  // Node start of its own: a release whose files show it is not asked again
  // while they stay as they were.
  status.openclaw_version = read_openclaw_version();
  // An OpenClaw whose version query fails still counts as installed when its launcher is found;
  // the search runs only in that case.
  status.openclaw_installed =
      status.openclaw_version.has_value() || shell::find_openclaw().has_value();
  status.config_dir_exists = platform::path_exists(shell::openclaw_state_dir());
  // The state folder is reported but does not decide readiness.
  status.ready = status.openclaw_installed && status.node_version_ok && status.node_installed;
  return status;
}

Result<EnvironmentStatus> check_environment() {
  auto& logger = log::get(log::kInstaller);
  logger.info("[环境检查] 开始检查系统环境...");
  auto status = check_environment_status();
  logger.info("[环境检查] 操作系统: {}", status.os);
  logger.info("[环境检查] Node.js: installed={}, version={}, version_ok={}", status.node_installed,
              shown(status.node_version), status.node_version_ok);
  logger.info("[环境检查] OpenClaw: installed={}, version={}", status.openclaw_installed,
              shown(status.openclaw_version));
  logger.info("[环境检查] 配置目录: {}, exists={}", path_text(shell::openclaw_state_dir()),
              status.config_dir_exists);
  logger.info("[环境检查] 环境就绪状态: ready={}", status.ready);
  return status;
}

}  // namespace qm::commands::installer
