#pragma once
// The install resource base: the HTTP location that holds the component
// archives (`linux-x64/node.zip`, `linux-x64/OpenClaw.zip`) and `manifest.json`
// with their SHA-256 digests. By default a folder on the maker's distribution
// endpoint; `installer.offlineManifestUrl` in manager-settings.json names a
// mirror instead (its folder, or the address of its manifest.json). One set
// in openclaw.json is moved there by the configuration load, which runs
// before the base is resolved.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/packages/download.h"

namespace qm::commands::installer {

// "linux-x64": the platform word and the architecture the base's folders are named by.
std::string platform_key();

// The base, without a trailing slash. Never fails: without a usable setting,
// the built-in one.
std::string resource_base_url();

// What the base's manifest.json may hold at most: a manifest lists a version
// and a handful of assets; an answer that grows past this is cut off there.
inline constexpr std::size_t kManifestLimitBytes = 4 * 1024 * 1024;

// The base's manifest.json, read whole (at most kManifestLimitBytes, within
// the manifest's time limit) and parsed with the depth guard. Errors:
// "请求离线清单失败: {}" (no answer, or "HTTP {status}" for an answer outside
// 200-299) and "解析离线清单失败: {}" (a body that broke off, stalled, grew
// past the limit or is not JSON).
Result<Json> fetch_resource_manifest(std::string_view base);

// Whether `base` is a mirror rather than the built-in base: the install log
// names the source it actually used.
bool is_install_mirror(std::string_view base);

// Downloads the archive of `component` ("node" or "openclaw") from `base`
// into the package cache, replacing an earlier one, and checks it against the
// digest the base's manifest publishes. Only a manifest that was read and
// lists no digest lets an archive pass unchecked; a manifest that cannot be
// read fails the download. Errors: "不支持的 CDN 组件: {}",
// "解析 CDN 根路径失败: {}", "拼接 CDN 资源地址失败: {}", "创建缓存目录失败: {}",
// the download's own, an unreadable manifest naming manifest.json, and a
// digest mismatch naming the archive. After the last two the archive is
// deleted.
Result<packages::ComponentDownload> download_component(std::string_view base,
                                                       std::string_view component);

}  // namespace qm::commands::installer
