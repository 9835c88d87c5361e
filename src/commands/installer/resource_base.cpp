#include "commands/installer/resource_base.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/config/store/manager_settings.h"
#include "commands/installer/download.h"
#include "commands/installer/installer_log.h"
#include "commands/installer/installer_timings.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/output_file.h"
#include "utils/shell/locations.h"

#ifndef QUENLOW_DISTRIBUTION_ENDPOINT
#error "QUENLOW_DISTRIBUTION_ENDPOINT is set by the build (a CMake cache variable)"
#endif

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultBaseFolder = "userClient/prod/quenlow";
constexpr std::string_view kManifestSuffix = "/manifest.json";
// A manifest lists a handful of assets; anything far larger is not one.
constexpr std::size_t kManifestLimitBytes = 4 * 1024 * 1024;

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

std::string default_base() {
  std::string_view folder = kDefaultBaseFolder;
  while (folder.starts_with('/')) folder.remove_prefix(1);
  return fmt::format("{}/{}", without_trailing_slashes(QUENLOW_DISTRIBUTION_ENDPOINT), folder);
}

// `installer.offlineManifestUrl` of a settings document, when it is a string.
std::optional<std::string> mirror_setting(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  auto installer = document.find("installer");
  if (installer == document.end() || !installer->is_object()) return std::nullopt;
  auto setting = installer->find("offlineManifestUrl");
  if (setting == installer->end() || !setting->is_string()) return std::nullopt;
  return setting->get<std::string>();
}

// The mirror the user set: in openclaw.json, or else in the manager's own
// settings. OpenClaw refuses a configuration with an `installer` section (it
// checks every key), so the manager's settings are the place where a mirror
// does not break the gateway.
std::optional<std::string> mirror_address() {
  if (auto text = platform::read_whole_file(shell::openclaw_config_path())) {
    if (auto document = parse_json5(*text))
      if (auto setting = mirror_setting(*document)) return setting;
  }
  if (auto settings = config::read_manager_settings()) return mirror_setting(*settings);
  return std::nullopt;
}

std::optional<std::string> configured_base() {
  auto setting = mirror_address();
  if (!setting) return std::nullopt;
  auto value = trim(*setting);
  if (value.empty()) return std::nullopt;
  value = without_trailing_slashes(value);
  if (value.size() >= kManifestSuffix.size() && value.ends_with(kManifestSuffix)) {
    value.remove_suffix(kManifestSuffix.size());
    value = without_trailing_slashes(value);
  }
  return std::string(value);
}

struct Component {
  std::string_view asset;  // below the platform key's folder
  ProgressStep progress;
};

std::optional<Component> component_named(std::string_view name) {
  if (name == "openclaw")
    return Component{"OpenClaw.zip", {"openclaw-download", "下载 OpenClaw 资源"}};
  if (name == "node") return Component{"node.zip", {"node-download", "下载 Node Runtime"}};
  return std::nullopt;
}

// The digest the base publishes for `asset`; none when it publishes none. The
// error says why the manifest could not be read.
Result<std::optional<std::string>> published_digest(const std::string& root,
                                                    const std::string& asset) {
  auto manifest_url = QM_TRY(platform::resolve_url(root, "manifest.json"));
  auto timings = installer_timings();
  platform::HttpBodyCollector reader(
      platform::HttpBodyCollector::Statuses::kSuccessOnly,
      platform::HttpBodyCollector::Limit{
          kManifestLimitBytes, fmt::format("manifest.json 超过 {} 字节", kManifestLimitBytes)});
  auto fetched = platform::http_get(
      manifest_url, {.connect = timings.download_connect, .total = timings.manifest_total}, reader);
  if (!fetched) {
    if (reader.status() == 404) return std::optional<std::string>();
    return fail(std::move(fetched).error().text);
  }
  auto manifest = QM_TRY(parse_json(reader.body()));
  const auto* entry = manifest.is_object() ? &manifest : nullptr;
  for (const char* key : {"assets", asset.c_str(), "sha256"}) {
    if (!entry || !entry->is_object() || !entry->contains(key)) return std::optional<std::string>();
    entry = &(*entry)[key];
  }
  if (!entry->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(entry->get<std::string>());
}

Status verify_archive(const std::string& root, const std::string& asset, const fs::path& archive) {
  auto published = published_digest(root, asset);
  if (!published) {
    installer_log_string(mask_links(fmt::format("[安装] 读取资源清单失败，未校验 {} 的 SHA-256: {}",
                                                asset, published.error())));
    return ok();
  }
  if (!*published) {
    installer_log("[安装] 资源清单未发布 {} 的 SHA-256 摘要，未校验", asset);
    return ok();
  }
  auto actual = platform::file_sha256_hex(archive);
  if (!actual) return fail("计算资源包 SHA-256 失败 ({}): {}", path_text(archive), actual.error());
  auto expected = std::string(trim(**published));
  if (!equals_ignore_ascii_case(expected, *actual)) {
    (void)remove_file_if_exists(archive);
    return fail("资源包 SHA-256 校验失败（清单 {}，实际 {}），已删除: {}", expected, *actual,
                path_text(archive));
  }
  installer_log("[安装] {} SHA-256 校验通过", asset);
  return ok();
}

}  // namespace

std::string platform_key() {
  return fmt::format("{}-{}", shell::platform_name(), "x64");
}

std::string resource_base_url() {
  if (auto configured = configured_base()) return *configured;
  return default_base();
}

Result<ComponentDownload> download_component(std::string_view base, std::string_view component) {
  auto key = platform_key();
  auto chosen = component_named(component);
  if (!chosen) return fail("不支持的 CDN 组件: {}", component);
  auto asset = fmt::format("{}/{}", key, chosen->asset);
  auto root = QM_TRY_CONTEXT(
      platform::parse_absolute_url(fmt::format("{}/", without_trailing_slashes(base))),
      "解析 CDN 根路径失败");
  auto url = QM_TRY_CONTEXT(platform::resolve_url(root, asset), "拼接 CDN 资源地址失败");

  auto cache = shell::package_cache_dir();
  QM_TRY_CONTEXT(platform::create_folders(cache), "创建缓存目录失败");
  auto archive = cache / fmt::format("{}-{}.zip", key, component);
  // A failure here shows again, and is reported, when the download replaces it.
  (void)remove_file_if_exists(archive);

  installer_log("[安装] 正在从 CDN 下载 {} 资源包", component);
  QM_TRY_STATUS(download_to_file(url, archive, chosen->progress));
  QM_TRY_STATUS(verify_archive(root, asset, archive));
  return ComponentDownload{archive, std::string(component)};
}

}  // namespace qm::commands::installer
