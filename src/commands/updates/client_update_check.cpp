/*
 * Decides whether a newer client is published and which package fits the running platform.
 * query_client_update fetches the records, lets latest_version pick one version from all of them,
 * whatever their platform, and then has package_for search the same records for that version and
 * platform. An update is offered only when the version is newer and a package was found. Failures
 * on the way are written into the answer's `error`, so callers have to look there.
 */
#include "commands/updates/client_update_check.h"

#include <algorithm>

#include "base/identity.h"
#include "base/log.h"
#include "base/text.h"
#include "base/version_compare.h"
#include "commands/updates/client_info_build.h"
#include "platform/http_client.h"

namespace qm::commands::updates {
namespace {

constexpr std::string_view kNoRelease = "后台未返回可用的客户端版本记录";
constexpr std::string_view kNoPackage = "后台当前版本已发布，但没有适用于当前系统架构的安装包";

// Takes off every leading lower-case "v", so "v1.4.0" and "1.4.0" become equal; a capital "V"
// stays.
std::string_view without_leading_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

// Among the records' versions, the last one that no earlier choice is newer
// than (versions that cannot be compared replace the choice too).
std::optional<std::string> latest_version(const std::vector<ClientInfoRecord>& records) {
  std::optional<std::string> chosen;
  for (const auto& record : records) {
    if (!record.version) continue;
    auto version = trim(*record.version);
    if (version.empty()) continue;
    // The order is told from the second argument's side: kSecondOlder means this record is older
    // than the choice, which then stays. An equal version replaces it, so the later record's
    // spelling is kept.
    if (chosen && compare_versions(*chosen, version) == VersionOrder::kSecondOlder) continue;
    chosen = std::string(version);
  }
  return chosen;
}

// Ranks packages that already match version and platform: 3 for "universal", 2 for a 64-bit x86
// hint, else 1. The lowest score is above package_for's starting 0.
int package_score(std::string_view name) {
  auto lower = ascii_lower(name);
  if (lower.find("universal") != std::string::npos) return 3;
  for (std::string_view hint : {"x86_64", "x64", "amd64"})
    if (lower.find(hint) != std::string::npos) return 2;
  return 1;
}

std::optional<ClientUpdatePackage> package_for(const std::vector<ClientInfoRecord>& records,
                                               std::string_view latest, std::string_view platform) {
  // An unknown platform has no aliases, so no record can match and the result is none.
  auto aliases = client_platform_aliases(platform);
  auto wanted_version = without_leading_v(latest);
  std::optional<ClientUpdatePackage> chosen;
  int chosen_score = 0;
  for (const auto& record : records) {
    // Versions are matched as text here, not by compare_versions: "v1.4.0" fits "1.4.0", but "1.4"
    // does not.
    if (!record.version || without_leading_v(trim(*record.version)) != wanted_version) continue;
    if (!record.platform) continue;
    auto record_platform = ascii_lower(trim(*record.platform));
    if (std::ranges::find(aliases, record_platform) == aliases.end()) continue;
    if (!record.url || trim(*record.url).empty()) continue;
    auto url = std::string(trim(*record.url));
    // No name is taken from the record, so the empty one makes client_package_file_name use the
    // address. The mandatory flag is true for exactly 1; an absent value or another number gives
    // false.
    ClientUpdatePackage package{
        .kind = std::string(client_package_kind(platform)),
        .name = client_package_file_name("", url),
        .size = record.size,
        .url = url,
        .build_hash = std::nullopt,
        .platform = record_platform,
        .create_time = record.create_time,
        .is_mandatory_update = record.is_mandatory_update == 1,
        .remark = record.remark,
    };
    int score = package_score(package.name);
    // Strictly greater, so the first of several equally ranked packages stays, unlike in
    // latest_version, where the later record wins a tie.
    if (!chosen || score > chosen_score) {
      chosen = std::move(package);
      chosen_score = score;
    }
  }
  return chosen;
}

// A name that is safe as one entry of a folder.
bool usable_file_name(std::string_view name) {
  // A "/" would lead out of the folder, and a NUL would cut the name short in system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The last segment of the address's path as written; empty when there is none.
std::string last_path_segment(std::string_view url) {
  auto parsed = platform::parse_absolute_url(url);
  if (!parsed) return {};
  std::string_view text = *parsed;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return {};
  text.remove_prefix(scheme_end + 3);
  auto path_start = text.find_first_of("/?#");
  // When "?" or "#" comes before the first "/", that slash belongs to the query or fragment and
  // there is no path.
  if (path_start == std::string_view::npos || text[path_start] != '/') return {};
  text.remove_prefix(path_start);
  text = text.substr(0, text.find_first_of("?#"));
  // "/files/app.bin?x=1" has become "/files/app.bin" and yields "app.bin"; a path ending in "/"
  // yields an empty text, which the caller refuses.
  return std::string(text.substr(text.rfind('/') + 1));
}

}  // namespace

RunningClient running_client() {
  std::optional<std::string> build_hash;
  if (auto hash = trim(build_settings::kClientBuildHash); !hash.empty())
    build_hash = std::string(hash);
  return {std::string(identity::kVersion), std::move(build_hash), "linux-x64"};
}

// The aliases are lower-case because package_for lowers the record's platform before comparing. A
// general one such as "windows" serves several architectures.
std::vector<std::string_view> client_platform_aliases(std::string_view platform) {
  if (platform == "windows-x64") return {"windows-x64", "win-x64", "windows"};
  if (platform == "windows-x86") return {"windows-x86", "win-x86", "windows"};
  if (platform == "windows-arm64") return {"windows-arm64", "win-arm64", "windows"};
  if (platform == "macos-x64") return {"macos-x64", "mac-x64", "mac"};
  if (platform == "macos-arm64") return {"macos-arm64", "mac-arm64", "mac"};
  if (platform == "linux-x64") return {"linux-x64", "linux"};
  if (platform == "linux-arm64") return {"linux-arm64", "linux"};
  return {};
}

std::string_view client_package_kind(std::string_view platform) {
  if (platform == "windows-x64" || platform == "windows-x86") return "windows-msi";
  if (platform == "windows-arm64") return "windows-exe";
  if (platform == "macos-x64" || platform == "macos-arm64") return "macos-dmg";
  if (platform == "linux-x64" || platform == "linux-arm64") return "linux-appimage";
  return "unknown";
}

std::string client_package_file_name(std::string_view name, std::string_view url) {
  // "dist/app.bin" becomes "app.bin"; "dist/" becomes empty and falls through to the address.
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  if (auto trimmed = trim(name); usable_file_name(trimmed)) return std::string(trimmed);
  if (auto segment = last_path_segment(url); usable_file_name(segment)) return segment;
  return std::string(kFallbackPackageName);
}

ClientUpdateCheck query_client_update(const ClientInfoApi& api, const RunningClient& client) {
  auto& logger = log::get(log::kInstaller);
  logger.info("[客户端更新] 当前客户端版本: {}", client.version);
  logger.info("[客户端更新] 当前客户端构建哈希: {}", client.build_hash.value_or("无"));
  logger.info("[客户端更新] 当前客户端平台: {}", client.platform);

  ClientUpdateCheck check{.current_version = client.version,
                          .current_build_hash = client.build_hash};
  auto records = fetch_client_info_records(api);
  if (!records) {
    logger.warn("[客户端更新] 获取客户端发布记录失败: {}", records.error());
    check.error = std::move(records).error();
    return check;
  }
  auto latest = latest_version(*records);
  if (!latest) {
    check.error = std::string(kNoRelease);
    return check;
  }
  bool newer = compare_versions(client.version, *latest) == VersionOrder::kSecondNewer;
  // Filled in even when the version is not newer, so a package alone does not mean an update. It
  // must run before `latest` is moved from below.
  check.package = package_for(*records, *latest, client.platform);
  check.latest_version = std::move(latest);
  check.update_available = newer && check.package.has_value();
  // A newer version without a fitting package is told as an error, while an up-to-date client gets
  // none.
  if (newer && !check.package) check.error = std::string(kNoPackage);
  return check;
}

Result<ClientUpdateCheck> check_client_update() {
  return query_client_update(built_in_client_info_api(), running_client());
}

}  // namespace qm::commands::updates
