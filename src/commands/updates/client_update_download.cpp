/*
 * Downloads the package of a newer client under a name that is still free.
 * download_client_update_from repeats the update check itself, so no earlier check is needed, then
 * picks folder and name and hands both to the downloader. free_download_target tries the plain
 * name, numbered names and at last time-stamped ones, with split_name and with_mark placing the
 * mark before the extension. Each outcome comes back as a ClientDownloadResult.
 */
#include "commands/updates/client_update_download.h"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/packages/download.h"
#include "commands/packages/installer_log.h"
#include "platform/download_folder.h"
#include "platform/environment.h"

namespace qm::commands::updates {
namespace {

namespace fs = std::filesystem;

constexpr int kNumberedNames = 99;

// Anything at the path, a dangling link included.
bool taken(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, where status would follow it and report a dangling
  // one as not found.
  auto status = fs::symlink_status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

// As split_name fills it, the stem is never empty, and the extension is without its dot and never
// empty when present.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

// "setup.tar.gz" is "setup.tar" and "gz"; ".profile" and "name." have no
// extension.
NameParts split_name(std::string_view name) {
  NameParts parts{std::string(name), std::nullopt};
  auto dot = name.rfind('.');
  // A dot at the front belongs to the stem. For "name." the dot is dropped, so its first numbered
  // form is "name (1)".
  if (dot != std::string_view::npos && dot != 0) {
    parts.stem = std::string(name.substr(0, dot));
    if (dot + 1 < name.size()) parts.extension = std::string(name.substr(dot + 1));
  }
  if (parts.stem.empty()) parts.stem = std::string(kFallbackPackageName);
  return parts;
}

// "setup.tar.gz" with mark "2" becomes "setup.tar (2).gz".
std::string with_mark(const NameParts& parts, std::string_view mark) {
  if (parts.extension) return fmt::format("{} ({}).{}", parts.stem, mark, *parts.extension);
  return fmt::format("{} ({})", parts.stem, mark);
}

std::string local_time_mark(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // Writes into our own `local`, while plain localtime shares one static buffer between threads.
  localtime_r(&seconds, &local);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  // The milliseconds are padded to three digits, so 42 is written "042" and the mark keeps its
  // length.
  return fmt::format("{}{:03}", text, millis);
}

}  // namespace

fs::path client_download_folder() {
  if (auto folder = platform::user_download_folder()) return *folder;
  if (auto home = platform::home_dir()) return *home / "Downloads";
  return platform::temp_dir();
}

fs::path free_download_target(const fs::path& folder, std::string_view file_name,
                              std::chrono::system_clock::time_point now) {
  // `file_name` must be a bare name: joining an absolute path would discard `folder`.
  // client_package_file_name returns no "/".
  auto target = folder / file_name;
  if (!taken(target)) return target;
  auto parts = split_name(file_name);
  for (int n = 1; n <= kNumberedNames; ++n) {
    auto candidate = folder / with_mark(parts, std::to_string(n));
    if (!taken(candidate)) return candidate;
  }
  // Every numbered name is taken: a time-stamped one, so that no earlier
  // download is ever replaced.
  auto stamp = local_time_mark(now);
  auto candidate = folder / with_mark(parts, stamp);
  // Adds "-1", "-2" and so on to the same stamp until a name is free.
  for (int n = 1; taken(candidate); ++n)
    candidate = folder / with_mark(parts, fmt::format("{}-{}", stamp, n));
  return candidate;
}

ClientDownloadResult download_client_update_from(const ClientInfoApi& api,
                                                 const RunningClient& client) {
  auto check = query_client_update(api, client);
  // `error` tells a failed check from a client that is simply up to date, for which it is empty.
  if (!check.update_available || !check.package)
    return {.success = false, .message = "当前客户端已是最新版本", .error = check.error};

  const auto& package = *check.package;
  // The name is put through client_package_file_name again, which also cuts it after a backslash;
  // the address branch leaves one in.
  auto target = free_download_target(client_download_folder(),
                                     client_package_file_name(package.name, package.url),
                                     std::chrono::system_clock::now());
  packages::installer_log("[客户端更新] 开始下载客户端 {} 到 {}", check.latest_version.value_or(""),
                          path_text(target));
  auto downloaded = packages::download_to_file(
      package.url, target, packages::ProgressStep{"client-download", "下载客户端更新包"});
  if (!downloaded) {
    log::get(log::kInstaller).warn("[客户端更新] 下载客户端安装包失败: {}", downloaded.error());
    return {.success = false, .message = "客户端下载失败", .error = downloaded.error()};
  }
  packages::installer_log("[客户端更新] 客户端安装包已下载: {}", path_text(target));
  return {.success = true,
          .message = "客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版",
          .file_path = path_text(target)};
}

Result<ClientDownloadResult> download_client_update() {
  return download_client_update_from(built_in_client_info_api(), running_client());
}

}  // namespace qm::commands::updates
