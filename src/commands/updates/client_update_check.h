#pragma once
// Whether the maker has published a newer version of the manager itself for
// this platform, and which of its packages belongs here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/updates/client_info.h"

namespace qm::commands::updates {

// One downloadable package of the manager.
struct ClientUpdatePackage {
  std::string kind;  // of the running platform, never of the package's name
  std::string name;
  std::optional<std::uint64_t> size;
  std::string url;
  std::optional<std::string> build_hash;  // the records carry none
  std::optional<std::string> platform;
  std::optional<std::string> create_time;
  bool is_mandatory_update = false;
  std::optional<std::string> remark;
};
QM_RECORD(ClientUpdatePackage, kind, name, size, url, build_hash, platform, create_time,
          is_mandatory_update, remark)

struct ClientUpdateCheck {
  bool update_available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> current_build_hash;
  std::optional<std::string> latest_build_hash;
  bool same_version_build_update = false;
  std::optional<ClientUpdatePackage> package;
  std::optional<std::string> error;
};
QM_RECORD(ClientUpdateCheck, update_available, current_version, latest_version, current_build_hash,
          latest_build_hash, same_version_build_update, package, error)

// The manager that asks: its version, build identifier and platform.
struct RunningClient {
  std::string version;
  std::optional<std::string> build_hash;
  std::string platform;  // "linux-x64", "windows-x64", ...
};

// This program: its version, the build identifier it was built with (none
// when blank) and "linux-x64".
RunningClient running_client();

// The record platforms that serve a platform ("linux-x64": "linux-x64",
// "linux"); none for an unknown one.
std::vector<std::string_view> client_platform_aliases(std::string_view platform);

// "windows-msi", "windows-exe", "macos-dmg", "linux-appimage" or "unknown".
std::string_view client_package_kind(std::string_view platform);

// The name a package is offered and saved under: the last part of `name`
// (after "/" or "\"), trimmed; else the last segment of the address's path as
// written (no decoding, no query); else "Quenlow-update". ".", ".." and names
// holding "/" or NUL are never used.
std::string client_package_file_name(std::string_view name, std::string_view url);

inline constexpr std::string_view kFallbackPackageName = "Quenlow-update";

// Asks the API and compares. Never fails: a failure stands in `error`.
ClientUpdateCheck query_client_update(const ClientInfoApi& api, const RunningClient& client);

// Command: the check for this program against the built-in API.
Result<ClientUpdateCheck> check_client_update();

}  // namespace qm::commands::updates
