/*
 * Compares the local OpenClaw version with the one the resource base publishes, and carries out
 * the reinstall that serves upgrade, rollback and repair alike. The check settles the local side
 * first, then reads the manifest, and puts each obstacle into its record instead of returning a
 * failed Result. The update does not consult the check: it claims the installer operation, tests
 * the install folder, stops the gateway in two ways and hands over to the CDN install. Its
 * refusals are records too, so a caller must look inside the record to learn of them.
 */
#include "commands/installer/openclaw_update.h"

#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/version_compare.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/install_folder.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_timings.h"
#include "commands/installer/openclaw_deployment.h"
#include "commands/installer/resource_base.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/packages/installer_log.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::installer {
namespace {

spdlog::logger& logger() {
  return log::get(log::kInstaller);
}

// The view points into `text`, so it may be used only while that optional is alive.
std::string_view shown(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view("(none)");
}

// Copies the trimmed text out, so the result outlives the manifest: " 1.4 " gives "1.4", while "
// " and the number 1.4 give none.
std::optional<std::string> usable_version(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto text = trim(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> manifest_latest_version(const Json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  // An unusable value does not end the search: with `version` blank and `meta.lastTouchedVersion`
  // "1.4", the answer is "1.4".
  if (auto version = manifest.find("version"); version != manifest.end())
    if (auto usable = usable_version(*version)) return usable;
  if (auto meta = manifest.find("meta"); meta != manifest.end() && meta->is_object())
    if (auto touched = meta->find("lastTouchedVersion"); touched != meta->end())
      if (auto usable = usable_version(*touched)) return usable;
  if (auto packages = manifest.find("packages");
      packages != manifest.end() && packages->is_array()) {
    // Array order decides, not the highest number: versions "", "1.2", "1.3" give "1.2".
    for (const auto& entry : *packages) {
      if (!entry.is_object()) continue;
      if (auto version = entry.find("version"); version != entry.end())
        if (auto usable = usable_version(*version)) return usable;
    }
  }
  return std::nullopt;
}

Result<OpenClawUpdateCheck> check_openclaw_update() {
  logger().info("[版本检查] 开始检查 OpenClaw 更新...");
  auto current = read_openclaw_version();
  // An executable whose version cannot be read still counts as installed; that case ends in the
  // "reinstall" offer below.
  bool installed = current.has_value() || shell::find_openclaw().has_value();
  logger().info("[版本检查] 当前版本: {}", shown(current));
  if (!installed) {
    logger().info("[版本检查] OpenClaw 未安装");
    return OpenClawUpdateCheck{.error = "OpenClaw 未安装"};
  }

  auto manifest = fetch_resource_manifest(resource_base_url());
  if (!manifest) {
    logger().warn("[版本检查] 获取 CDN 版本失败: {}", manifest.error());
    return OpenClawUpdateCheck{.current_version = current, .error = manifest.error()};
  }
  auto latest = manifest_latest_version(*manifest);
  logger().info("[版本检查] 最新版本: {}", shown(latest));
  if (!latest)
    return OpenClawUpdateCheck{.current_version = current,
                               .error = "CDN manifest 中缺少 OpenClaw 版本号"};
  // Without a local version there is nothing to compare, so this record carries both an offer and
  // an error.
  if (!current)
    return OpenClawUpdateCheck{
        .update_available = true,
        .action_kind = "reinstall",
        .latest_version = latest,
        .error = "已检测到 OpenClaw 可执行文件，但无法读取本地版本，可尝试重新安装覆盖"};

  OpenClawUpdateCheck check{.current_version = current, .latest_version = latest};
  // The published version is the second argument: local 1.2.0 against published 1.3.0 is an
  // upgrade, the reverse a rollback. Equal or incomparable versions leave `action_kind` empty, and
  // so no update is reported.
  switch (compare_versions(*current, *latest)) {
    case VersionOrder::kSecondNewer:
      check.action_kind = "upgrade";
      break;
    case VersionOrder::kSecondOlder:
      check.action_kind = "rollback";
      break;
    case VersionOrder::kEqual:
    case VersionOrder::kNotComparable:
      break;
  }
  check.update_available = check.action_kind.has_value();
  logger().info("[版本检查] 是否有更新: {}", check.update_available);
  return check;
}

Result<OperationResult> update_openclaw() {
  // Held in a local until the function returns, because install_openclaw_from_cdn expects its
  // caller to hold the operation throughout.
  auto operation = claim_installer_operation();
  if (!operation) return OperationResult{false, "OpenClaw 安装失败", operation.error()};
  packages::installer_log("[更新] 开始更新 OpenClaw");
  // Tested before the gateway is stopped, so a refused folder does not cost the user a running
  // gateway.
  if (auto folder = check_install_folder(); !folder) {
    auto masked = packages::mask_links(folder.error());
    packages::installer_log("[安装] OpenClaw 部署失败: {}", masked);
    return OperationResult{false, "OpenClaw 安装失败", masked};
  }
  (void)cli::run_openclaw(
      {.args = {"gateway", "stop"}, .limit = service::gateway_timings().stop_limit});
  // OpenClaw's own stop reaches only a gateway of its own service; the one
  // the manager started runs detached and would keep the old files open.
  auto gateway = service::stop_gateway_and_hold();
  // The pause has to stay between the stops and the install, which replaces the files the gateway
  // had open.
  std::this_thread::sleep_for(installer_timings().after_gateway_stop);
  packages::installer_log("[更新] 使用{}执行重装更新（保留 ~/.openclaw 数据）",
                          is_install_mirror(resource_base_url()) ? "安装镜像" : " CDN 分发资源");
  return install_openclaw_from_cdn();
}

}  // namespace qm::commands::installer
