#pragma once
// Downloading the package of a newer manager into the user's download folder.
// Nothing is installed: the user quits, uninstalls and installs by hand.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/updates/client_info.h"
#include "commands/updates/client_update_check.h"

namespace qm::commands::updates {

struct ClientDownloadResult {
  bool success = false;
  std::string message;
  std::optional<std::string> file_path;
  std::optional<std::string> error;
};
QM_RECORD(ClientDownloadResult, success, message, file_path, error)

// The desktop's download folder, else ~/Downloads, else the temporary folder.
// Not created here.
std::filesystem::path client_download_folder();

// Where `file_name` is saved in `folder` without replacing anything: the name
// itself when nothing is there, else "stem (n).ext" for the first free n from
// 1 to 99, else "stem (local time to the millisecond).ext" (with a further
// counter in the unlikely case that is taken too). Dangling links count as
// taken.
std::filesystem::path free_download_target(const std::filesystem::path& folder,
                                           std::string_view file_name,
                                           std::chrono::system_clock::time_point now);

// Checks again and downloads the offered package. Never fails: every outcome
// is an answer.
ClientDownloadResult download_client_update_from(const ClientInfoApi& api,
                                                 const RunningClient& client);

// Command: the download for this program from the built-in API.
Result<ClientDownloadResult> download_client_update();

}  // namespace qm::commands::updates
