/*
 * Decides which base the OpenClaw and Node archives come from, reads that base's manifest, and
 * brings one archive at a time into the package cache. The base is the mirror from the manager
 * settings or else the built-in folder, with trailing slashes cut so that bases compare and join
 * alike. A download settles the component and its address first, then clears the earlier archive
 * and its partial files, fetches the new one, and only then reads the manifest to check the
 * digest. Reading the manifest also works on its own, for callers that want just the published
 * version.
 */
#include "commands/installer/resource_base.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/manager_settings.h"
#include "commands/installer/installer_timings.h"
#include "commands/packages/download.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/package_timings.h"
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

// Returns a view into the caller's text, which must outlive it; "host/a//" becomes "host/a".
std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Both sides of the join are stripped, so exactly one slash stands between endpoint and folder
// whether or not the build's endpoint ends in one.
std::string default_base() {
  std::string_view folder = kDefaultBaseFolder;
  while (folder.starts_with('/')) folder.remove_prefix(1);
  return fmt::format("{}/{}", without_trailing_slashes(QUENLOW_DISTRIBUTION_ENDPOINT), folder);
}

// `installer.offlineManifestUrl` of a settings document, when it is a string.
std::optional<std::string> mirror_setting(const Json& document) {
  // Each level's type is tested before going deeper, so a settings file of an unexpected shape
  // counts as having no mirror instead of raising a JSON type error.
  if (!document.is_object()) return std::nullopt;
  auto installer = document.find("installer");
  if (installer == document.end() || !installer->is_object()) return std::nullopt;
  auto setting = installer->find("offlineManifestUrl");
  if (setting == installer->end() || !setting->is_string()) return std::nullopt;
  return setting->get<std::string>();
}

// The mirror the user set, kept in the manager's own settings. OpenClaw
// refuses a configuration with an `installer` section (it checks every key),
// so a load moves one found in openclaw.json there first; a file that does
// not load leaves the stored settings to answer.
std::optional<std::string> mirror_address() {
  (void)config::load_openclaw_config();
  if (auto settings = config::read_manager_settings()) return mirror_setting(*settings);
  return std::nullopt;
}

std::optional<std::string> configured_base() {
  auto setting = mirror_address();
  if (!setting) return std::nullopt;
  auto value = trim(*setting);
  if (value.empty()) return std::nullopt;
  // Slashes are cut before the suffix test, which would otherwise miss "host/a/manifest.json/",
  // and again after it: "host/a//manifest.json/" becomes "host/a//manifest.json", then "host/a/",
  // then "host/a".
  value = without_trailing_slashes(value);
  if (value.size() >= kManifestSuffix.size() && value.ends_with(kManifestSuffix)) {
    value.remove_suffix(kManifestSuffix.size());
    value = without_trailing_slashes(value);
  }
  // `value` is a view into the local `setting`, so the result has to be a copy.
  return std::string(value);
}

// Parts of earlier downloads of `archive` that a killed manager left in the
// cache: nothing resumes them, and on a full disk they would fail this one.
void remove_download_parts(const fs::path& archive) {
  // Best effort: a folder that cannot be listed or a part that cannot be deleted does not stop the
  // download.
  auto entries = platform::list_folder(archive.parent_path());
  if (!entries) return;
  // The prefix contains the whole archive name, as in "linux-x64-node.zip.download-", so the parts
  // of another component's archive stay.
  auto prefix = archive.filename().native() + ".download-";
  for (const auto& entry : *entries)
    if (entry.filename().native().starts_with(prefix)) (void)packages::remove_file_if_exists(entry);
}

struct Component {
  std::string_view asset;  // below the platform key's folder
  packages::ProgressStep progress;
};

// Names match exactly, including case. No match makes download_component fail before it touches
// the cache.
std::optional<Component> component_named(std::string_view name) {
  if (name == "openclaw")
    return Component{"OpenClaw.zip", {"openclaw-download", "下载 OpenClaw 资源"}};
  if (name == "node") return Component{"node.zip", {"node-download", "下载 Node Runtime"}};
  return std::nullopt;
}

// The digest the manifest publishes for `asset`; none when it lists none.
std::optional<std::string> published_digest(const Json& manifest, const std::string& asset) {
  // Walks down by pointer without copying the manifest. The asset, for example
  // "linux-x64/node.zip", is one key with a slash in it, not two nested levels.
  const auto* entry = &manifest;
  for (const char* key : {"assets", asset.c_str(), "sha256"}) {
    if (!entry->is_object() || !entry->contains(key)) return std::nullopt;
    entry = &(*entry)[key];
  }
  if (!entry->is_string()) return std::nullopt;
  return entry->get<std::string>();
}

Status verify_archive(const std::string& root, const std::string& asset, const fs::path& archive) {
  // An archive whose manifest cannot be read is refused like a mismatch: a
  // base that answers the archive but not its manifest is exactly what a
  // tampered mirror looks like.
  auto manifest = fetch_resource_manifest(root);
  if (!manifest) {
    (void)packages::remove_file_if_exists(archive);
    return fail("读取资源清单 manifest.json 失败，无法校验 {} 的 SHA-256，资源包已删除: {}", asset,
                manifest.error());
  }
  auto published = published_digest(*manifest, asset);
  if (!published) {
    packages::installer_log("[安装] 资源清单未发布 {} 的 SHA-256 摘要，未校验", asset);
    return ok();
  }
  auto actual = platform::file_sha256_hex(archive);
  if (!actual) return fail("计算资源包 SHA-256 失败 ({}): {}", path_text(archive), actual.error());
  // Surrounding blanks and letter case in the published digest do not matter: " AB12 " matches
  // "ab12".
  auto expected = std::string(trim(*published));
  if (!equals_ignore_ascii_case(expected, *actual)) {
    (void)packages::remove_file_if_exists(archive);
    return fail("资源包 SHA-256 校验失败（清单 {}，实际 {}），已删除: {}", expected, *actual,
                path_text(archive));
  }
  packages::installer_log("[安装] {} SHA-256 校验通过", asset);
  return ok();
}

}  // namespace

std::string platform_key() {
  return fmt::format("{}-{}", shell::platform_name(), "x64");
}

// Compares text only, after cutting trailing slashes from both sides, so a setting that spells out
// the built-in base is not reported as a mirror.
bool is_install_mirror(std::string_view base) {
  return without_trailing_slashes(base) != without_trailing_slashes(default_base());
}

// The setting is looked up anew on each call, so a changed mirror applies from the next call on.
std::string resource_base_url() {
  if (auto configured = configured_base()) return *configured;
  return default_base();
}

Result<Json> fetch_resource_manifest(std::string_view base) {
  // Cutting the slashes lets callers pass a base with or without one; verify_archive passes a root
  // that ends in a slash.
  auto url = fmt::format("{}/manifest.json", without_trailing_slashes(base));
  auto timings = installer_timings();
  platform::HttpBodyCollector reader(
      platform::HttpBodyCollector::Statuses::kSuccessOnly,
      platform::HttpBodyCollector::Limit{
          kManifestLimitBytes, fmt::format("manifest.json 超过 {} 字节", kManifestLimitBytes)});
  auto fetched = platform::http_get(
      url,
      {.connect = packages::package_timings().download_connect, .total = timings.manifest_total},
      reader);
  if (!fetched) {
    const auto& error = fetched.error();
    switch (error.stage) {
      // Here the reader itself ended the transfer, for one of two reasons that the status tells
      // apart: a 404 is reported as "HTTP 404", while a 200 whose body grew past 4194304 bytes is
      // reported as a manifest that cannot be parsed.
      case platform::HttpFailure::kReceiver:
        if (reader.status() < 200 || reader.status() > 299)
          return fail("请求离线清单失败: HTTP {}", reader.status());
        return fail("解析离线清单失败: {}", error.text);
      case platform::HttpFailure::kBody:
        return fail("解析离线清单失败: {}", error.text);
      // No usable answer arrived, so these share the request message below, which falls back to
      // the raw error text when unreachable_source_text has no wording for the case.
      case platform::HttpFailure::kClient:
      case platform::HttpFailure::kRequest:
        break;
    }
    return fail("请求离线清单失败: {}",
                packages::unreachable_source_text(url, error).value_or(error.text));
  }
  auto manifest = parse_json(reader.body());
  if (!manifest) return fail("解析离线清单失败: {}", manifest.error());
  return std::move(*manifest);
}

Result<packages::ComponentDownload> download_component(std::string_view base,
                                                       std::string_view component) {
  auto key = platform_key();
  auto chosen = component_named(component);
  if (!chosen) return fail("不支持的 CDN 组件: {}", component);
  auto asset = fmt::format("{}/{}", key, chosen->asset);
  // The added slash matters for resolving: a relative address replaces whatever follows the last
  // slash, so without it "linux-x64/node.zip" against "host/prod/quenlow" would lose the "quenlow"
  // folder.
  auto root = QM_TRY_CONTEXT(
      platform::parse_absolute_url(fmt::format("{}/", without_trailing_slashes(base))),
      "解析 CDN 根路径失败");
  auto url = QM_TRY_CONTEXT(platform::resolve_url(root, asset), "拼接 CDN 资源地址失败");

  auto cache = shell::package_cache_dir();
  QM_TRY_CONTEXT(platform::create_folders(cache), "创建缓存目录失败");
  // Named after platform and component rather than the asset, so "linux-x64/OpenClaw.zip" is
  // cached as "linux-x64-openclaw.zip" and the two components never overwrite each other.
  auto archive = cache / fmt::format("{}-{}.zip", key, component);
  // A failure here shows again, and is reported, when the download replaces it.
  (void)packages::remove_file_if_exists(archive);
  remove_download_parts(archive);

  const bool mirror = is_install_mirror(base);
  packages::installer_log("[安装] 正在从{}下载 {} 资源包", mirror ? "安装镜像" : " CDN ",
                          component);
  QM_TRY_STATUS(packages::download_to_file(url, archive, chosen->progress));
  // Must come before the return: the caller gets the archive's path only when this check reports
  // no failure.
  QM_TRY_STATUS(verify_archive(root, asset, archive));
  return packages::ComponentDownload{archive, std::string(component), mirror};
}

}  // namespace qm::commands::installer
